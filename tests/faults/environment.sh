#!/usr/bin/env bash
# Malformed values of the renderer, graphics-interface, power-preference and display
# variables: the exact message and status of each failure (and no window ever shown), and
# the values that must still give a running program.
#   environment.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 WM_CLOSE=$3 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
begin_script watcher

start_xvfb
good_display=$DISPLAY
no_display="neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set."
clean_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QUARNEL_RENDERER -u QUARNEL_GPU_API -u QUARNEL_GPU_POWER)

# Every map of a top-level window, as the root sees it. A property change on the root
# marks a point in that stream, so the log is known to be complete up to it.
xev -root -event substructure -event property >"$WORK/maps.log" 2>/dev/null &
watcher=$!
mark() {
  local before
  before=$(grep -c '_QUARNEL_FAULTS_MARK' "$WORK/maps.log" || true)
  marked() {
    xprop -root -f _QUARNEL_FAULTS_MARK 32c -set _QUARNEL_FAULTS_MARK "$RANDOM"
    [ "$(grep -c '_QUARNEL_FAULTS_MARK' "$WORK/maps.log" || true)" -gt "$before" ]
  }
  poll 100 marked || fail "the root's events do not reach xev"
}
mark

# fails STATUS STDERR-PATTERN VAR=VALUE...: the program stops at once with that status and
# exactly that standard error (a shell glob), and maps no window.
fails() {
  local want_status=$1 want_err=$2; shift 2
  local status
  set +e
  "${clean_env[@]}" "$@" timeout 20 "$QUARNEL" 2>"$WORK/err"
  status=$?
  set -e
  local what
  what=$(printf "%q " "$@")
  [ "$status" = "$want_status" ] || fail "$what: status $status, want $want_status (stderr '$(cat "$WORK/err")')"
  # shellcheck disable=SC2053
  [[ $(cat "$WORK/err") == $want_err ]] || fail "$what: stderr '$(cat "$WORK/err")', want '$want_err'"
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "$what: more than one line on standard error"
  mark
  ! grep -q MapNotify "$WORK/maps.log" || fail "$what: a window was shown"
}

fails 2 'unknown backend value: ""' DISPLAY="$good_display" QUARNEL_RENDERER=
fails 2 'unknown backend value: ""' DISPLAY="$good_display" QUARNEL_RENDERER=software,
fails 2 'unknown backend value: "Software"' DISPLAY="$good_display" QUARNEL_RENDERER="gpu, Software"
fails 1 'Error: GraphicsCreationFailed(GraphicsAdapterNotFound)' \
  DISPLAY="$good_display" QUARNEL_RENDERER=gpu,gpu QUARNEL_GPU_API=metal
fails 2 "Create event loop: *$no_display*" WAYLAND_DISPLAY=$'\xff'
# A socket inherited by number that is no socket: Wayland was chosen, so X11 is not tried.
fails 2 'Create event loop: *' DISPLAY="$good_display" WAYLAND_SOCKET=garbage XDG_RUNTIME_DIR="$WORK"
fails 2 'Create event loop: *' DISPLAY="$good_display" WAYLAND_SOCKET=99 XDG_RUNTIME_DIR="$WORK"

# runs VAR=VALUE...: the window shows, and a close request ends the program with status 0
# and no error message.
runs() {
  local what
  what=$(printf "%q " "$@")
  "${clean_env[@]}" DISPLAY="$good_display" "$@" "$QUARNEL" 2>"$WORK/err" &
  pid=$!
  shown() { [ -n "$(xdotool search --onlyvisible --name '^Quarnel - ' 2>/dev/null | head -n1)" ]; }
  poll 150 shown || fail "$what: no window showed (stderr '$(cat "$WORK/err")')"
  "$WM_CLOSE" "$(find_window)" || fail "$what: could not send WM_DELETE_WINDOW"
  wait_exit "$pid" || { pid=; fail "$what: the program did not end after the close request"; }
  pid=
  [ "$EXIT_STATUS" = 0 ] || fail "$what: status $EXIT_STATUS (stderr '$(cat "$WORK/err")')"
  ! grep -q -e '^Error: ' -e 'unknown backend value' -e '^Create event loop' "$WORK/err" ||
    fail "$what: stderr '$(cat "$WORK/err")'"
}

runs QUARNEL_RENDERER=" software , gpu "
runs QUARNEL_RENDERER=gpu QUARNEL_GPU_API=Vulkan
runs QUARNEL_GPU_POWER=medium
runs QUARNEL_RENDERER=$'\xff'
# The watcher does see maps: the checks for "no window shown" above mean something.
mark
grep -q MapNotify "$WORK/maps.log" || fail "the map watcher saw none of the windows that showed"
echo "environment: ok"
