#!/usr/bin/env bash
# Runs the tests of where the standalone window stays as its size changes on
# two desktops of their own: a virtual X server with no window manager, and
# one with openbox. Both screens are 1920 x 1200, so that Settings fits below
# a window placed in the middle.
# Usage: run_window_place_tests.sh <MudHowlTests binary>
set -euo pipefail
tests_binary="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=scripts/display.sh
source "$here/../../scripts/display.sh"
trap mudhowl_stop_display EXIT

# Every display runs, whatever the one before gives.
status=0
mudhowl_start_xvfb 1920x1200
"$tests_binary" --gtest_filter='WindowPlace.*' || status=1
mudhowl_stop_display

mudhowl_start_wm_display 1920x1200
"$tests_binary" --gtest_filter='WindowPlace.*' || status=1
exit "$status"
