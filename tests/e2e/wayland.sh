#!/usr/bin/env bash
# The same binary on Wayland (weston nested in Xvfb) with only WAYLAND_DISPLAY naming a
# display server: it starts, draws its first frame and takes typing.
#   wayland.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 LOCATE_TEXT=$4 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
begin_script

start_xvfb
start_weston
# Xvfb has no window manager: weston's output window and the root share coordinates.
weston_window=root
env -u DISPLAY -u WAYLAND_SOCKET QUARNEL_RENDERER=software "$QUARNEL" 2>"$WORK/stderr" &
pid=$!

"$RENDER_VIEW" --out "$WORK/initial.png" || fail "render_view"
background=$(convert "$WORK/initial.png" -format '%[pixel:p{1,1}]' info:)

# Where the program's window sits inside weston's output: the box of its background colour.
locate_app() {
  import -window "$weston_window" "$WORK/weston.png" 2>/dev/null || return 1
  box=$(convert "$WORK/weston.png" -fill black +opaque "$background" -fill white -opaque "$background" -trim \
        -format '%w %h %X %Y' info: 2>/dev/null) || return 1
  read -r bw bh bx by <<<"$box"
  [ "$bw" = 800 ] && [ "$bh" = 600 ]
}
poll 150 locate_app || fail "no 800x600 window of the program's background shows in weston (box: ${box:-none})"
kill -0 "$pid" || fail "the program ended: $(cat "$WORK/stderr")"
bx=${bx#+} by=${by#+}

app_shot() { convert "$WORK/weston.png" -crop "800x600+$bx+$by" +repage "$WORK/$1.png"; }
app_matches() {
  local name=$1; shift
  import -window "$weston_window" "$WORK/weston.png" 2>/dev/null && app_shot "$name" && matches_any "$WORK/$name.png" "$@"
}
poll 100 app_matches shot-initial "$WORK/initial.png" || fail "the first frame differs from the offline render"

read -r sx sy < <("$LOCATE_TEXT" 0)
xdotool mousemove $((bx + sx)) $((by + sy)) click 1
xdotool type --delay 30 abc
reference typed --click "$sx,$sy" --type abc --pointer "$sx,$sy"
poll 100 app_matches shot-typed "$WORK/typed-on.png" "$WORK/typed-off.png" || fail "typing abc does not show 0abc"
kill -0 "$pid" || fail "the program ended"
echo "wayland: ok"
