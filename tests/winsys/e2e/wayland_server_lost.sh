# Wayland: weston goes away while the loop waits; the loop stops with a non-zero code and the
# process ends through its own exit path.
# Sanitized builds: with the compositor gone, SDL's windows and their libdecor title bars
# cannot be released, and what hangs off them is reported as leaked; no leak check here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
. "$(dirname "$0")/common.sh"
start_xvfb
start_weston
start_driver --backend wayland
kill "$QUARNEL_WESTON_PID"
wait_driver
[ "$driver_status" = 0 ] || fail "driver status $driver_status"
grep -q '^loop_exiting$' "$out" || fail "loop_exiting"
grep -q -E '^exit code=[1-9][0-9]* synced=no$' "$out" || fail "a non-zero exit code"
grep -q '^done$' "$out" || fail "the driver did not finish its own exit path"
echo "wayland server lost: ok"
