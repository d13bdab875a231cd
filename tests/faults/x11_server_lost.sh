#!/usr/bin/env bash
# The X server dies under the running program: its event loop stops on the failed wait,
# and the process still ends by itself with status 0, neither hanging nor killed inside Xlib.
#   x11_server_lost.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
WORK=$(mktemp -d)
_quarnel_trapped=1
pid=
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; }; stop_display_servers; rm -rf "$WORK"' EXIT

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

  kill -9 "$QUARNEL_XVFB_PID"
  wait "$QUARNEL_XVFB_PID" 2>/dev/null || true
  wait_exit "$pid" || { pid=; fail "$renderer: the program still runs 10 s after its X server died"; }
  pid=
  [ "$EXIT_STATUS" = 0 ] || fail "$renderer: exit status $EXIT_STATUS after the X server died (stderr: $(cat "$WORK/stderr"))"
  echo "$renderer: standard error after the loss: $(cat "$WORK/stderr")"
  stop_display_servers
done
echo "x11_server_lost: ok"
