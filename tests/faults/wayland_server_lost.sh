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
WORK=$(mktemp -d)
_quarnel_trapped=1
pid=
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; }; stop_display_servers; rm -rf "$WORK"' EXIT

for renderer in ${renderers[@]}; do
  start_xvfb
  start_weston
  env -u DISPLAY -u WAYLAND_SOCKET QUARNEL_RENDERER=$renderer "$QUARNEL" 2>"$WORK/stderr" &
  pid=$!
  wait_for_weston_window || fail "$renderer: the program's window never showed in weston ($(cat "$WORK/stderr"))"
  kill -0 "$pid" 2>/dev/null || fail "$renderer: the program ended early: $(cat "$WORK/stderr")"

  kill -9 "$QUARNEL_WESTON_PID"
  wait "$QUARNEL_WESTON_PID" 2>/dev/null || true
  wait_exit "$pid" || { pid=; fail "$renderer: the program still runs 10 s after the compositor died"; }
  pid=
  [ "$EXIT_STATUS" = 0 ] || fail "$renderer: exit status $EXIT_STATUS after the compositor died (stderr: $(cat "$WORK/stderr"))"
  echo "$renderer: standard error after the loss: $(cat "$WORK/stderr")"
  stop_display_servers
done
echo "wayland_server_lost: ok"
