#!/usr/bin/env bash
# Runs a presentation test binary on display servers of its own:
#   run_on_display.sh x11|wayland BINARY [gtest args]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/lib/display.sh
. "$here/scripts/lib/display.sh"
server=$1
# For sanitizer builds; ignored otherwise. Full stacks, so that system leaks are told apart.
export LSAN_OPTIONS="fast_unwind_on_malloc=0:suppressions=$here/tests/sanitizers/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
shift
# Large enough for a window whose frame exceeds one X request (16 MiB with BIG-REQUESTS).
start_xvfb 2400x2200x24
if [ "$server" = wayland ]; then
  start_weston
  unset DISPLAY # the test must not fall back to X11
fi
"$@"
