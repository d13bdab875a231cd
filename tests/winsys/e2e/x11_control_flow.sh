# X11: wait-until wakes at its time, an earlier event cuts it short carrying the time, and an
# idle plain wait does not wake.
. "$(dirname "$0")/common.sh"
start_xvfb

start_driver --wait-until 150 --exit-after 30
wait_for '^new_events cause=resume_time_reached' 3
# Each time reached is at or after its requested time, and is the one asked for just before.
awk '
  /^control_flow wait_until=/ { split($2, a, "="); asked=a[2] }
  /^new_events cause=resume_time_reached/ {
    split($3, r, "="); split($4, t, "=");
    if (r[2] != asked) { print "requested " r[2] " but " asked " was asked"; bad=1 }
    if (t[2] + 0 < r[2] + 0) { print "woke at " t[2] " before " r[2]; bad=1 }
  }
  END { exit bad }' "$out" || fail "wait until"
kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true; driver_pid=

start_driver --wait-until 20000 --exit-after 30
wid=$(x11_window_id)
wait_for '^control_flow wait_until='
before=$(grep -c '^new_events' "$out")
xdotool mousemove --window "$wid" 5 6
wait_for '^window=[0-9]+ cursor_moved x=5 y=6$'
line=$(grep '^new_events' "$out" | sed -n "$((before + 1))p")
asked=$(grep '^control_flow wait_until=' "$out" | sed -n "${before}p" | cut -d= -f2)
[ "$line" = "new_events cause=wait_cancelled requested=$asked" ] || fail "cut short: got '$line', asked $asked"
kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true; driver_pid=

# Idle under a plain wait: over 2 s the process barely switches (a spinning or polling loop
# would switch hundreds of times).
start_driver --exit-after 30
sleep 0.3
a=$(voluntary_switches "$driver_pid")
sleep 2
b=$(voluntary_switches "$driver_pid")
wakeups=$(grep -c '^new_events' "$out")
[ $((b - a)) -le 10 ] || fail "idle wait switched $((b - a)) times in 2 s"
[ "$wakeups" -le 3 ] || fail "idle wait woke $wakeups times"
echo "x11 control flow: ok ($((b - a)) switches idle)"
