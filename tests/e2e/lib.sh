# Shared steps of the end-to-end scripts. Source after scripts/lib/display.sh.
# Needs: QUARNEL (the program), RENDER_VIEW, WM_CLOSE, LOCATE_TEXT; WORK (begin_script makes it).

fail() { echo "FAIL: $*" >&2; exit 1; }

# A scratch folder WORK and the script's one exit trap: it ends the program ($pid) and the
# helper processes whose ids the named variables hold, stops the display servers and
# removes WORK.   begin_script [VARIABLE...]
begin_script() {
  WORK=$(mktemp -d)
  _quarnel_trapped=1 # display.sh: this trap stops the servers
  pid=
  _script_helpers=("$@")
  local v
  for v in "$@"; do printf -v "$v" ''; done
  trap _end_script EXIT
}
_end_script() {
  [ -n "${pid:-}" ] && { kill "$pid" 2>/dev/null || true; }
  local v
  for v in "${_script_helpers[@]}"; do [ -n "${!v:-}" ] && { kill -KILL "${!v}" 2>/dev/null || true; }; done
  stop_display_servers
  rm -rf "$WORK"
}

# Polls until a command succeeds, up to $1 tenths of a second.
poll() {
  local tenths=$1 i; shift
  for i in $(seq 1 "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The id of the program's top-level window, found by its title.
find_window() { xdotool search --name '^Quarnel - ' 2>/dev/null | head -n1 || true; }

# The number of pixels that differ by more than 10% between two pictures of equal size.
pixel_difference() { compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# Whether the window's picture matches one of the reference pictures (a few pixels of
# slack for antialiasing differences).
matches_any() {
  local shot=$1; shift
  local ref n
  for ref in "$@"; do
    n=$(pixel_difference "$shot" "$ref")
    case $n in ''|*[!0-9]*) continue ;; esac
    [ "$n" -le "${MAX_DIFFERENT_PIXELS:-400}" ] && return 0
  done
  return 1
}

# Polls until a screenshot of window $1 matches one of the references; keeps the last shot.
wait_for_picture() {
  local window=$1 name=$2; shift 2
  local i
  for i in $(seq 1 100); do
    import -window "$window" "$WORK/$name.png" 2>/dev/null && matches_any "$WORK/$name.png" "$@" && return 0
    sleep 0.1
  done
  local ref
  for ref in "$@"; do echo "  $name vs $(basename "$ref"): $(pixel_difference "$WORK/$name.png" "$ref") pixels differ" >&2; done
  return 1
}

# The reference picture of a state, rendered offline; caret in both phases where it shows.
reference() {
  local name=$1; shift
  "$RENDER_VIEW" --out "$WORK/$name-on.png" "$@" --caret visible || fail "render_view $*"
  "$RENDER_VIEW" --out "$WORK/$name-off.png" "$@" --caret hidden || fail "render_view $*"
}

# Waits for process $1 to end (up to 10 s); sets EXIT_STATUS.
wait_exit() {
  local pid=$1 i
  for i in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; EXIT_STATUS=$?; return 0; fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  return 1
}
