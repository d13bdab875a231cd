# Display servers for tests and for running the program without a desktop.
# Source this file; every server started here is stopped by stop_display_servers
# (installed as an EXIT trap by the first start).
#   start_xvfb [WxHxD]     -> exports DISPLAY
#   start_weston           -> needs DISPLAY; exports WAYLAND_DISPLAY and XDG_RUNTIME_DIR
_quarnel_pids=()

stop_display_servers() {
  local p
  for p in "${_quarnel_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${_quarnel_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  _quarnel_pids=()
  if [ -n "${_quarnel_runtime:-}" ]; then rm -rf "$_quarnel_runtime"; _quarnel_runtime=; fi
}

_quarnel_trap() {
  if [ -z "${_quarnel_trapped:-}" ]; then trap stop_display_servers EXIT; _quarnel_trapped=1; fi
}

# Starts Xvfb on a display number it picks itself (-displayfd: no race with other
# servers starting at the same time) and waits until it answers.
start_xvfb() {
  local screen=${1:-1280x1024x24}
  _quarnel_trap
  local out pid n i
  out=$(mktemp /tmp/quarnel-xvfb.XXXXXX)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$out" >/dev/null 2>&1 &
  pid=$!
  for i in $(seq 1 200); do
    n=$(tr -dc '0-9' <"$out")
    if [ -n "$n" ] && [ "$(wc -l <"$out")" -ge 1 ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      rm -f "$out"
      _quarnel_pids+=("$pid"); export DISPLAY=":$n"; export QUARNEL_XVFB_PID=$pid; return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$out"
  kill "$pid" 2>/dev/null || true
  echo "start_xvfb: no X server could be started" >&2
  return 1
}

# Starts weston nested in the X server of $DISPLAY (its X11 back end has a seat; the
# headless back end does not) and waits for its socket.
start_weston() {
  _quarnel_trap
  [ -n "${DISPLAY:-}" ] || { echo "start_weston: DISPLAY is not set" >&2; return 1; }
  if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
    _quarnel_runtime=$(mktemp -d /tmp/quarnel-runtime.XXXXXX)
    chmod 700 "$_quarnel_runtime"
    export XDG_RUNTIME_DIR=$_quarnel_runtime
  fi
  local sock="quarnel-wl-$$-$RANDOM"
  weston --backend=x11-backend.so --socket="$sock" --width=1024 --height=768 \
    --idle-time=0 --no-config >"${XDG_RUNTIME_DIR}/$sock.log" 2>&1 &
  local pid=$! i
  for i in $(seq 1 200); do
    # Ready once its shell client runs: a client that comes earlier may never be mapped.
    if [ -S "$XDG_RUNTIME_DIR/$sock" ] && grep -q "launching '.*weston-desktop-shell'" "${XDG_RUNTIME_DIR}/$sock.log"; then
      _quarnel_pids+=("$pid"); export WAYLAND_DISPLAY=$sock; export QUARNEL_WESTON_PID=$pid
      sleep 0.5
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "start_weston: weston did not start:" >&2
  cat "${XDG_RUNTIME_DIR}/$sock.log" >&2 || true
  kill "$pid" 2>/dev/null || true
  return 1
}
