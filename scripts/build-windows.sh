#!/usr/bin/env bash
# Cross-builds Quern for 64-bit Windows into DIR (default build-windows) with Debian's
# MinGW-w64: the static and shared library, quern.exe and the test suites, then the Windows zip
# package. Installs its Debian packages as scripts/setup.sh does. Safe to run again.
#   scripts/build-windows.sh [DIR] [--programs]
# --programs builds only tarsel.exe, quern.exe and the demo medium's program, into DIR/programs.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-windows}")
programs_only=false
[ "${2:-}" = "--programs" ] && programs_only=true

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
if $programs_only; then
  cmake -S . -B "$dir/programs" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_WERROR=OFF -DQUERN_LAUNCHER=ON -DQUERN_TESTS=OFF \
    -DQUERN_BENCH=OFF -DQUERN_ISAL=OFF -DBUILD_SHARED_LIBS=OFF -DQUERN_WINDOWS_DEPS="$deps" \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DCLI11_INCLUDE_DIR="$dir/deps/include" \
    >/dev/null
  cmake --build "$dir/programs" --target tarsel tarsel_demo_program quern-cli
  exit 0
fi
# GoogleTest from Debian's sources, built once for Windows.
if [ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$dir/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUERN_WINDOWS_DEPS="$deps" \
    -DCMAKE_INSTALL_PREFIX="$deps" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$dir/googletest" >/dev/null
  cmake --install "$dir/googletest" >/dev/null
fi

# The static library with the tool, the launcher and the tests, then the DLL with the tool
# linked to it.
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUERN_WINDOWS_DEPS="$deps"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_WERROR=ON -DQUERN_LAUNCHER=ON -DQUERN_BENCH=OFF
  -DQUERN_ISAL=OFF -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
  -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DCLI11_INCLUDE_DIR="$deps/include")
cmake -S . -B "$dir/static" "${common[@]}" -DQUERN_TESTS=ON -DBUILD_SHARED_LIBS=OFF
cmake --build "$dir/static"
cmake -S . -B "$dir/shared" "${common[@]}" -DQUERN_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
  -DQUERN_LAUNCHER=OFF
cmake --build "$dir/shared"

# The Windows zip package: quern.exe, quern.dll with its import library, the static library,
# headers and CMake package files, licence and a README for Windows.
version=$(sed -n 's/^project(Tarsel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$dir/package/quern-$version-windows-x64
rm -rf "$dir/package"
cmake --install "$dir/static" --prefix "$stage" >/dev/null
cmake --install "$dir/shared" --prefix "$stage" >/dev/null
cp LICENSE "$stage/LICENSE.txt"
cat >"$stage/README-windows.txt" <<TEXT
Quern $version for 64-bit Windows

bin\\quern.exe        the command-line tool (needs nothing but Windows itself)
bin\\tarsel.exe       the course-material launcher; medium-template\\ holds it with the
                     other files a publisher copies onto a medium
bin\\libquern.dll     the library, with lib\\libquern.dll.a to link against it
lib\\libquern.a       the library for static linking (link ntdll and shell32 as well)
include\\quern\\      the headers; lib\\cmake\\quern\\ for find_package(quern)

Run "quern --help" for the commands. Names and messages are UTF-8; archives may come on
standard input ("quern l -"). Entries whose names Windows cannot hold as they stand (NUL.txt,
a:b, trailing dots) are saved under safe names, and each renamed entry is said.
TEXT
sed -i 's/$/\r/' "$stage/README-windows.txt"
# The files a publisher copies onto a medium beside the materials.
template=$stage/medium-template
mkdir -p "$template"
cp "$dir/static/launcher/tarsel.exe" launcher/win32/tarsel.ico dist/windows-medium/* "$template/"
x86_64-w64-mingw32-strip "$template/tarsel.exe"
sed 's/$/\r/' demo/tarsel.ini >"$template/tarsel.ini"
rm -f "$dir/quern-$version-windows-x64.zip"
(cd "$dir/package" && zip -qr "../quern-$version-windows-x64.zip" .)
echo "Windows package: $dir/quern-$version-windows-x64.zip"
