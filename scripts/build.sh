#!/usr/bin/env bash
# Installs what the build needs, builds kvar, and runs skrivo on the sample text.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need_packages build-essential cmake g++ libgtest-dev libbenchmark-dev python3 unicode-data
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
./build/bin/skrivo skrivo/sample.txt
