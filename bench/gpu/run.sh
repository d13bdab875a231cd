#!/bin/bash
# Runs the GPU benchmarks on an Xvfb of their own.   run.sh BINARY [benchmark flags]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/display.sh"
start_xvfb 1280x1024x24
unset WAYLAND_DISPLAY
"$@"
