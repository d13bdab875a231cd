#!/usr/bin/env bash
# Runs present_bench on an Xvfb of its own: run_bench.sh BUILD_DIR [benchmark args]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/lib/display.sh"
build=$1
shift
start_xvfb 1280x1024x24
"$build/bench/present/present_bench" "$@"
