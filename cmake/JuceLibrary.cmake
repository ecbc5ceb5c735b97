# JUCE's modules compiled once into one static library. The app, the tests, the tools and the
# benchmarks all link `brimtor_juce`, which also re-exports the include paths and definitions.
add_library(brimtor_juce STATIC)

target_link_libraries(brimtor_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_opengl
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(brimtor_juce
    PUBLIC
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_PLUGINHOST_VST3=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_JACK=0 # our code never reads it; the device module itself is built with JACK (below)
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_USE_XRANDR=1
        JUCE_USE_XINERAMA=1
        JUCE_USE_XCURSOR=1)

# JACK beside ALSA: most Linux audio users run a JACK server (or PipeWire's). JUCE loads libjack
# at run time, so without a server that type lists no devices. Only the device module's own
# source reads the switch, so it is switched there alone: the headers everything else includes
# stay as they are (and so do the objects built from them).
get_target_property(brimtor_juce_device_sources juce::juce_audio_devices INTERFACE_SOURCES)
list(FILTER brimtor_juce_device_sources INCLUDE REGEX "juce_audio_devices\\.cpp$")
if(NOT brimtor_juce_device_sources)
    message(FATAL_ERROR "JUCE's audio device module source was not found")
endif()
set_source_files_properties(${brimtor_juce_device_sources} PROPERTIES COMPILE_OPTIONS "-UJUCE_JACK;-DJUCE_JACK=1")
# The JACK client carries the product's name (the framework's default is "JUCEJack"): that is the
# name patchbays show and connections are saved under, and the framework leaves a client of this
# name out of its own device list, so the application never offers itself as a device.
set_property(SOURCE ${brimtor_juce_device_sources} APPEND PROPERTY COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Velunor-Brimtor\"")

# Everything the JUCE module targets give their consumers, passed on to ours.
target_include_directories(brimtor_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:brimtor_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(brimtor_juce INTERFACE
    $<TARGET_PROPERTY:brimtor_juce,COMPILE_DEFINITIONS>)

# Debian's JUCE uses the system's image, font and audio libraries.
pkg_check_modules(BRIMTOR_JUCE_SYSLIBS REQUIRED IMPORTED_TARGET
    libcurl libpng libjpeg zlib freetype2 fontconfig alsa gl)
target_link_libraries(brimtor_juce PUBLIC PkgConfig::BRIMTOR_JUCE_SYSLIBS Threads::Threads ${CMAKE_DL_LIBS} rt)

set_target_properties(brimtor_juce PROPERTIES
    CXX_VISIBILITY_PRESET default
    ARCHIVE_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/lib")
