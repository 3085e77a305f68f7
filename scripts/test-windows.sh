#!/usr/bin/env bash
# Runs the Windows build in DIR (default build-windows, made by scripts/build-windows.sh) under
# wine, one wine server kept up for the whole run:
#   - the test suites ported to Windows: the Windows platform suite and the name-rule tables;
#   - quern.exe against the Linux tool: every archive of the LHA peer corpus extracts to the
#     same files and bytes (names by Windows' rules on both sides), BH archives written on
#     Linux (stored, Deflate, encrypted) extract the same, "quern.exe l -" reads standard
#     input, and an archive of Windows-hostile names writes nothing outside its destination;
#   - quern.exe, quern.dll and tarsel.exe import system DLLs only;
#   - tarsel.exe on a demo medium in a virtual X server, driven with xdotool
#     (scripts/launcher-tour-windows.sh); its screenshots go to DIR/artifacts.
#   scripts/test-windows.sh [DIR] [--all]   --all runs every test suite, ported or not
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=$(realpath -m "${1:-build-windows}")
all=false
[ "${2:-}" = "--all" ] && all=true
exe=$dir/static/quern.exe
[ -x "$exe" ] || { echo "no Windows build in $dir: run scripts/build-windows.sh $dir" >&2; exit 2; }

# The Linux tool the Windows one is compared with.
linux=$root/build/quern
if [ ! -x "$linux" ]; then
  cmake -S . -B "$dir/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUERN_TESTS=OFF \
    -DQUERN_BENCH=OFF -DQUERN_LAUNCHER=OFF >/dev/null
  cmake --build "$dir/linux" --target quern-cli >/dev/null
  linux=$dir/linux/quern
fi

export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
wineserver -p >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== imports"
for binary in "$exe" "$dir/shared/quern.exe" "$dir/shared/libquern.dll" \
  "$dir/static/launcher/tarsel.exe"; do
  [ -f "$binary" ] || { fail "$binary was not built"; continue; }
  others=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p' |
    grep -viE '^(kernel32|msvcrt|ntdll|shell32|user32|advapi32|gdi32|comctl32|ole32|msimg32|libquern)\.dll$' || true)
  [ -z "$others" ] || fail "$(basename "$binary") imports $others"
done

echo "== test suites"
suites=(windows support reader decoders launcher_core)
filters=("*" "*Windows*" "*WindowsNames*:*HostPaths*" "LzhEncoder*:HuffmanLengths*" "*")
if $all; then
  suites=()
  filters=()
  for t in "$dir"/static/tests/quern_tests_*.exe; do
    suites+=("$(basename "$t" .exe | sed 's/^quern_tests_//')")
    filters+=("*")
  done
fi
for i in "${!suites[@]}"; do
  suite=${suites[$i]}
  if ! (cd "$dir/static" && timeout 600 wine "tests/quern_tests_$suite.exe" --gtest_brief=1 \
    "--gtest_filter=${filters[$i]}"); then
    fail "suite $suite"
  fi
done

scratch=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
cd "$scratch"

# Extracts archive $1 with both tools (extra options after it) into L and W; true when the two
# trees hold the same names and bytes and the tools ended alike. A difference is shown, and the
# Windows side runs once more: wine under load has failed to start a program now and then, and a
# real difference comes back.
extract_both() {
  local archive=$1
  shift
  rm -rf L W
  mkdir L W
  lr=0 wr=0
  (cd L && "$linux" x -q --windows-names "$@" "$archive" >/dev/null 2>&1) || lr=$?
  (cd W && wine "$exe" x -q "$@" "$archive" >W.err 2>&1) || wr=$?
  mv W/W.err . 2>/dev/null || true
  [ "$lr" = "$wr" ] && diff -r L W >/dev/null
}
same_extraction() {
  extract_both "$@" && return 0
  echo "note: $1: Linux ended $lr, Windows $wr; $(diff -rq L W 2>&1 | head -3 | tr '\n' ' ')" >&2
  sed 's/^/  quern.exe: /' W.err | head -5 >&2
  extract_both "$@"
}

echo "== the LHA peer corpus"
count=0
differ=0
while IFS= read -r archive; do
  count=$((count + 1))
  # Symbolic links: wine makes none, and quern.exe says so for each.
  if "$linux" l -v "$archive" 2>/dev/null | grep -q -- ' -> '; then continue; fi
  same_extraction "$archive" || { differ=$((differ + 1)); fail "corpus: $archive"; }
done < <(find "$root/tests/data/lha-peer/archives" -type f \( -iname '*.lzh' -o -iname '*.lha' \
  -o -iname '*.exe' \) | sort)
echo "$count archives, $differ extract differently"

echo "== BH archives written on Linux"
mkdir -p src/docs
head -c 300000 /dev/urandom >src/random.bin
seq 1 40000 >src/docs/numbers.txt
printf 'hello\n' >src/docs/hello.txt
(cd src && "$linux" a -m store ../stored.bh random.bin docs >/dev/null &&
  "$linux" a -m deflate ../deflate.bh random.bin docs >/dev/null &&
  "$linux" a -m deflate -p secret ../secret.bh random.bin docs >/dev/null)
for archive in stored.bh deflate.bh secret.bh; do
  same_extraction "$scratch/$archive" -p secret || fail "BH: $archive"
  diff -r W src >/dev/null || fail "BH: $archive does not give back the files"
done

echo "== standard input"
listed=$(wine "$exe" l - <"$scratch/deflate.bh" 2>&1) || fail "quern.exe l - ended $?"
expected=$("$linux" l - <"$scratch/deflate.bh" 2>&1) || true
[ "$listed" = "$expected" ] || fail "quern.exe l - lists differently: $listed"

echo "== Windows-hostile names"
hostile=$root/tests/data/windows-names/hostile.lzh
rm -rf W L && mkdir -p W/out L
(cd W && wine "$exe" x -q "$hostile" -d out >/dev/null 2>&1) || true
[ "$(ls W)" = "out" ] || fail "hostile names: something was written beside the destination"
(cd L && "$linux" x -q --windows-names "$hostile" -d out >/dev/null 2>&1) || true
diff -r L/out W/out >/dev/null || fail "hostile names: Linux with Windows' rules differs"

echo "== Tarsel"
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null; then
  TARSEL_DEMO_PROGRAM=$dir/static/launcher/tarsel_demo_program.exe \
    "$root/scripts/make-demo-medium.sh" "$linux" "$scratch/medium" 24 "$scratch/stage" >/dev/null
  cp "$dir/static/launcher/tarsel.exe" "$scratch/medium/"
  # Wine's desktop takes the size of the display its server started on: a new server for the
  # virtual X server. A display number of its own, as the Linux launcher tests take.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  display=$((100 + RANDOM % 800))
  xvfb-run -a -n "$display" -s "-screen 0 1280x1024x24 -noreset" \
    "$root/scripts/launcher-tour-windows.sh" "$scratch/medium" "$scratch/stage" \
    "$dir/artifacts" || fail "the Windows launcher's tour"
else
  echo "no xvfb-run, xdotool or ImageMagick: the launcher's tour skipped"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "all Windows checks passed"
