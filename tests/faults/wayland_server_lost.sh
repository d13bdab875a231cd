#!/usr/bin/env bash
# The Wayland compositor dies under the running program (only WAYLAND_DISPLAY names a
# server): the event loop stops on the failed wait and the process ends with status 0.
#   wayland_server_lost.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR [RENDERER...]
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 SRC=$5
shift 5
renderers=("${@:-gpu software}")
# Sanitized builds: with the compositor gone, SDL's windows and their libdecor title bars
# cannot be released, and what hangs off them is reported as leaked; no leak check here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
. "$SRC/tests/faults/lib.sh"
begin_script

for renderer in ${renderers[@]}; do
  start_xvfb
  start_weston
  env -u DISPLAY -u WAYLAND_SOCKET QUARNEL_RENDERER=$renderer "$QUARNEL" 2>"$WORK/stderr" &
  pid=$!
  wait_for_weston_window || fail "$renderer: the program's window never showed in weston ($(cat "$WORK/stderr"))"
  kill -0 "$pid" 2>/dev/null || fail "$renderer: the program ended early: $(cat "$WORK/stderr")"

  expect_clean_end_after_loss "$QUARNEL_WESTON_PID" "the compositor" "$renderer"
  stop_display_servers
done
echo "wayland_server_lost: ok"
