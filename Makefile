# make run   - install what is missing, build, start the application
# make test  - the same set-up, then every test through CTest
# make bench - build and run the benchmarks, then measure the running application (scripts/app-cost.sh)
# make screenshots - the screenshot suites, one after the other, pages into build/screenshots/
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps configure build run test bench screenshots look-assets tsan asan asan-all clean art

all: build

deps:
	@./scripts/install-deps.sh

# CMake runs only for a new build folder or another build type (or WERROR=ON|OFF setting); after
# that the build itself re-runs it when a CMakeLists.txt changes. WERROR=ON makes a compiler
# warning in our own code an error (.ci/run uses it).
WERROR ?=
configure: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=$(BUILD_TYPE)' $(BUILD_DIR)/CMakeCache.txt \
	  $(if $(WERROR),|| ! grep -qx 'BRIMTOR_WERROR:BOOL=$(WERROR)' $(BUILD_DIR)/CMakeCache.txt); then \
	  cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(if $(WERROR),-DBRIMTOR_WERROR=$(WERROR)); fi

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

# Each command builds only what it runs.
run: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target Velunor-Brimtor
	./scripts/run-app.sh $(BUILD_DIR)/bin/Velunor-Brimtor

test: build
	./scripts/with-display.sh ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j$(JOBS) $(CTEST_ARGS)

# make screenshots: every test whose suite name contains "Screenshots" (CTest name
# <folder>.<Suite>.<Case>), run serially under one display; each writes its page(s) into
# $(BUILD_DIR)/screenshots/. `make test` runs them too, with everything else.
SCREENSHOT_TESTS ?= ^[^.]+\.[^.]*Screenshots[^.]*\.
screenshots: build
	./scripts/with-display.sh ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j1 -R '$(SCREENSHOT_TESTS)'
	@echo "Screenshots: $(abspath $(BUILD_DIR))/screenshots/"

# make look-assets: regenerates the look's fonts, icon font and images under resources/look/
# with tools/lookassets (Debian's own python3 and packages; the build embeds only what is
# committed there).
look-assets:
	@./scripts/install-deps.sh --look-assets
	/usr/bin/python3 tools/lookassets/lookassets.py

bench: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target brimtor_benchmarks Velunor-Brimtor
	./scripts/run-benchmarks.sh $(BUILD_DIR)/bin
	./scripts/app-cost.sh $(BUILD_DIR)/bin/Velunor-Brimtor

# Sanitizer builds, each in its own build folder. Only the test executables that hold the chosen
# suites are built: a test source tests/<a>/<b>/X.cpp belongs to the executable <a>_<b>_tests.
suite_targets = $(shell grep -rlE '^\s*TEST(_F|_P)?\s*\([^)]*($(1))' tests --include='*.cpp' | xargs -r -n1 dirname | sort -u | sed 's|^tests/||; s|/|_|g; s|$$|_tests|')

# make tsan: ThreadSanitizer over the real-time, concurrency and stress suites. Any report fails
# its test (exit code 66); tests/tsan.supp may only silence reports inside JUCE itself.
TSAN_TESTS ?= RealTime|Concurrency|Stress
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMTOR_TSAN=ON -DBRIMTOR_ASAN=OFF -DBRIMTOR_BENCH=OFF
	cmake --build build-tsan -j$(JOBS) --target $(call suite_targets,$(TSAN_TESTS))
	TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	./scripts/with-display.sh ctest --test-dir build-tsan --output-on-failure --no-tests=error -j$(JOBS) -R "$(TSAN_TESTS)"

# make asan: AddressSanitizer + UndefinedBehaviorSanitizer (and leak checks) over the fuzz
# suites; make asan-all runs the whole suite that way. Every report fails its test.
ASAN_TESTS ?= Fuzz
ASAN_SKIP ?=
asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMTOR_ASAN=ON -DBRIMTOR_TSAN=OFF -DBRIMTOR_BENCH=OFF
	cmake --build build-asan -j$(JOBS) --target $(call suite_targets,$(ASAN_TESTS))
	ASAN_OPTIONS="detect_leaks=1 halt_on_error=1 strict_init_order=1 detect_stack_use_after_return=1" \
	LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp print_suppressions=0" \
	UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$(CURDIR)/tests/ubsan.supp" \
	./scripts/with-display.sh ctest --test-dir build-asan --output-on-failure --no-tests=error -j$(JOBS) -R "$(ASAN_TESTS)" $(if $(ASAN_SKIP),-E "$(ASAN_SKIP)")

# The held-chord preset steps are left out: they measure the silence around a preset step at a
# device's pace, which a build ten times slower no longer keeps, and every code path they play is
# played under the sanitizers by the other preset-switch cases.
asan-all:
	$(MAKE) asan ASAN_TESTS=. ASAN_SKIP='/PresetStep\.|/PresetChannelStep\.'

clean:
	rm -rf $(BUILD_DIR) build-tsan build-asan

# make art: redraw the product's pictures (tools/art) into resources/art and its manifest block.
# The tools.Art tests check that the committed files are exactly what the tool draws.
art: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target art
	$(BUILD_DIR)/bin/art resources --manifest resources/manifest.txt
