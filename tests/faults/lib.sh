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
