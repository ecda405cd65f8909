# Two entry points: `make run` and `make test`. Both install missing Debian
# packages first (as root), configure and build with CMake.  The sanitizer
# runs are targets of their own, which .ci/run calls after `make test`:
# `make test-asan` (the test suite under AddressSanitizer and UBSan, in
# build-asan) and `make test-tsan` (the parallel tests under ThreadSanitizer,
# clang and LLVM's OpenMP runtime, in build-tsan).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-asan test-tsan test-sanitizers bench clean

all: build

deps:
	@bash scripts/install_deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/examples/velquor_example examples/data/bcsstk01.mtx

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	@JOBS=$(JOBS) bash scripts/asan_tests.sh build-asan

test-tsan: deps
	@JOBS=$(JOBS) bash scripts/tsan_tests.sh build-tsan

test-sanitizers: test-asan test-tsan

bench: build
	@$(BUILD)/bench/velquor_bench --help

clean:
	@rm -rf $(BUILD) build-asan build-tsan
