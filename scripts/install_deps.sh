#!/usr/bin/env bash
# Installs the Debian packages a build needs, when missing.
#   install_deps.sh run    the library and the example programs: compilers,
#                          CMake, OpenBLAS (OpenMP build) with LAPACK,
#                          METIS 5, pkg-config
#   install_deps.sh        everything `make test` and the sanitizer runs
#                          need besides: GoogleTest, Python, and clang with
#                          LLVM's OpenMP runtime and its compiler runtime
#                          (the header tests and the ThreadSanitizer run of
#                          scripts/tsan_tests.sh)
set -euo pipefail
pkgs=(build-essential cmake gfortran libopenblas-openmp-dev libopenblas0-openmp
      liblapack-dev libmetis-dev pkgconf)
if [ "${1:-all}" != run ]; then
  pkgs+=(libgtest-dev googletest python3 clang libomp-dev libclang-rt-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
