#!/usr/bin/env bash
# Tarsel on real media, in real X servers: the failures a student or a publisher meets.
#   real_media.sh TARSEL QUERN SOURCE_ROOT
# 1280 x 1024, no window manager: a damaged material after a good one (a message, nothing
# started), no usable TMPDIR (nothing written to the medium), keyboard only, a start from another
# folder, a second start. 1366 x 768 at QT_SCALE_FACTOR=2: the menu and the progress window on
# screen. With openbox at 1366 x 768: the first message box is centred on the menu, the progress
# window is a tool window of the menu, the menu can be dragged.
# Screenshots go to ./artifacts. Skips (77) without Xvfb or xdotool.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  shift
  inside=1
else
  inside=""
fi
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
tarsel="$(realpath "$1")"
quern="$(realpath "$2")"
root="$(realpath "$3")"

if [ -z "$inside" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$PWD/artifacts"
# A display number of its own: xvfb-run -a alone races other X tests started at the same time;
# -noreset keeps the server up between one launcher and the next.
display=$((100 + RANDOM % 800))
  export ARTIFACTS="$PWD/artifacts" WORK="$work"
  "$root/scripts/make-demo-medium.sh" "$quern" "$work/medium" 4 "$work/stage" >/dev/null
  export SCREEN_CASES=plain
  xvfb-run -a -n "$display" -s "-screen 0 1280x1024x24 -noreset" "$0" --inside "$@"
  export SCREEN_CASES=scaled
  QT_SCALE_FACTOR=2 xvfb-run -a -n "$display" -s "-screen 0 1366x768x24 -noreset" "$0" --inside "$@"
  if command -v openbox >/dev/null; then
    export SCREEN_CASES=openbox
    xvfb-run -a -n "$display" -s "-screen 0 1366x768x24 -noreset" "$0" --inside "$@"
  else
    echo "no openbox: window-manager cases skipped"
  fi
  echo "real media: all well"
  exit 0
fi

# ---- Inside an X server ------------------------------------------------------------------------
medium="$WORK/medium"
log="$WORK/log"
export TARSEL_DEMO_LOG="$log"
# Each case has its own private temporary directory and its own instance socket.
runtime="$WORK/runtime-$SCREEN_CASES"
mkdir -p "$runtime"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
}
trap cleanup EXIT
step=""
fail() {
  echo "real media ($SCREEN_CASES, $step): $*" >&2
  import -window root "$ARTIFACTS/real-media-failure-$SCREEN_CASES.png" 2>/dev/null || true
  exit 1
}
. "$root/scripts/x-helpers.sh"
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }
# The window of process $1 with size $2 x $3.
window_sized() {
  local w width height
  for w in $(windows_of "$1"); do
    read -r _ _ width height <<<"$(geometry "$w")"
    if [ "$width" = "$2" ] && [ "$height" = "$3" ]; then echo "$w"; return 0; fi
  done
  return 1
}
count_windows() { windows_of "$1" | wc -l; }
# A message box of process $1: a window of it that is neither the menu nor the progress window.
message_window() {
  local w width height
  for w in $(windows_of "$1"); do
    read -r _ _ width height <<<"$(geometry "$w")" || continue
    case "${width}x${height}" in
      "${menu_w}x${menu_h}" | "$((374 * scale))x$((48 * scale))") ;;
      *) echo "$w"; return 0 ;;
    esac
  done
  return 1
}
# Starts Tarsel ($@ before it: the command to run it with) and waits for its menu; sets pid,
# menu, mx, my.
start() {
  "$@" &
  pid=$!
  pids+=("$pid")
  if ! wait_for 20 window_sized "$pid" "$menu_w" "$menu_h"; then
    local rc=0
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || rc=$?; fail "Tarsel ended ($rc) before its menu appeared"; }
    fail "the menu did not appear"
  fi
  menu="$(window_sized "$pid" "$menu_w" "$menu_h")"
  read -r mx my _ _ <<<"$(geometry "$menu")"
}
# Clicks at menu position $1, $2 (design pixels).
click_menu() {
  xdotool mousemove $((mx + $1 * scale)) $((my + $2 * scale)) click 1
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
started() { grep -c "^$1" "$log" || true; }

scale=1
[ "$SCREEN_CASES" = scaled ] && scale=2
menu_w=$((583 * scale))
menu_h=$((210 * scale))
temp_base="$WORK/tmp-$SCREEN_CASES"
mkdir -p "$temp_base"
export TMPDIR="$temp_base"
private="$temp_base/tarsel-$(id -u)"
: >"$log"

case "$SCREEN_CASES" in
plain)
  cd "$medium"

  step="damaged after good"
  # A damaged material after a good one: MATERI I starts; MATERI II says so and starts nothing.
  cp materi2.nsz "$WORK/materi2.good"
  # Eight bytes inside the data of the largest file: the archive's headers stay whole.
  at=$(grep -obUa "gambar.dat" materi2.nsz | head -1 | cut -d: -f1)
  printf '\xff\xff\xff\xff\xff\xff\xff\xff' |
    dd of=materi2.nsz bs=1 seek=$((at + 100000)) conv=notrunc status=none
  start "$tarsel"
  sleep 0.3
  import -window "$menu" "$ARTIFACTS/tarsel-menu-1x.png" || fail "no screenshot"
  click_menu 184 140
  wait_for 30 grep -q "^pilihbahasa materi1 started from $private/materi1$" "$log" ||
    fail "materi1 did not start: $(cat "$log")"
  click_menu 320 140
  wait_for 30 message_window "$pid" || fail "no message for a damaged material"
  message="$(message_window "$pid")"
  sleep 0.3
  import -window root -crop "${menu_w}x${menu_h}+${mx}+${my}" "$ARTIFACTS/tarsel-message-damaged.png" ||
    true
  [ "$(started "pilihbahasa materi2")" = 0 ] || fail "a damaged material started its program"
  [ ! -e "$private/materi2" ] || fail "the damaged material's files stayed behind"
  xdotool windowfocus "$message" key Return
  wait_for 10 bash -c "! xdotool getwindowname $message" || fail "the message stayed"
  [ "$(started "pilihbahasa")" = 1 ] || fail "a program started after the message: $(cat "$log")"
  stop
  cp "$WORK/materi2.good" materi2.nsz

  step="keyboard"
  # Keyboard only: the focus is on MATERI I, Return starts it, Escape ends Tarsel.
  : >"$log"
  start "$tarsel"
  xdotool mousemove 0 0
  sleep 0.3
  xdotool key Return
  wait_for 30 grep -q "^pilihbahasa materi1" "$log" || fail "Return did not start MATERI I"
  xdotool key Escape
  wait_for 10 bash -c "! kill -0 $pid" || fail "Escape did not end Tarsel"

  step="second start"
  # A second start: no second menu, intro.exe once; the running menu stays.
  : >"$log"
  start "$tarsel"
  first=$pid
  timeout 20 "$tarsel" || fail "the second start did not end by itself"
  sleep 0.5
  [ "$(started "intro started")" = 1 ] || fail "intro.exe started $(started "intro started") times"
  [ "$(count_windows "$first")" = 1 ] || fail "the first menu is gone"
  [ -z "$(xdotool search --onlyvisible --name '^Tarsel$' 2>/dev/null | grep -v -x "$menu")" ] ||
    fail "a second menu appeared"
  pid=$first
  stop

  step="no TMPDIR"
  # No usable TMPDIR: the material goes to the system's private folder, never onto the medium.
  : >"$log"
  before="$(find "$medium" | sort)"
  TMPDIR="$WORK/missing" start "$tarsel"
  click_menu 184 140
  fallback="/tmp/tarsel-$(id -u)/materi1"
  wait_for 30 grep -q "^pilihbahasa materi1 started from $fallback$" "$log" ||
    fail "without TMPDIR materi1 did not start from $fallback: $(cat "$log")"
  stop
  rm -rf "$fallback"
  [ "$(find "$medium" | sort)" = "$before" ] || fail "something was written to the medium"

  step="another folder"
  # Started by its path from another folder: intro.exe and the materials are found beside it.
  : >"$log"
  cp "$tarsel" "$medium/tarsel"
  mkdir -p "$WORK/home"
  cd "$WORK/home"
  start "$medium/tarsel"
  wait_for 10 grep -q "^intro started from $medium$" "$log" ||
    fail "intro.exe did not start beside the launcher: $(cat "$log")"
  click_menu 184 140
  wait_for 30 grep -q "^pilihbahasa materi1" "$log" || fail "MATERI I did not start from elsewhere"
  [ "$(count_windows "$pid")" = 1 ] || fail "a message appeared"
  stop
  rm -f "$medium/tarsel"

  step="publisher settings"
  # The publisher's settings beside the launcher: their title and labels, in Indonesian.
  cp "$root/demo/tarsel.ini" "$medium/"
  cd "$medium"
  start "$tarsel"
  title="$(xdotool getwindowname "$menu")"
  [[ "$title" == "Bahasa Kita"* ]] || fail "the publisher's title is not used: $title"
  sleep 0.3
  import -window "$menu" "$ARTIFACTS/tarsel-menu-publisher.png" || fail "no screenshot"
  stop
  rm -f "$medium/tarsel.ini"
  ;;

