#!/usr/bin/env bash
# Runs a test binary on display servers of its own: x11 (Xvfb) or wayland (weston
# nested in Xvfb, with its X11 window focused so that its seat has keyboard focus).
set -euo pipefail
kind=$1; shift
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/lib/display.sh"
start_xvfb
if [ "$kind" = wayland ]; then
  start_weston
  # weston's seat has keyboard focus only while its X11 window has it.
  xdotool mousemove 512 384
  xdotool search --name "Weston Compositor" windowfocus >/dev/null 2>&1 || true
else
  unset WAYLAND_DISPLAY WAYLAND_SOCKET
fi
status=0
"$@" || status=$?
exit $status
