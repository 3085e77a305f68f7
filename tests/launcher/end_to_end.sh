#!/usr/bin/env bash
# The real launcher in a real X server: a fresh demo medium and a fresh private temporary
# directory, then the guided tour, which checks every step. Skips (77) without Xvfb or xdotool.
#   end_to_end.sh TARSEL QUERN SOURCE_ROOT
set -euo pipefail
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
tarsel="$1"
quern="$2"
root="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
"$root/scripts/make-demo-medium.sh" "$quern" "$work/medium" 40 "$work/stage" >/dev/null
mkdir -p "$PWD/artifacts"
# A display number of its own: xvfb-run -a alone races other X tests started at the same time;
# -noreset keeps the server up between one launcher and the next.
display=$((100 + RANDOM % 800))
xvfb-run -a -n "$display" -s "-screen 0 1280x1024x24 -noreset" \
  "$root/scripts/launcher-tour.sh" "$tarsel" "$work/medium" "$work/stage" "$PWD/artifacts"