scaled)
  step="scaled"
  # 1366 x 768 at 200 %: the menu and the progress window lie wholly on the screen. The material
  # holds thousands of small files, so that the progress window stays up long enough to be seen.
  cd "$medium"
  cp materi1.nsz "$WORK/materi1.good"
  slow="$WORK/slow"
  mkdir -p "$slow/parts"
  cp "$WORK/stage/materi1/pilihbahasa.exe" "$slow/"
  (cd "$slow/parts" && head -c 4000000 /dev/urandom | split -b 500 -a 4 - part.)
  rm -f materi1.nsz
  (cd "$slow" && "$quern" a -m store "$medium/materi1.nsz" . >/dev/null)
  start "$tarsel"
  sleep 0.3
  import -window "$menu" "$ARTIFACTS/tarsel-menu-2x.png" || fail "no screenshot"
  click_menu 184 140
  seen=""
  end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ] && ! grep -q "^pilihbahasa materi1" "$log"; do
    if p="$(window_sized "$pid" $((374 * 2)) $((48 * 2)))"; then
      read -r px py pw ph <<<"$(geometry "$p")"
      [ "$px" -ge 0 ] && [ "$py" -ge 0 ] && [ $((px + pw)) -le 1366 ] && [ $((py + ph)) -le 768 ] ||
        fail "progress window at $px, $py size $pw x $ph"
      [ -n "$seen" ] || import -window root "$ARTIFACTS/tarsel-progress-2x.png" || true
      seen=1
    fi
    sleep 0.02
  done
  [ -n "$seen" ] || fail "the progress window was never seen"
  grep -q "^pilihbahasa materi1" "$log" || fail "materi1 did not start"
  stop
  cp materi1.nsz "$WORK/materi1.nsz.slow"
  cp "$WORK/materi1.good" materi1.nsz
  ;;

