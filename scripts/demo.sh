#!/usr/bin/env bash
# Builds Tarsel and quern, prepares a demo medium (intro.exe, materi1.nsz..materi3.nsz) and
# starts Tarsel there, on the desktop, or under xvfb-run when there is no display.
#   scripts/demo.sh [--publisher]   --publisher: with demo/tarsel.ini, a publisher's own menu
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tarsel quern-cli

medium=build/demo-medium
scripts/make-demo-medium.sh build/quern "$medium" 24 build/demo-stage
[ "${1:-}" = "--publisher" ] && cp demo/tarsel.ini "$medium/"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cd "$medium"
  exec ../launcher/tarsel
fi
# No display here: a guided tour in a virtual X server clicks "MATERI I", waits for the
# material's program, saves a screenshot and closes Tarsel.
echo "No display: touring Tarsel under xvfb-run; screenshot in $medium/tarsel-menu.png"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  scripts/launcher-tour.sh build/launcher/tarsel "$medium" build/demo-stage "$medium"
