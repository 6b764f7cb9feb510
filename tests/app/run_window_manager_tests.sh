#!/usr/bin/env bash
# Runs the tests of the standalone window on a desktop with a window manager:
# a virtual display of their own with openbox on it, so that no other test's
# windows share it and the suite's own display stays without one. Most run on
# a 1920 x 1080 screen, the small-screen ones on a laptop's 1366 x 768, and
# the ones that kill or restart the window manager on a display of their own.
# Usage: run_window_manager_tests.sh <MudHowlTests binary>
set -euo pipefail
tests_binary="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=scripts/display.sh
source "$here/../../scripts/display.sh"
trap mudhowl_stop_display EXIT

# Every display runs, whatever the ones before give.
status=0
mudhowl_start_wm_display 1920x1080
"$tests_binary" --gtest_filter='UnderWindowManager.*' || status=1
mudhowl_stop_display

mudhowl_start_wm_display 1366x768
"$tests_binary" --gtest_filter='UnderWindowManagerOnASmallScreen.*' || status=1
mudhowl_stop_display

mudhowl_start_wm_display 1920x1080
MUDHOWL_WM_PID="$MUDHOWL_WM_PID" "$tests_binary" --gtest_filter='UnderWindowManagerThatDies.*' || status=1
exit "$status"
