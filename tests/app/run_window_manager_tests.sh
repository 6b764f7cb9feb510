#!/usr/bin/env bash
# Runs the tests of the standalone window on desktops of their own, so that no
# other test's windows share them and the suite's own display stays without a
# window manager. tests/app/window_manager_runs.txt lists the runs: each gets a
# display of its own, bare or with openbox or fluxbox, with its screen size; CTest runs
# each as an entry of its own (CMakeLists.txt), so that each has its own time.
# Usage:
#   run_window_manager_tests.sh <MudHowlTests binary> <bare|wm|fluxbox> <WIDTHxHEIGHT> <gtest filter>
#     one run: a display of that kind and size for the tests the filter names
#     (at least one test must match);
#   run_window_manager_tests.sh <MudHowlTests binary> [place]
#     every run of the list in turn, those of where the window stays (named
#     WindowPlace...) with "place", all the others without.
set -euo pipefail
tests_binary="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=scripts/display.sh
source "$here/../../scripts/display.sh"
trap mudhowl_stop_display EXIT

# Usage: run_one KIND SCREEN FILTER
run_one() {
  local kind=$1 screen=$2 filter=$3
  local listed
  listed=$("$tests_binary" --gtest_list_tests --gtest_filter="$filter") || return 1
  if ! grep -q '^  ' <<<"$listed"; then
    echo "error: no test matches ${filter}" >&2
    return 1
  fi
  case "$kind" in
    wm) mudhowl_start_wm_display "$screen" || { mudhowl_stop_display; return 1; } ;;
    fluxbox) mudhowl_start_wm_display "$screen" fluxbox || { mudhowl_stop_display; return 1; } ;;
    bare) mudhowl_start_xvfb "$screen" || { mudhowl_stop_display; return 1; } ;;
    *) echo "error: display kind '${kind}' is none of bare, wm and fluxbox" >&2; return 1 ;;
  esac
  local status=0
  MUDHOWL_WM_PID="${MUDHOWL_WM_PID:-}" "$tests_binary" --gtest_filter="$filter" || status=1
  mudhowl_stop_display
  return "$status"
}

if [ $# -eq 4 ]; then
  run_one "$2" "$3" "$4"
  exit
fi

# Every run of the list, whatever the ones before give.
status=0
while read -r -u 3 name kind screen filter; do
  case "$name" in '' | '#'*) continue ;; esac
  if [ "${2:-}" = place ]; then [[ "$name" == WindowPlace* ]] || continue; else [[ "$name" != WindowPlace* ]] || continue; fi
  echo "=== ${name}"
  run_one "$kind" "$screen" "${filter:-$name}" || status=1
done 3<"$here/window_manager_runs.txt"
exit "$status"
