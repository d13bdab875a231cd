# X11: the server goes away while the loop waits; the loop stops with a non-zero code and
# the process ends through its own exit path, not inside Xlib.
. "$(dirname "$0")/common.sh"
for mode in wait wait-until; do
  start_xvfb
  extra=()
  [ "$mode" = wait-until ] && extra=(--wait-until 200)
  start_driver "${extra[@]}"
  kill "$QUARNEL_XVFB_PID"
  wait_driver
  [ "$driver_status" = 0 ] || fail "$mode: driver status $driver_status"
  grep -q '^loop_exiting$' "$out" || fail "$mode: loop_exiting"
  grep -q -E '^exit code=[1-9][0-9]* synced=no$' "$out" || fail "$mode: a non-zero exit code"
  grep -q '^done$' "$out" || fail "$mode: the driver did not finish its own exit path"
  stop_display_servers
done
echo "x11 server lost: ok"
