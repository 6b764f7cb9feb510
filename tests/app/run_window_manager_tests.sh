#!/usr/bin/env bash
# Runs the tests of the standalone window on desktops of their own, so that no
# other test's windows share them and the suite's own display stays without a
# window manager.
# - By default, with openbox: most on a 1920 x 1080 screen, the small-screen
#   ones on a laptop's 1366 x 768, and the ones that kill or restart the window
#   manager on a display of their own; the ones that play a window manager
#   themselves on a bare display.
# - With "place": where the window stays as its size changes, on a 1920 x 1200
#   screen (so that Settings fits below a window placed in the middle), once
#   without a window manager and once with openbox.
# Usage: run_window_manager_tests.sh <MudHowlTests binary> [place]
set -euo pipefail
tests_binary="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=scripts/display.sh
source "$here/../../scripts/display.sh"
trap mudhowl_stop_display EXIT

# Each run: the display (bare or with openbox), its screen, the tests.
if [ "${2:-}" = place ]; then
  runs=("bare 1920x1200 WindowPlace.*" "wm 1920x1200 WindowPlace.*")
else
  runs=("wm 1920x1080 UnderWindowManager.*"
        "wm 1366x768 UnderWindowManagerOnASmallScreen.*"
        "wm 1920x1080 UnderWindowManagerThatDies.*"
        "bare 1920x1080 UnderWindowManagerThatFramesNothing.*")
fi

# Every display runs, whatever the ones before give.
status=0
for run in "${runs[@]}"; do
  read -r kind screen filter <<<"$run"
  if [ "$kind" = wm ]; then mudhowl_start_wm_display "$screen"; else mudhowl_start_xvfb "$screen"; fi
  MUDHOWL_WM_PID="${MUDHOWL_WM_PID:-}" "$tests_binary" --gtest_filter="$filter" || status=1
  mudhowl_stop_display
done
exit "$status"
