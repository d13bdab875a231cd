#!/usr/bin/env bash
# Idle: with the window shown and unfocused nothing changes, so the process sleeps. With the
# search box focused the caret blinks, and each toggle wakes the process once: two a second.
# Counts the voluntary context switches (each wake-up of a sleeping process is one).
#   idle.sh QUARNEL RENDER_VIEW WM_CLOSE LOCATE_TEXT SOURCE_DIR
set -euo pipefail
QUARNEL=$1 RENDER_VIEW=$2 WM_CLOSE=$3 LOCATE_TEXT=$4 SRC=$5
. "$SRC/scripts/lib/display.sh"
. "$SRC/tests/e2e/lib.sh"
begin_script

start_xvfb
env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET QUARNEL_RENDERER=software "$QUARNEL" 2>"$WORK/stderr" &
pid=$!
has_window() { [ -n "$(find_window)" ]; }
poll 100 has_window || fail "no window"
win=$(find_window)
"$RENDER_VIEW" --out "$WORK/initial.png"
wait_for_picture "$win" shot "$WORK/initial.png" || fail "no first frame"

switches() { # voluntary context switches of all the process's threads
  local total=0 n t
  for t in /proc/"$pid"/task/*/status; do
    n=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t")
    total=$((total + n))
  done
  echo "$total"
}
before=$(switches)
sleep 2 # the measuring window, not a wait for a condition
after=$(switches)
woke=$((after - before))
echo "idle: $woke voluntary context switches in 2 s"
[ "$woke" -le 10 ] || fail "the idle process woke $woke times in 2 s"

# Focus the search box; once a caret phase shows, every toggle (500 ms) is one wake-up: six
# in 3 s, where a second wake-up per toggle would make twelve. The window is timed, since
# reading the counters takes a while on a loaded machine; a loaded machine also adds a few
# stray wake-ups, so the bound sits between one and two per toggle.
read -r sx sy < <("$LOCATE_TEXT" 0)
xdotool mousemove --window "$win" "$sx" "$sy" click 1
reference focused --click "$sx,$sy" --pointer "$sx,$sy"
wait_for_picture "$win" shot-focused "$WORK/focused-on.png" "$WORK/focused-off.png" || fail "the search box shows no caret"
t0=$(date +%s%N)
before=$(switches)
sleep 3 # the measuring window
after=$(switches)
t1=$(date +%s%N)
woke=$((after - before))
toggles=$(( (t1 - t0) / 500000000 ))
echo "caret: $woke voluntary context switches in $(( (t1 - t0) / 1000000 )) ms ($toggles toggles)"
[ "$woke" -ge $((toggles - 2)) ] || fail "the caret woke the process only $woke times: is it blinking?"
[ "$woke" -le $((toggles * 3 / 2 + 2)) ] || fail "the blinking caret woke the process $woke times for $toggles toggles"
"$WM_CLOSE" "$win"
wait_exit "$pid" || fail "did not end"
pid=
echo "idle: ok"
