#!/usr/bin/env bash
# Runs the test suite under AddressSanitizer and UBSan: the library and the
# tests built with -DVELQUOR_SANITIZE=ON in their own build directory.
#   scripts/asan_tests.sh [build-dir [build|run]]   (default build-asan, both)
# `build` configures and builds, `run` runs what a `build` left (.ci/run
# builds beside the plain suite and runs afterwards).
# VELQUOR_ASAN_FILTER: a GoogleTest filter of the suite's cases to run
# (default all).
# (The valgrind run of the plain suite is left out: it cannot run under ASan.)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${1:-build-asan}
step=${2:-all}
jobs=${JOBS:-$(nproc)}
if [ "$step" != run ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1" -DVELQUOR_SANITIZE=ON >/dev/null
  # Only what this run runs (the benchmarks, the other examples and the fuzz
  # driver are built by the plain build and by `make fuzz`).
  cmake --build "$dir" -j "$jobs" --target velquor_asan_programs
fi
[ "$step" != build ] || exit 0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$dir"
# The programs that call the library as C and Fortran callers do, the
# example programs, the quick mode sweep and the symbol check, through
# ctest; the GoogleTest suite as a few processes per job, each running its
# share of the cases (scripts/gtest_shards.sh; under ASan a process per test
# case costs several times the tests themselves).
ctest --output-on-failure -j "$jobs" -R '^(caller\.|example\.|sweep\.|exported_symbols$)'
cd tests
# Passive waiting: the processes run beside each other, and spinning idle
# threads would take their processors.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
bash "$root/scripts/gtest_shards.sh" "$jobs" ./velquor_tests --gtest_filter="${VELQUOR_ASAN_FILTER:-*}" --gtest_brief=1
