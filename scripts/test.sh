#!/usr/bin/env bash
# Installs what the tests need and runs every test: a warnings-as-errors build, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the checks in
# tests/ci.d/ (each run with the build directory as its argument).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages build-essential cmake g++ libgtest-dev libbenchmark-dev \
  python3-pytest python3-pexpect python3-pyte tzdata util-linux procps \
  clang clang-format libclang-rt-14-dev dpkg-dev file man-db lintian scdoc strace unicode-data \
  g++-mingw-w64-x86-64-posix wine wine64 zip unzip
jobs=$(nproc)

cmake -S . -B build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVAR_WERROR=ON
cmake --build build-ci -j"$jobs"
ctest --test-dir build-ci --output-on-failure -j"$jobs"

cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DKVAR_WERROR=ON -DKVAR_SANITIZE=ON -DKVAR_BENCH=OFF
cmake --build build-san -j"$jobs"
ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure -j"$jobs"

for check in tests/ci.d/*.sh; do
  [ -e "$check" ] || continue
  echo "== $check"
  bash "$check" "$PWD/build-ci"
done
echo "All tests passed."
