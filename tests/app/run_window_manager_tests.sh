#!/usr/bin/env bash
# Runs the tests of the standalone window on a desktop with a window manager:
# a virtual display of their own with openbox on it, so that no other test's
# windows share it and the suite's own display stays without one.
# Usage: run_window_manager_tests.sh <MudHowlTests binary>
set -euo pipefail
tests_binary="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=scripts/display.sh
source "$here/../../scripts/display.sh"
trap mudhowl_stop_display EXIT
mudhowl_start_wm_display

"$tests_binary" --gtest_filter='UnderWindowManager.*'
