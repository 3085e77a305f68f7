#!/usr/bin/env bash
# A Release build of the library (shared) and the quern tool with clang, warnings as errors,
# installed into an empty prefix and checked with scripts/check-install.sh.
#   scripts/release-check.sh [BUILD_DIR]   default build-clang-release
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-clang-release}"

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQUERN_WERROR=ON -DQUERN_TESTS=OFF -DQUERN_BENCH=OFF -DQUERN_LAUNCHER=OFF >/dev/null
cmake --build "$dir"
rm -rf "$dir/prefix"
cmake --install "$dir" --prefix "$dir/prefix" >/dev/null
scripts/check-install.sh "$dir/prefix" --no-launcher
