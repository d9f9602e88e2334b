#!/usr/bin/env bash
# Builds the library, the converter and every test, then runs all tests.
#   scripts/test.sh [build directory]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
dir=${1:-build}
# Every part on, whatever the folder was configured with before (the demo
# configures build/ without the tests).
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOROVODOZ_BUILD_TESTS=ON \
  -DDOROVODOZ_BUILD_BENCH=ON -DDOROVODOZ_PYTHON=ON -DDOROVODOZ_BUILD_FUZZ=OFF -DDOROVODOZ_SANITIZE=OFF
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
