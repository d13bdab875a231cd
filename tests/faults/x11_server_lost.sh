#!/usr/bin/env bash
# The X server dies under the running program: its event loop stops on the failed wait,
# and the process still ends by itself with status 0, neither hanging nor killed inside Xlib.
#   x11_server_lost.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
. "$SRC/tests/faults/lib.sh"
begin_script

# The GPU renderer's text antialiasing differs a little from the offline render; this
# only needs to know that the first frame is up.
export MAX_DIFFERENT_PIXELS=3000
has_window() { [ -n "$(find_window)" ]; }

for renderer in gpu software; do
  start_xvfb
  env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET QUARNEL_RENDERER=$renderer "$QUARNEL" 2>"$WORK/stderr" &
  pid=$!
  poll 100 has_window || fail "$renderer: no window appeared ($(cat "$WORK/stderr"))"
  [ -f "$WORK/initial.png" ] || "$RENDER_VIEW" --out "$WORK/initial.png" || fail "render_view"
  wait_for_picture "$(find_window)" shot-initial "$WORK/initial.png" || fail "$renderer: the first frame did not show"

  expect_clean_end_after_loss "$QUARNEL_XVFB_PID" "its X server" "$renderer"
  stop_display_servers
done
echo "x11_server_lost: ok"
