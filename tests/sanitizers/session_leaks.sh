#!/usr/bin/env bash
# The leak check of a whole session of the sanitized program on X11: start, type into the
# search box, switch tabs and back, close through WM_DELETE_WINDOW. Any leak report (or
# other sanitizer report) on standard error, or a failure status, fails it.
#   session_leaks.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR RENDERER [GPU_API]
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 WM_CLOSE=$3 LOCATE_TEXT=$4 SRC=$5 RENDERER=$6 GPU_API=${7:-}
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
begin_script

# A program without the runtime would pass without any check having run.
case $(ldd "$QUARNEL") in *libasan.so*) ;; *) fail "$QUARNEL is not built with AddressSanitizer" ;; esac
# Whatever the caller set, the leak check runs at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"

start_xvfb
unset WAYLAND_DISPLAY WAYLAND_SOCKET QUARNEL_GPU_API
[ -n "$GPU_API" ] && export QUARNEL_GPU_API=$GPU_API
QUARNEL_RENDERER=$RENDERER "$QUARNEL" 2>"$WORK/stderr" &
pid=$!

has_window() { [ -n "$(find_window)" ]; }
poll 300 has_window || fail "no window appeared (stderr: $(cat "$WORK/stderr"))"
win=$(find_window)

# Each step is waited for on screen, so that the close comes after the work it follows. The
# references are the software rasteriser's: the software window must match one; a GPU
# window, whose text edges differ from them by more than one step changes, must come nearer
# to the step's references than to the previous step's.
nearest() { # nearest SHOT REF... -> the smallest difference
  local best=999999999 ref n
  for ref in "${@:2}"; do
    n=$(pixel_difference "$1" "$ref")
    case $n in ''|*[!0-9]*) continue ;; esac
    [ "$n" -lt "$best" ] && best=$n
  done
  echo "$best"
}
shows_step() { # shows_step NAME "NEW REFS" "PREVIOUS REFS"
  import -window "$win" "$WORK/$1.png" 2>/dev/null || return 1
  # shellcheck disable=SC2086
  if [ "$RENDERER" = software ]; then
    matches_any "$WORK/$1.png" $2
  elif [ -z "$3" ]; then
    [ "$(nearest "$WORK/$1.png" $2)" -le 5000 ]
  else
    [ $(( $(nearest "$WORK/$1.png" $3) - $(nearest "$WORK/$1.png" $2) )) -ge 300 ]
  fi
}
step() { poll 150 shows_step "$@" || fail "$1: the window never showed this step"; }

"$RENDER_VIEW" --out "$WORK/initial.png" || fail "render_view"
step initial "$WORK/initial.png" ""
read -r sx sy < <("$LOCATE_TEXT" 0)
# Well right of the "0", so that the caret goes after it whatever the click's rounding.
sx=$((sx + 100))
read -r tx ty < <("$LOCATE_TEXT" Settings)
read -r cx cy < <("$LOCATE_TEXT" Content)

xdotool mousemove --window "$win" "$sx" "$sy" click 1
xdotool type --delay 30 abcdef
reference typed --click "$sx,$sy" --type abcdef --pointer "$sx,$sy"
step typed "$WORK/typed-on.png $WORK/typed-off.png" "$WORK/initial.png"

xdotool mousemove --window "$win" "$tx" "$ty" click 1
reference settings --click "$sx,$sy" --type abcdef --click "$tx,$ty" --pointer "$tx,$ty"
step settings "$WORK/settings-on.png $WORK/settings-off.png" "$WORK/typed-on.png $WORK/typed-off.png"

xdotool mousemove --window "$win" "$cx" "$cy" click 1
reference content --click "$sx,$sy" --type abcdef --click "$tx,$ty" --click "$cx,$cy" --pointer "$cx,$cy"
step content "$WORK/content-on.png $WORK/content-off.png" "$WORK/settings-on.png $WORK/settings-off.png"

"$WM_CLOSE" "$win" || fail "could not send WM_DELETE_WINDOW"
# The leak check runs after the window closed; allow for a slow one.
wait_exit "$pid" || { pid=; fail "the program did not end after the close request"; }
pid=
if grep -q 'LeakSanitizer' "$WORK/stderr"; then
  cat "$WORK/stderr" >&2
  fail "leaks at the end of the session"
fi
[ ! -s "$WORK/stderr" ] || fail "standard error: $(cat "$WORK/stderr")"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "session_leaks $RENDERER${GPU_API:+ $GPU_API}: ok"
