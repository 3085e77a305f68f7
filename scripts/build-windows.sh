#!/usr/bin/env bash
# Cross-builds Quern for 64-bit Windows into DIR (default build-windows) with Debian's
# MinGW-w64: the static and shared library, quern.exe and the test suites, then the Windows zip
# package. Installs its Debian packages as scripts/setup.sh does. Safe to run again.
#   scripts/build-windows.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-windows}")

packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64
  cmake ninja-build libcli11-dev googletest zip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

toolchain=$PWD/cmake/mingw-w64.cmake
deps=$dir/deps
mkdir -p "$deps/include"
# CLI11 is headers only: the Linux package's copy serves, seen through a directory of its own so
# that nothing else of /usr/include reaches the MinGW compiler.
ln -sfn /usr/include/CLI "$deps/include/CLI"
# GoogleTest from Debian's sources, built once for Windows.
if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$dir/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUERN_WINDOWS_DEPS="$deps" \
    -DCMAKE_INSTALL_PREFIX="$deps" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$dir/googletest" >/dev/null
  cmake --install "$dir/googletest" >/dev/null
fi

# The static library with the tool and the tests, then the DLL with the tool linked to it.
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUERN_WINDOWS_DEPS="$deps"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_WERROR=ON -DQUERN_LAUNCHER=OFF -DQUERN_BENCH=OFF
  -DQUERN_ISAL=OFF -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
  -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DCLI11_INCLUDE_DIR="$deps/include")
cmake -S . -B "$dir/static" "${common[@]}" -DQUERN_TESTS=ON -DBUILD_SHARED_LIBS=OFF
cmake --build "$dir/static"
cmake -S . -B "$dir/shared" "${common[@]}" -DQUERN_TESTS=OFF -DBUILD_SHARED_LIBS=ON
cmake --build "$dir/shared"
