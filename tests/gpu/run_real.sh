#!/bin/bash
# Runs the GPU back-end tests on display servers of their own.
#   run_real.sh x11|wayland BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/display.sh"
# Sanitizer builds: the Vulkan and EGL drivers are unloaded before the leak check runs, so
# what they keep for the process shows as leaks of an unknown module; ours are checked
# by the unit tests and the validation layer.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
start_xvfb 1280x1024x24
if [ "$1" = wayland ]; then
  start_weston
  exec_filter='GpuOnWayland.*'
else
  unset WAYLAND_DISPLAY
  exec_filter='GpuOnX11.*'
fi
"$2" --gtest_filter="$exec_filter"
