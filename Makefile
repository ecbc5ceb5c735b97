# make run   - install what is missing, build, start the application
# make test  - the same set-up, then every test through CTest
# make bench - build and run the benchmarks
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps configure build run test bench tsan clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	./scripts/run-app.sh $(BUILD_DIR)/bin/Velunor-Brimtor

test: build
	./scripts/with-display.sh ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j$(JOBS) $(CTEST_ARGS)

bench: build
	./scripts/run-benchmarks.sh $(BUILD_DIR)/bin

# ThreadSanitizer build of the real-time tests, in its own build folder.
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMTOR_TSAN=ON -DBRIMTOR_BENCH=OFF
	cmake --build build-tsan -j$(JOBS)
	./scripts/with-display.sh ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -R "RealTime|Concurrency|Stress"

clean:
	rm -rf $(BUILD_DIR) build-tsan
