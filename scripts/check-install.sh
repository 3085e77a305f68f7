#!/usr/bin/env bash
# Checks an installed Quern: every file the install lays out, the installed headers compiling on
# their own and being all the quern tool's sources need, the version the tools print, and examples/read-archive built against the prefix
# with find_package and with pkg-config, extracting an archive that the installed quern wrote,
# byte for byte.
#   scripts/check-install.sh PREFIX [--no-launcher]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"
prefix="$(realpath "$1")"
launcher=yes
[ "${2:-}" = "--no-launcher" ] && launcher=no

fail() { echo "check-install: $*" >&2; exit 1; }
version="$(sed -n 's/^project(Tarsel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

# The library directory: lib, or lib/<multiarch> under /usr.
pc="$(compgen -G "$prefix/lib/pkgconfig/quern.pc" || compgen -G "$prefix/lib/*/pkgconfig/quern.pc" |
  head -n 1 || true)"
[ -n "$pc" ] || fail "no pkgconfig/quern.pc under $prefix"
libdir="$(dirname "$(dirname "$pc")")"
# The installed tools find a shared libquern there, as the system's loader would after ldconfig.
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

expect=(
  bin/quern
  include/quern/quern.h
  include/quern/version.h
  include/quern/export.h
  share/man/man1/quern.1
  share/bash-completion/completions/quern
  "${libdir#"$prefix"/}/cmake/quern/quernConfig.cmake"
  "${libdir#"$prefix"/}/cmake/quern/quernConfigVersion.cmake"
  "${libdir#"$prefix"/}/cmake/quern/quernTargets.cmake"
)
if [ "$launcher" = yes ]; then
  expect+=(bin/tarsel share/man/man1/tarsel.1 share/applications/tarsel.desktop
    share/icons/hicolor/scalable/apps/tarsel.svg)
fi
for f in "${expect[@]}"; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
# Only the public headers: nothing of the engine or the platform layer beneath them.
[ -z "$(find "$prefix/include/quern" -mindepth 1 -type d)" ] ||
  fail "headers below include/quern/ are installed: $(find "$prefix/include/quern" -mindepth 1 -type d)"
compgen -G "$libdir/libquern.*" >/dev/null || fail "no libquern in $libdir"

# A shared library: one versioned SONAME, and only the host surface exported (the decoders stay
# hidden).
if [ -e "$libdir/libquern.so" ]; then
  soname="$(objdump -p "$libdir/libquern.so" | awk '$1 == "SONAME" { print $2 }')"
  [ "$soname" = "libquern.so.${version%.*}" ] || fail "SONAME is '$soname'"
  exported="$(nm -DC --defined-only "$libdir/libquern.so")"
  grep -q 'quern::TUnLha::' <<<"$exported" || fail "libquern.so does not export TUnLha"
  ! grep -q 'quern::TLhaUnpacker::' <<<"$exported" || fail "libquern.so exports the engine's unpacker"
  ! grep -q 'quern::TLzhDecoder::' <<<"$exported" || fail "libquern.so exports the LZH decoder"
fi

# The tools say which version they are.
[ "$("$prefix/bin/quern" --version)" = "quern $version" ] || fail "quern --version is not $version"
if [ "$launcher" = yes ]; then
  [ "$("$prefix/bin/tarsel" --version)" = "tarsel $version" ] || fail "tarsel --version is not $version"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every installed header compiles with nothing but the installed include directory.
{
  echo '#include <quern/quern.h>'
  (cd "$prefix/include" && find quern -name '*.h' | sort | sed 's/.*/#include <&>/')
} >"$work/all_headers.cpp"
c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/all_headers.cpp" ||
  fail "the installed headers do not compile on their own"

# The installed surface names no thread, affinity or system header: hosts never depend on how
# the engine runs inside.
inside="$(grep -rnE '#include\s*<(thread|any|sched\.h|pthread\.h|unistd\.h|sys/[^>]*)>' \
  "$prefix/include/quern" || true)"
[ -z "$inside" ] || fail "installed headers include system internals: $inside"

# The quern tool is a host like any other: its sources compile with the installed headers alone
# (the components' headers named by their paths below include/quern).
mkdir -p "$work/tools"
cp -r "$source_dir/tools/quern" "$work/tools/"
for source in "$work"/tools/quern/*.cpp; do
  c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$work" -I"$prefix/include" \
    -I"$prefix/include/quern" "$source" || fail "$(basename "$source") needs headers that are not installed"
done

# An archive written by the installed quern: text, binary data, an empty file, a subdirectory.
mkdir -p "$work/src/docs/deep"
printf 'first line\nsecond line\n' >"$work/src/readme.txt"
head -c 300000 /dev/urandom >"$work/src/docs/data.bin"
seq 1 20000 >"$work/src/docs/deep/numbers.txt"
: >"$work/src/empty"
(cd "$work/src" && "$prefix/bin/quern" a "$work/test.bh" -m deflate readme.txt docs empty >/dev/null)

check_example() {
  local how="$1" program="$2"
  rm -rf "$work/out"
  mkdir "$work/out"
  LD_LIBRARY_PATH="$libdir" "$program" "$work/test.bh" "$work/out" >/dev/null || fail "read-archive ($how) failed"
  diff -r "$work/src" "$work/out" || fail "read-archive ($how) extracted different bytes"
  echo "check-install: read-archive built with $how extracts byte for byte"
}

cmake -S "$source_dir/examples/read-archive" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check_example find_package "$work/cmake-build/read-archive"

mkdir -p "$work/pc-build"
cp "$source_dir/examples/read-archive/main.cpp" "$source_dir/examples/read-archive/Makefile" \
  "$work/pc-build/"
make -s -C "$work/pc-build" PKG_CONFIG_PATH="$libdir/pkgconfig" >/dev/null
check_example pkg-config "$work/pc-build/read-archive"

echo "check-install: $prefix holds a complete Quern $version"
