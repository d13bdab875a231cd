#!/usr/bin/env bash
# A 1 MB clipboard text on Wayland (weston nested in Xvfb), pasted into the search box and
# copied back out: the whole text arrives, later keys still reach the box, and the
# program idles afterwards.
#   clipboard_large_wayland.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 LOCATE_TEXT=$4 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
. "$SRC/tests/faults/lib.sh"
begin_script

start_xvfb
start_weston
env -u DISPLAY -u WAYLAND_SOCKET -u QUARNEL_RENDERER "$QUARNEL" 2>"$WORK/stderr" &
pid=$!
wait_for_weston_window || fail "the program's window never showed in weston ($(cat "$WORK/stderr"))"

make_big_text
timeout 10 wl-copy <"$WORK/big.txt" || fail "wl-copy failed"
offered() { timeout 5 wl-paste -n 2>/dev/null | cmp -s - "$WORK/big.txt"; }
poll 100 offered || fail "wl-copy did not take the clipboard"

read -r sx sy < <("$LOCATE_TEXT" 0)
xdotool mousemove $((APP_X + sx)) $((APP_Y + sy)) click 1
xdotool key ctrl+a ctrl+v
xdotool type Z
xdotool key ctrl+a ctrl+c
copied() {
  timeout 5 wl-paste -n >"$WORK/out.txt" 2>/dev/null && cmp -s "$WORK/out.txt" "$WORK/expected.txt"
}
poll 100 copied ||
  fail "the clipboard holds $(wc -c <"$WORK/out.txt") bytes, not the $(wc -c <"$WORK/expected.txt") of the pasted text plus Z"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$WORK/stderr")"

expect_idle_cpu "after the paste"
echo "clipboard_large_wayland: ok"
