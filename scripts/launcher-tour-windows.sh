#!/usr/bin/env bash
# Drives the real tarsel.exe under wine in an X server with xdotool and checks what a person
# would see: "intro.exe" starts; the menu (583 x 210) is centred; "MATERI I" shows the progress
# window beside the menu and starts the material's "pilihbahasa.exe" from its folder in the
# temporary folder, the material intact; "MATERI II" without its archive shows a message box
# centred on the menu; Alt+3, Tab and Return choose materials from the keyboard; a second start
# brings the running menu forward; Escape and the close button end the program; an Indonesian
# user gets the Indonesian texts.
#   scripts/launcher-tour-windows.sh MEDIUM_DIR STAGE_DIR ARTIFACT_DIR
# MEDIUM_DIR holds tarsel.exe and the Windows demo medium. Needs DISPLAY (run it under
# xvfb-run), wine with WINEPREFIX set, xdotool and ImageMagick's import. Exits non-zero with a
# message on the first thing that is not as it should be.
set -euo pipefail
medium="$(realpath "$1")"
stage="$(realpath "$2")"
artifacts="$(realpath "$3")"
mkdir -p "$artifacts"

log="$(mktemp)"
export TARSEL_DEMO_LOG="$(winepath -w "$log" 2>/dev/null)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT
fail() { echo "tour (Windows): $*" >&2; exit 1; }

. "$(dirname "$0")/x-helpers.sh"
# The visible windows of the running tarsel.exe.
tarsel_windows() { xdotool search --onlyvisible --class '^tarsel\.exe$' 2>/dev/null || true; }
window_with_size() {
  local w
  for w in $(tarsel_windows); do
    read -r _ _ width height <<<"$(geometry "$w")" || continue
    if [ "$width" = "$1" ] && [ "$height" = "$2" ]; then echo "$w"; return 0; fi
  done
  return 1
}
# A message box: a visible window that is neither the menu nor the progress window.
message_window() {
  local w
  for w in $(tarsel_windows); do
    [ "$w" = "$menu" ] && continue
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Unpacking ] && continue
    echo "$w"
    return 0
  done
  return 1
}
started() { grep -c "^$1" "$log" || true; }
# Starts tarsel.exe (the words before it: a command to run wine with, such as env) and waits for
# its menu; sets menu, pid, mx, my.
start() {
  (cd "$medium" && exec "$@" wine tarsel.exe) &
  wait_for 30 window_with_size 583 210 || fail "the menu window did not appear"
  menu="$(window_with_size 583 210)"
  pid="$(xdotool getwindowpid "$menu")"
  read -r mx my _ _ <<<"$(geometry "$menu")"
}
ended() { wait_for 15 bash -c "! kill -0 $pid" && pid=""; }

read -r screen_w screen_h <<<"$(xdotool getdisplaygeometry)"
start
wait_for 10 grep -q "^intro started" "$log" || fail "intro.exe was not started"
[ "$mx" = $(((screen_w - 583) / 2)) ] && [ "$my" = $(((screen_h - 210) / 2)) ] ||
  fail "the menu is not centred: $mx, $my on ${screen_w}x$screen_h"
sleep 0.5
import -window root -crop "583x210+$mx+$my" "$artifacts/tarsel-windows-menu.png" || fail "no screenshot"

# MATERI I: the progress window beside the menu while the archive is unpacked.
xdotool mousemove $((mx + 184)) $((my + 140)) click 1
seen=0
end=$((SECONDS + 60))
while [ "$SECONDS" -lt "$end" ] && [ "$(started "pilihbahasa materi1")" = 0 ]; do
  if p="$(window_with_size 374 48)"; then
    read -r px py _ _ <<<"$(geometry "$p")"
    [ "$px $py" = "$((mx + 113)) $((my + 118))" ] || fail "progress window at $px, $py"
    seen=$((seen + 1))
    # The picture once the bar has moved a little.
    [ "$seen" = 8 ] && import -window root -crop "600x240+$((mx - 8))+$((my - 8))" \
      "$artifacts/tarsel-windows-progress.png" 2>/dev/null || true
  fi
  sleep 0.02
done
[ "$seen" -gt 0 ] || fail "the progress window was never seen"
wait_for 30 grep -q "^pilihbahasa materi1" "$log" || fail "materi1's program did not start: $(cat "$log")"
line="$(grep "^pilihbahasa materi1 started from " "$log")"
folder="$(winepath -u "${line#pilihbahasa materi1 started from }" 2>/dev/null)"
case "${line#pilihbahasa materi1 started from }" in
  *\\Temp\\tarsel*\\materi1) ;;
  *) fail "materi1's program did not start from the temporary folder: $line" ;;
esac
diff -r "$stage/materi1" "$folder" >/dev/null || fail "the unpacked files differ from the material"

# MATERI II without its archive: a message box centred on the menu, then nothing else.
mv "$medium/materi2.nsz" "$medium/materi2.nsz.away"
xdotool mousemove $((mx + 320)) $((my + 140)) click 1
wait_for 30 message_window || fail "no message box for a missing archive"
box="$(message_window)"
sleep 0.3
read -r bx by bw bh <<<"$(geometry "$box")"
dx=$((bx + bw / 2 - mx - 583 / 2))
dy=$((by + bh / 2 - my - 210 / 2))
[ "${dx#-}" -le 30 ] && [ "${dy#-}" -le 40 ] ||
  fail "the message box lies away from the menu: $bx,$by ${bw}x$bh"
import -window root "$artifacts/tarsel-windows-message.png" 2>/dev/null || true
xdotool windowfocus "$box" key Return
wait_for 10 bash -c "! xdotool getwindowname $box" || fail "the message box stayed"
mv "$medium/materi2.nsz.away" "$medium/materi2.nsz"
[ "$(started "pilihbahasa materi2")" = 0 ] || fail "a missing material started a program"

# The keyboard: Alt+3 chooses MATERI III; the focus comes back to MATERI II (clicked last), and
# Tab and Shift+Tab cycle through the four controls before Return presses it.
xdotool windowactivate --sync "$menu" 2>/dev/null || xdotool windowfocus "$menu"
xdotool key alt+3
wait_for 30 grep -q "^pilihbahasa materi3" "$log" || fail "Alt+3 did not start MATERI III"
xdotool windowfocus "$menu"
xdotool key Tab Tab shift+Tab Tab Tab Tab Return
wait_for 30 grep -q "^pilihbahasa materi2" "$log" ||
  fail "Tab and Return did not start MATERI II: $(cat "$log")"

# A second start brings the running menu forward and ends by itself.
(cd "$medium" && timeout 30 wine tarsel.exe) || fail "the second start did not end by itself"
[ "$(started "intro")" = 1 ] || fail "the second start started intro.exe again"
[ "$(window_with_size 583 210 | wc -l)" = 1 ] || fail "a second menu appeared"

# Escape ends the program; so does the close button of a new one.
xdotool windowfocus "$menu" key Escape
ended || fail "Escape did not end the program"
start
xdotool mousemove $((mx + 566)) $((my + 13)) click 1
ended || fail "the close button did not end the program"

# An Indonesian user gets the Indonesian texts (the progress window's title shows them).
start env LANG=id_ID.UTF-8 LC_ALL=id_ID.UTF-8
wait_for 10 bash -c "xdotool search --name '^Membongkar\$' | grep -q ." ||
  fail "no Indonesian texts for an Indonesian user"
xdotool windowfocus "$menu" key Escape
ended || fail "Escape did not end the Indonesian menu"
echo "tour (Windows): all well"
