#!/usr/bin/env bash
# Builds the project and runs every test suite.
#   scripts/test.sh              optimised build in build/
#   scripts/test.sh --sanitize   address + undefined-behaviour sanitizers, in build-asan/
#   scripts/test.sh --threads    the extraction suites under the thread sanitizer, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_TESTS=ON -DQUERN_WERROR=ON -DQUERN_LAUNCHER=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  # Assertions on, optimised a little: the suite runs much faster than unoptimised and the
  # sanitizers see the same faults.
  options=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" -DQUERN_SANITIZE=ON
    -DQUERN_TESTS=ON -DQUERN_WERROR=ON -DQUERN_LAUNCHER=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
suites=()
targets=()
if [ "${1:-}" = "--threads" ]; then
  # Entries decode on a second thread: the suites of the threaded paths (parallel decoding,
  # decoding ahead, the reading API's runs) run under the sanitizer.
  dir=build-tsan
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_TSAN=ON -DQUERN_TESTS=ON -DQUERN_WERROR=ON
    -DQUERN_LAUNCHER=OFF -DQUERN_BENCH=OFF)
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
  suites=(-R '^(decoders|base|reader)\.')
  targets=(--target quern_tests_decoders quern_tests_base quern_tests_reader)
fi

cmake -S . -B "$dir" -G Ninja "${options[@]}"
cmake --build "$dir" "${targets[@]}"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "${suites[@]}"
