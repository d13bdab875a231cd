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
WORK=$(mktemp -d)
_quarnel_trapped=1
pid=
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; }; stop_display_servers; rm -rf "$WORK"' EXIT

start_xvfb
start_weston
env -u DISPLAY -u WAYLAND_SOCKET -u QUARNEL_RENDERER "$QUARNEL" 2>"$WORK/stderr" &
pid=$!
wait_for_weston_window || fail "the program's window never showed in weston ($(cat "$WORK/stderr"))"

# 1 MB of mixed UTF-8 (1, 2, 3 and 4 byte characters) on one line.
yes 'aé€😀' | head -n 104858 | tr -d '\n' >"$WORK/big.txt" || true # yes ends on SIGPIPE
[ "$(wc -c <"$WORK/big.txt")" -ge 1048576 ] || fail "test text too short"
{ cat "$WORK/big.txt"; printf Z; } >"$WORK/expected.txt"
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

cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(cpu_ticks); sleep 3; after=$(cpu_ticks)
hz=$(getconf CLK_TCK)
used=$((after - before))
echo "CPU while idle after the paste: $used ticks in 3 s at $hz/s"
[ "$used" -le $((hz * 3 / 2)) ] || fail "the program used $used CPU ticks in 3 s (${hz}/s) while idle"
echo "clipboard_large_wayland: ok"
