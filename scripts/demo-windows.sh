#!/usr/bin/env bash
# Tarsel for Windows on a demo medium: cross-builds tarsel.exe and the demo's Windows programs,
# makes the medium (tarsel.exe, autorun.inf and its icon, intro.exe, materi1.nsz..materi3.nsz,
# each material carrying its pilihbahasa.exe) and runs Tarsel there under wine: on a desktop it
# opens the menu; without a display it tours it in a virtual X server (MATERI I unpacked and its
# program started, the files checked, a missing material, the keyboard, screenshots), then ends.
#   scripts/demo-windows.sh [--publisher]   --publisher: with demo/tarsel.ini, a publisher's menu
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$PWD/build-windows
scripts/build-windows.sh "$dir" --programs
programs=$dir/programs/launcher

# The archives are packed with the Linux tool, as a publisher on Linux would.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quern-cli >/dev/null

medium=$dir/demo-medium
stage=$dir/demo-stage
TARSEL_DEMO_PROGRAM=$programs/tarsel_demo_program.exe \
  scripts/make-demo-medium.sh build/quern "$medium" 24 "$stage"
cp "$programs/tarsel.exe" launcher/win32/tarsel.ico dist/windows-medium/autorun.inf "$medium/"
[ "${1:-}" = "--publisher" ] && sed 's/$/\r/' demo/tarsel.ini >"$medium/tarsel.ini"

export WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
# Wine's desktop belongs to the display its server started on: a new server for this one.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
if [ -n "${DISPLAY:-}" ]; then
  cd "$medium"
  exec wine tarsel.exe
fi
echo "No display: touring Tarsel under wine in xvfb-run; screenshots in $medium/screenshots"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  scripts/launcher-tour-windows.sh "$medium" "$stage" "$medium/screenshots"
