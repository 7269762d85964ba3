#!/usr/bin/env bash
# From a fresh clone: install the dependencies, configure, build and run every
# test. Exits non-zero on any failure.
#   QV_SANITIZE=1 scripts/test.sh   builds into build-asan with ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
build=build
flags=()
if [ "${QV_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  flags+=(-DQV_SANITIZE=ON -DQV_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug)
fi

cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
