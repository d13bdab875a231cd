#!/usr/bin/env bash
# The real program on X11 under Xvfb: its window and title, the first frame, typing into
# the search box, switching tabs, and a window manager's close request.
#   x11.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 WM_CLOSE=$3 LOCATE_TEXT=$4 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
begin_script

start_xvfb
unset WAYLAND_DISPLAY WAYLAND_SOCKET QUARNEL_RENDERER
# The offline references come from the software rasteriser, so the window draws in software
# here; the GPU back ends are held to it within a tolerance by the gpu tests.
QUARNEL_RENDERER=software "$QUARNEL" 2>"$WORK/stderr" &
pid=$!

has_window() { [ -n "$(find_window)" ]; }
poll 100 has_window || fail "no window titled 'Quarnel - ...' appeared"
win=$(find_window)
title=$(xdotool getwindowname "$win")
[[ $title =~ ^Quarnel\ -\ [0-9a-f]{7}$ ]] || fail "title is '$title'"
info=$(xwininfo -id "$win")
width=$(awk '/Width:/ {print $2}' <<<"$info")
height=$(awk '/Height:/ {print $2}' <<<"$info")
[ "$width" = 800 ] && [ "$height" = 600 ] || fail "window is ${width}x${height}"

"$RENDER_VIEW" --out "$WORK/initial.png" || fail "render_view"
wait_for_picture "$win" shot-initial "$WORK/initial.png" || fail "the first frame differs from the offline render"

read -r sx sy < <("$LOCATE_TEXT" 0)
read -r tx ty < <("$LOCATE_TEXT" Settings)
read -r cx cy < <("$LOCATE_TEXT" Content)

xdotool mousemove --window "$win" "$sx" "$sy" click 1
xdotool type --delay 30 abc
reference typed --click "$sx,$sy" --type abc --pointer "$sx,$sy"
wait_for_picture "$win" shot-typed "$WORK/typed-on.png" "$WORK/typed-off.png" || fail "typing abc does not show 0abc"

xdotool mousemove --window "$win" "$tx" "$ty" click 1
reference settings --click "$sx,$sy" --type abc --click "$tx,$ty" --pointer "$tx,$ty"
wait_for_picture "$win" shot-settings "$WORK/settings-on.png" "$WORK/settings-off.png" || fail "Settings tab"

xdotool mousemove --window "$win" "$cx" "$cy" click 1
reference content --click "$sx,$sy" --type abc --click "$tx,$ty" --click "$cx,$cy" --pointer "$cx,$cy"
wait_for_picture "$win" shot-content "$WORK/content-on.png" "$WORK/content-off.png" || fail "back on Content"

"$WM_CLOSE" "$win" || fail "could not send WM_DELETE_WINDOW"
wait_exit "$pid" || fail "the program did not end after the close request"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
[ ! -s "$WORK/stderr" ] || fail "standard error: $(cat "$WORK/stderr")"
echo "x11: ok"
