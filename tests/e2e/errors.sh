#!/usr/bin/env bash
# The real program's start-up failures and display-server choice.
#   errors.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 WM_CLOSE=$3 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
begin_script

run_env() { # run_env VAR=VALUE... ; sets STATUS, stderr in $WORK/err
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QUARNEL_RENDERER "$@" timeout 20 "$QUARNEL" 2>"$WORK/err"
  STATUS=$?
  set -e
}

# No display variables: one line, a failure status, nothing shown.
run_env
[ "$STATUS" != 0 ] && [ "$STATUS" != 124 ] || fail "no display: status $STATUS"
grep -q '^Create event loop: .*neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set\.' "$WORK/err" ||
  fail "no display: stderr '$(cat "$WORK/err")'"
[ "$(wc -l <"$WORK/err")" = 1 ] || fail "no display: more than one line"

start_xvfb
good_display=$DISPLAY

# A Wayland socket that does not exist: Wayland is chosen and fails; X11 is not tried.
run_env DISPLAY="$good_display" WAYLAND_DISPLAY=quarnel-missing-socket XDG_RUNTIME_DIR="$WORK"
[ "$STATUS" != 0 ] && [ "$STATUS" != 124 ] || fail "missing socket: status $STATUS"
grep -q '^Create event loop' "$WORK/err" || fail "missing socket: stderr '$(cat "$WORK/err")'"
[ -z "$(DISPLAY=$good_display find_window)" ] || fail "missing socket: a window appeared on X11"

# The renderer choice in capitals matches no token: stops before any back end is tried.
run_env DISPLAY="$good_display" QUARNEL_RENDERER=GPU
[ "$STATUS" != 0 ] && [ "$STATUS" != 124 ] || fail "GPU: status $STATUS"
[ "$(cat "$WORK/err")" = 'unknown backend value: "GPU"' ] || fail "GPU: stderr '$(cat "$WORK/err")'"

# WAYLAND_DISPLAY empty with a good DISPLAY: the program runs on X11 and closes cleanly.
env -u WAYLAND_SOCKET -u QUARNEL_RENDERER DISPLAY="$good_display" WAYLAND_DISPLAY= "$QUARNEL" 2>"$WORK/err" &
pid=$!
has_window() { [ -n "$(find_window)" ]; }
poll 100 has_window || { kill "$pid" 2>/dev/null; fail "empty WAYLAND_DISPLAY: no X11 window ($(cat "$WORK/err"))"; }
"$WM_CLOSE" "$(find_window)"
wait_exit "$pid" || fail "empty WAYLAND_DISPLAY: the program did not end"
[ "$EXIT_STATUS" = 0 ] || fail "empty WAYLAND_DISPLAY: status $EXIT_STATUS"
echo "errors: ok"
