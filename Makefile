# Two entry points: `make run` and `make test`. Both install missing Debian
# packages first (as root), configure and build with CMake: `make run` the
# library and the example programs, `make test` what the tests run.  The
# sanitizer runs are targets of their own: `make test-asan` (the test suite
# under AddressSanitizer and UBSan, in build-asan) and `make test-tsan` (the
# parallel tests under ThreadSanitizer, clang and LLVM's OpenMP runtime, in
# build-tsan).  .ci/run calls their scripts itself, building both beside
# `make test` and running their tests after it.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps deps-run configure build run test test-asan test-tsan test-sanitizers bench fuzz clean

all: build

deps:
	@bash scripts/install_deps.sh

# `make run` needs neither GoogleTest nor clang: the build leaves the test
# suite out when GoogleTest is missing.
deps-run:
	@bash scripts/install_deps.sh run

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The library and the example programs of examples/ (the README's first
# calls among them, in $(BUILD)/examples), then the Matrix Market example on
# the bundled matrix.
run: deps-run
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target velquor_example velquor_first_call_c velquor_first_call_fortran \
	  velquor_poisson2d velquor_vant_example
	@$(BUILD)/examples/velquor_example examples/data/bcsstk01.mtx

# Only what the tests run is built (`make` builds the benchmarks too).
test: configure
	@cmake --build $(BUILD) -j $(JOBS) --target velquor_test_programs
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The long fuzz runs: 100,000 cases of each seeded driver (the solver entry,
# velquor_fuzz, and the iterative library's C API, vant_fuzz) against a
# build with AddressSanitizer and UBSan (its own build directory); any
# report stops the run.  FUZZ_DRIVERS picks the drivers, FUZZ_FLAGS adds
# options (--first C: start at case C; --time-limit SECONDS per case).
FUZZ_BUILD ?= build-fuzz
FUZZ_CASES ?= 100000
FUZZ_SEED ?= 1
FUZZ_DRIVERS ?= velquor_fuzz vant_fuzz
FUZZ_FLAGS ?=
# The drivers run in $(FUZZ_BUILD) (the iterative library writes its log
# there).  UBSan writes its reports to $(FUZZ_BUILD)/ubsan.*; the calls of
# the case that stopped a run are in $(FUZZ_BUILD)/DRIVER-last-case.txt.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_SANITIZE=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_DRIVERS)
	@rm -f $(FUZZ_BUILD)/ubsan.*
	@cd $(FUZZ_BUILD) && for d in $(FUZZ_DRIVERS); do \
	  ASAN_OPTIONS=allocator_may_return_null=1:leak_check_at_exit=0:detect_leaks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$$PWD/ubsan \
	  OMP_WAIT_POLICY=passive \
	  tests/fuzz/$$d --seed $(FUZZ_SEED) --cases $(FUZZ_CASES) $(FUZZ_FLAGS) --trace-file $$d-last-case.txt || \
	  { cat ubsan.* 2>/dev/null; echo "last case of $$d:"; cat $$d-last-case.txt; exit 1; }; \
	done

test-asan: deps
	@JOBS=$(JOBS) bash scripts/asan_tests.sh build-asan

test-tsan: deps
	@JOBS=$(JOBS) bash scripts/tsan_tests.sh build-tsan

test-sanitizers: test-asan test-tsan

bench: build
	@$(BUILD)/bench/velquor_bench --help

clean:
	@rm -rf $(BUILD) $(FUZZ_BUILD) build-asan build-tsan