openbox)
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  sleep 1
  cd "$medium"
  start "$tarsel"
  step="openbox: the first message"
  # The first message box after start, a missing material, is centred on the menu like any other.
  mv materi2.nsz "$WORK/materi2.away"
  click_menu 320 140
  wait_for 20 message_window "$pid" || fail "no message for a missing material"
  message="$(message_window "$pid")"
  sleep 0.5
  read -r bx by bw bh <<<"$(geometry "$message")"
  dx=$((bx + bw / 2 - mx - menu_w / 2))
  dy=$((by + bh / 2 - my - menu_h / 2))
  [ "${dx#-}" -le 40 ] && [ "${dy#-}" -le 60 ] ||
    fail "the first message box lies away from the menu: $bx,$by ${bw}x$bh, menu $mx,$my"
  xdotool windowfocus "$message" key Return
  wait_for 10 bash -c "! xdotool getwindowname $message" || fail "the message stayed"
  mv "$WORK/materi2.away" materi2.nsz
  step="openbox"
  # The borderless menu follows a drag of its picture.
  xdotool mousemove $((mx + 60)) $((my + 30)) mousedown 1
  xdotool mousemove $((mx + 90)) $((my + 50))
  sleep 0.2
  xdotool mousemove $((mx + 160)) $((my + 90))
  sleep 0.2
  xdotool mouseup 1
  sleep 0.5
  read -r nx ny _ _ <<<"$(geometry "$menu")"
  [ "$nx $ny" != "$mx $my" ] || fail "the menu did not move when its picture was dragged"
  mx=$nx
  my=$ny
  # During an unpacking the progress window is a tool window of the menu, above it.
  cp "$WORK/materi1.nsz.slow" materi1.nsz
  click_menu 184 140
  seen=""
  end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ] && ! grep -q "^pilihbahasa materi1" "$log"; do
    if p="$(window_sized "$pid" 374 48)"; then
      props="$(xprop -id "$p" WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE 2>/dev/null || true)"
      grep -q "window id # $(printf '0x%x' "$menu")" <<<"$props" ||
        fail "the progress window is not transient for the menu: $props"
      grep -q "_NET_WM_WINDOW_TYPE_UTILITY" <<<"$props" || fail "not a tool window: $props"
      seen=1
      break
    fi
    sleep 0.02
  done
  [ -n "$seen" ] || fail "the progress window was never seen"
  wait_for 60 grep -q "^pilihbahasa materi1" "$log" || fail "materi1 did not start"
  stop
  cp "$WORK/materi1.good" materi1.nsz
  ;;
esac
echo "real media ($SCREEN_CASES): all well"
