#!/usr/bin/env bash
# Runs the parallel tests (factorizations and solves with several threads)
# under ThreadSanitizer: clang, LLVM's OpenMP runtime and its Archer tool,
# which tells the race detector about OpenMP's own synchronisation.  OpenBLAS
# (built against GCC's runtime) is given LLVM's runtime under the name
# libgomp.so.1, so that the process holds one OpenMP runtime only.
#   scripts/tsan_tests.sh [build-dir [build|run]]   (default build-tsan, both)
# `build` configures and builds, `run` runs what a `build` left.
# VELQUOR_TSAN_FILTER: a GoogleTest filter of the tests to run (default all
# of velquor_parallel_tests).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${1:-build-tsan}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
step=${2:-all}
jobs=${JOBS:-$(nproc)}
llvm_lib=$(dirname "$(readlink -f "$(command -v clang++)")")/../lib
llvm_lib=$(readlink -f "$llvm_lib")
for f in libomp.so.5 libarcher.so; do
  [ -e "$llvm_lib/$f" ] || { echo "tsan_tests: $llvm_lib/$f missing (install libomp-dev)" >&2; exit 1; }
done
if [ "$step" != run ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DVELQUOR_TSAN=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target velquor_parallel_tests
fi
[ "$step" != build ] || exit 0
mkdir -p "$dir/openmp"
ln -sf "$llvm_lib/libomp.so.5" "$dir/openmp/libgomp.so.1"
export LD_LIBRARY_PATH="$dir/openmp${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export OMP_TOOL_LIBRARIES="$llvm_lib/libarcher.so"
export TSAN_OPTIONS=${TSAN_OPTIONS:-ignore_noninstrumented_modules=1:halt_on_error=1:exitcode=66}
cd "$dir/tests"
# Passive waiting: the processes run beside each other, and spinning idle
# threads would take their processors.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
# A few processes per job, each running its share of the cases
# (scripts/gtest_shards.sh).
bash "$root/scripts/gtest_shards.sh" "$jobs" ./velquor_parallel_tests \
  --gtest_filter="${VELQUOR_TSAN_FILTER:-*}" --gtest_brief=1
