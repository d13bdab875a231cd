# Wayland (weston nested in Xvfb): notices in order, keys with their text, modifiers before a
# shifted key, one redraw per wake-up, no primary monitor, proxies.
. "$(dirname "$0")/common.sh"
start_xvfb
start_weston
start_driver --backend wayland --redraws 4 --monitor --send 2 --exit-after 30 --size 1000x700
grep -q '^backend name=wayland$' "$out" || fail "wayland back end"
grep -q '^monitor none$' "$out" || fail "no primary monitor on Wayland"
grep -q '^window id=[0-9]* width=1000 height=700 scale=1$' "$out" || fail "window size"
wait_for '^user message=hello n=1$'
weston_window=$(xwininfo -root -tree | grep '"Weston Compositor' | awk '{print $1}' | head -1)
[ -n "$weston_window" ] || fail "weston's window"
# The window nearly fills weston's 1024x768 output, so a click at its centre lands on it and
# gives it the keyboard (and weston's own X window the X focus).
xdotool mousemove --window "$weston_window" 512 384 click 1
wait_for '^window=[0-9]+ focused$'
wait_for '^window=[0-9]+ button_released button=left$'
grep -q -E '^window=[0-9]+ cursor_moved x=[0-9.]+ y=[0-9.]+$' "$out" || fail "pointer motion"
xdotool key a
wait_for '^window=[0-9]+ key_released key=char:"a"'
grep -q -E '^window=[0-9]+ key_pressed key=char:"a" location=standard text="a" mods=none' "$out" || fail "a with its text"
xdotool key shift+b
wait_for '^window=[0-9]+ key_pressed key=char:"b" location=standard text="B" mods=shift'
mods=$(line_of '^window=[0-9]+ modifiers mods=shift$')
press=$(line_of 'key_pressed key=char:"b"')
[ -n "$mods" ] && [ "$mods" -lt "$press" ] || fail "modifiers notice before the shifted key"
kill "$driver_pid"; wait "$driver_pid" 2>/dev/null || true; driver_pid=
check_wakeups
echo "wayland events: ok"
