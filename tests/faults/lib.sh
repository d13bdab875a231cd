# shellcheck shell=bash
# Steps shared by the fault scripts. Source after tests/e2e/lib.sh; needs RENDER_VIEW, WORK.

# Polls (up to 15 s) until the program's window shows in weston's output: an 800x600 box
# of the first frame's background colour. Xvfb has no window manager, so weston's window
# lies at the root's origin. Sets APP_X and APP_Y, the box's top-left corner on the root.
wait_for_weston_window() {
  [ -f "$WORK/initial.png" ] || "$RENDER_VIEW" --out "$WORK/initial.png" || fail "render_view"
  local background
  background=$(convert "$WORK/initial.png" -format '%[pixel:p{1,1}]' info:)
  app_box() {
    import -window root "$WORK/weston.png" 2>/dev/null || return 1
    local box w h
    box=$(convert "$WORK/weston.png" -fill black +opaque "$background" -fill white -opaque "$background" -trim \
          -format '%w %h %X %Y' info: 2>/dev/null) || return 1
    read -r w h APP_X APP_Y <<<"$box"
    APP_X=${APP_X#+} APP_Y=${APP_Y#+}
    [ "$w" = 800 ] && [ "$h" = 600 ]
  }
  poll 150 app_box
}

# WORK/big.txt: 1 MB of mixed UTF-8 (1, 2, 3 and 4 byte characters) on one line;
# WORK/expected.txt: that text with a Z typed after it.
make_big_text() {
  yes 'aé€😀' | head -n 104858 | tr -d '\n' >"$WORK/big.txt" || true # yes ends on SIGPIPE
  [ "$(wc -c <"$WORK/big.txt")" -ge 1048576 ] || fail "test text too short"
  { cat "$WORK/big.txt"; printf Z; } >"$WORK/expected.txt"
}

# Over 3 s the program ($pid) uses well under one core (the caret may still blink).
expect_idle_cpu() {
  local what=$1 before after hz used
  cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  before=$(cpu_ticks); sleep 3; after=$(cpu_ticks)
  hz=$(getconf CLK_TCK)
  used=$((after - before))
  echo "CPU while idle $what: $used ticks in 3 s at $hz/s"
  [ "$used" -le $((hz * 3 / 2)) ] || fail "the program used $used CPU ticks in 3 s (${hz}/s) while idle $what"
}

# Kills the display server (process $1, called $2 in messages) under the running program
# ($pid, drawing with renderer $3): the program ends by itself, with status 0.
expect_clean_end_after_loss() {
  local server=$1 what=$2 renderer=$3
  kill -9 "$server"
  wait "$server" 2>/dev/null || true
  wait_exit "$pid" || { pid=; fail "$renderer: the program still runs 10 s after $what died"; }
  pid=
  [ "$EXIT_STATUS" = 0 ] || fail "$renderer: exit status $EXIT_STATUS after $what died (stderr: $(cat "$WORK/stderr"))"
  echo "$renderer: standard error after the loss: $(cat "$WORK/stderr")"
}
