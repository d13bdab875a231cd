# X11: notices in order, keys with their text, modifiers before a shifted key, pointer in
# physical pixels at scale 2, one redraw per wake-up however often asked, exit on close.
. "$(dirname "$0")/common.sh"
start_xvfb
echo "Xft.dpi: 192" | xrdb -merge
start_driver --redraws 4 --exit-on-close --monitor --send 2 --size 320x240
grep -q '^monitor x=0 y=0 width=1 height=1 scale=1$' "$out" || fail "no primary output: the 1x1 placeholder"
grep -q '^window id=[0-9]* width=640 height=480 scale=2$' "$out" || fail "logical 320x240 at Xft.dpi 192"
wait_for '^user message=hello n=1$'
wid=$(x11_window_id)

xdotool mousemove --window "$wid" 30 40
wait_for '^window=[0-9]+ cursor_moved x=30 y=40$'
xdotool key --window "$wid" a
wait_for '^window=[0-9]+ key_released key=char:"a"'
grep -q -E '^window=[0-9]+ key_pressed key=char:"a" location=standard text="a" mods=none' "$out" || fail "a with its text"
xdotool key --window "$wid" shift+b
wait_for '^window=[0-9]+ key_pressed key=char:"b" location=standard text="B" mods=shift'
mods=$(line_of '^window=[0-9]+ modifiers mods=shift$')
press=$(line_of 'key_pressed key=char:"b"')
[ -n "$mods" ] && [ "$mods" -lt "$press" ] || fail "modifiers notice before the shifted key"
xdotool key --window "$wid" Return
wait_for 'key_pressed key=named:Enter'

# A second screen output is not needed: mark Xvfb's only output primary and ask again.
out_name=$(xrandr | awk '/ connected/ {print $1; exit}')
"$close_request" "$wid" || fail "close request refused"
wait_for 'close_requested$'
wait_driver
[ "$driver_status" = 0 ] || fail "driver status $driver_status"
grep -q -E '^window=[0-9]+ close_requested$' "$out" || fail "close request"
grep -q '^loop_exiting$' "$out" || fail "loop_exiting"
grep -q '^exit code=0 synced=yes$' "$out" || fail "exit code 0 and a final sync"
grep -q '^proxy_after_loop sent=no$' "$out" || fail "a proxy refuses once the loop is gone"
check_wakeups
# Four requests per wake-up (and one per event) still gave a redraw in the wake-ups.
[ "$(grep -c -E '^window=[0-9]+ redraw$' "$out")" -ge 3 ] || fail "redraws delivered"

# The primary output, once one is marked.
if [ -n "$out_name" ] && xrandr --output "$out_name" --primary 2>/dev/null; then
  start_driver --monitor --exit-after 0
  wait_driver
  grep -q -E '^monitor x=0 y=0 width=1280 height=1024 scale=2$' "$out" || fail "the primary output's geometry"
fi
echo "x11 events: ok"
