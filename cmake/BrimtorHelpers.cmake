# Common warning set for our own code (not for JUCE itself, whose headers come in as system
# headers). BRIMTOR_WERROR makes a warning in our code fail the build (.ci/run turns it on).
option(BRIMTOR_WERROR "Treat warnings in our own code as errors" OFF)
add_library(brimtor_warnings INTERFACE)
target_compile_options(brimtor_warnings INTERFACE -Wall -Wextra $<$<BOOL:${BRIMTOR_WERROR}>:-Werror>)

# brimtor_warn_all_targets(<dir>): gives every library and executable made under dir (ours
# only: not brimtor_juce) the warning set, so a target that forgets to link it is still checked.
function(brimtor_warn_all_targets dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(NOT t STREQUAL "brimtor_juce" AND type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            target_compile_options(${t} PRIVATE $<TARGET_PROPERTY:brimtor_warnings,INTERFACE_COMPILE_OPTIONS>)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        brimtor_warn_all_targets("${sub}")
    endforeach()
endfunction()

# brimtor_add_library(<name> SOURCES ... [LIBS ...])
# A static library of one product folder. Includes are written from the repository root:
# #include "app/SettingsFile.h".
function(brimtor_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} brimtor_juce PRIVATE brimtor_warnings)
endfunction()

# brimtor_add_test(<folder> <target> SOURCES ... [LIBS ...] [ENVIRONMENT ...] [RUN_SERIAL] [NEEDS_DISPLAY] [TIMEOUT s])
# One GoogleTest executable per folder; every test case becomes a CTest test named
# "<folder>.<Suite>.<Case>". The shared test main gives every test process a fresh HOME.
# NEEDS_DISPLAY: CTest runs the executable through scripts/with-display.sh, so its window tests
# pass without an X display too (`ctest --test-dir build -R '^app\.'` on a headless machine).
include(GoogleTest)
find_package(GTest CONFIG REQUIRED)
function(brimtor_add_test folder target)
    cmake_parse_arguments(ARG "RUN_SERIAL;NEEDS_DISPLAY" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} brimtor_testmain GTest::gtest GTest::gmock brimtor_warnings)
    if(ARG_NEEDS_DISPLAY)
        # GoogleTest's discovery and every test run go through the "emulator".
        set_target_properties(${target} PROPERTIES
            CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/with-display.sh")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(discovery_timeout 60)
    if(BRIMTOR_TIMEOUT_SCALE)
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${BRIMTOR_TIMEOUT_SCALE}")
        math(EXPR discovery_timeout "${discovery_timeout} * ${BRIMTOR_TIMEOUT_SCALE}")
    endif()
    set(props TIMEOUT ${ARG_TIMEOUT})
    if(ARG_RUN_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    if(ARG_ENVIRONMENT)
        list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${target}
        TEST_PREFIX "${folder}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT ${discovery_timeout}
        PROPERTIES ${props})
endfunction()

# brimtor_folder_library(<name> [DEPS ...])
# The library of one topic folder: every .cpp directly in the current source folder.
# A folder without sources yet gives an interface library, so its dependants still configure.
function(brimtor_folder_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(sources)
        brimtor_add_library(${name} SOURCES ${sources} LIBS ${ARG_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS} brimtor_juce)
    endif()
endfunction()

# brimtor_folder_tests(<folder> <target> [LIBS ...] [RUN_SERIAL] [NEEDS_DISPLAY] [ENVIRONMENT ...])
# Every .cpp directly in the current test folder goes into one test executable; nothing is
# built while the folder has no test sources.
function(brimtor_folder_tests folder target)
    cmake_parse_arguments(ARG "RUN_SERIAL;NEEDS_DISPLAY" "TIMEOUT" "LIBS;ENVIRONMENT" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    set(extra)
    if(ARG_RUN_SERIAL)
        list(APPEND extra RUN_SERIAL)
    endif()
    if(ARG_NEEDS_DISPLAY)
        list(APPEND extra NEEDS_DISPLAY)
    endif()
    if(ARG_TIMEOUT)
        list(APPEND extra TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_ENVIRONMENT)
        list(APPEND extra ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    brimtor_add_test(${folder} ${target} SOURCES ${sources} LIBS ${ARG_LIBS} ${extra})
endfunction()
