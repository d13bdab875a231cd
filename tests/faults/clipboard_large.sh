#!/usr/bin/env bash
# A 1 MB clipboard text on X11, pasted into the search box and copied back out: the whole
# text arrives, the window keeps taking keys, the program idles afterwards, and another
# program reads back exactly what the box holds. An owner that never answers does not
# freeze the window.
#   clipboard_large.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 WM_CLOSE=$3 LOCATE_TEXT=$4 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
. "$SRC/tests/faults/lib.sh"
begin_script owner

# The GPU renderer's text antialiasing differs a little from the offline render; this
# only needs to know that the first frame is up.
export MAX_DIFFERENT_PIXELS=3000
start_xvfb
unset WAYLAND_DISPLAY WAYLAND_SOCKET QUARNEL_RENDERER
"$QUARNEL" 2>"$WORK/stderr" &
pid=$!
has_window() { [ -n "$(find_window)" ]; }
poll 100 has_window || fail "no window appeared ($(cat "$WORK/stderr"))"
win=$(find_window)
"$RENDER_VIEW" --out "$WORK/initial.png" || fail "render_view"
wait_for_picture "$win" shot-initial "$WORK/initial.png" || fail "the first frame did not show"

# 1 MB of mixed UTF-8 (1, 2, 3 and 4 byte characters), one line, served by another program.
make_big_text
xclip -quiet -selection clipboard -i "$WORK/big.txt" >/dev/null 2>&1 &
owner=$!
offered() { timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -q UTF8_STRING; }
poll 100 offered || fail "xclip did not take the clipboard"

# Replace the box's text with the paste, then type after it.
read -r sx sy < <("$LOCATE_TEXT" 0)
xdotool mousemove --window "$win" "$sx" "$sy" click 1
xdotool key ctrl+a ctrl+v
xdotool type Z

# Copy the whole box out; xclip gives up the clipboard once the program takes it.
xdotool key ctrl+a ctrl+c
copied() {
  timeout 5 xclip -o -selection clipboard >"$WORK/out.txt" 2>/dev/null && cmp -s "$WORK/out.txt" "$WORK/expected.txt"
}
poll 300 copied ||
  fail "the clipboard holds $(wc -c <"$WORK/out.txt") bytes, not the $(wc -c <"$WORK/expected.txt") of the pasted text plus Z"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$WORK/stderr")"

expect_idle_cpu "after the paste"

# An owner that never answers (stopped): the paste gives up, and the keys after it still
# reach the box.
xclip -quiet -selection clipboard -i <<<"never delivered" >/dev/null 2>&1 &
owner=$!
offered_by_xclip() { [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = "never delivered" ]; }
poll 100 offered_by_xclip || fail "xclip did not take the clipboard back"
kill -STOP "$owner"
xdotool key ctrl+a ctrl+v
xdotool type Y
xdotool key ctrl+a ctrl+c
holds_y() { [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = Y ]; }
poll 30 holds_y || fail "after a paste from a stalled owner the box does not hold Y: '$(timeout 5 xclip -o -selection clipboard | head -c 80)'"
kill -KILL "$owner"; wait "$owner" 2>/dev/null || true; owner=

# Still answering: a window manager's close request ends it cleanly.
"$WM_CLOSE" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_exit "$pid" || { pid=; fail "the program did not end after the close request"; }
pid=
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "clipboard_large: ok"
