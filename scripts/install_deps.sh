#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing
# (clang, LLVM's OpenMP runtime and its compiler runtime serve the
# ThreadSanitizer run of scripts/tsan_tests.sh).
set -euo pipefail
pkgs=(build-essential cmake gfortran libopenblas-openmp-dev libopenblas0-openmp
      liblapack-dev libmetis-dev libgtest-dev googletest pkgconf
      clang libomp-dev libclang-rt-dev python3)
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
