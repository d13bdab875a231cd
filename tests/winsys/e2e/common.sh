# Shared by the window-system layer's end-to-end tests.
#   $1 driver program, $2 close-request helper, $3 source tree
set -euo pipefail
driver=$1
close_request=$2
. "$3/scripts/lib/display.sh"
work=$(mktemp -d /tmp/winsys-e2e.XXXXXX)
out=$work/out.txt
driver_pid=
cleanup_work() {
  if [ -n "$driver_pid" ]; then kill "$driver_pid" 2>/dev/null || true; fi
  stop_display_servers
  rm -rf "$work"
}
trap cleanup_work EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- driver output:" >&2
  cat "$out" >&2 || true
  exit 1
}

start_driver() {
  "$driver" "$@" >"$out" 2>"$work/err.txt" &
  driver_pid=$!
  wait_for '^about_to_wait' 1
}

# wait_for REGEX [COUNT]: until the output has COUNT lines matching (generous bound, polled).
wait_for() {
  local want=${2:-1} i
  for i in $(seq 1 200); do
    [ "$(grep -c -E -- "$1" "$out" || true)" -ge "$want" ] && return 0
    kill -0 "$driver_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ "$(grep -c -E -- "$1" "$out" || true)" -ge "$want" ] || fail "no line matching '$1' (x$want)"
}

# Waits for the driver to end; sets driver_status.
wait_driver() {
  local i
  for i in $(seq 1 200); do kill -0 "$driver_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$driver_pid" 2>/dev/null; then
    if command -v gdb >/dev/null; then gdb -p "$driver_pid" -batch -ex "thread apply all bt" 2>&1 | grep '^#' >&2 || true; fi
    fail "the driver did not end"
  fi
  driver_status=0
  wait "$driver_pid" || driver_status=$?
  driver_pid=
}

# The wake-ups' structure: each starts with new_events, the first has resumed right after,
# none has more than one redraw per window, about_to_wait ends each, loop_exiting follows the last.
check_wakeups() {
  awk '
    /^new_events/ { if (open) { print "wake-up " n " has no about_to_wait"; bad=1 } n++; open=1; redraws=0; first_event=1; next }
    /^resumed/ { if (n != 1 || !first_event) { print "resumed outside the first wake-up start"; bad=1 } first_event=0; next }
    /^window=[0-9]+ redraw/ { redraws++; if (redraws > 1) { print "wake-up " n " has " redraws " redraws"; bad=1 } first_event=0; next }
    /^about_to_wait/ { if (!open) { print "about_to_wait outside a wake-up"; bad=1 } open=0; next }
    /^loop_exiting/ { if (open) { print "loop_exiting inside a wake-up"; bad=1 } exiting=1; next }
    /^(window=|user )/ { if (!open) { print "event outside a wake-up: " $0; bad=1 } first_event=0; next }
    END { if (n < 1) { print "no wake-up"; bad=1 } exit bad }
  ' "$out" || fail "wake-up structure"
  if [ "$(grep -n -m1 '^new_events' "$out" | cut -d: -f2-)" != "new_events cause=init" ]; then fail "first notice is not the start"; fi
  [ "$(grep -A1 -m1 '^new_events' "$out" | tail -1)" = "resumed" ] || fail "resumed does not follow the start notice"
  [ "$(grep -c '^resumed' "$out")" = 1 ] || fail "more than one resumed"
}

# The line index (1-based) of the first line matching REGEX.
line_of() { grep -n -m1 -E -- "$1" "$out" | cut -d: -f1; }

x11_window_id() {
  local id i
  for i in $(seq 1 100); do
    id=$(xwininfo -root -tree 2>/dev/null | grep '"winsys driver"' | awk '{print $1}' | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  fail "driver window not found"
}

voluntary_switches() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }
