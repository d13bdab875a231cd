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
if [ "$1" = wayland ]; then
  # SDL 2.26 with libdecor reads freed memory when a mapped Wayland window is destroyed and
  # another one made in the same process, so each Wayland case runs in a process of its own.
  suite=${exec_filter%.*}
  for t in $("$2" --gtest_filter="$exec_filter" --gtest_list_tests | sed -n 's/^  \([A-Za-z0-9_]*\).*/\1/p'); do
    "$2" --gtest_filter="$suite.$t"
  done
else
  "$2" --gtest_filter="$exec_filter"
fi
