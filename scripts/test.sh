#!/usr/bin/env bash
# Installs what is missing, builds, runs every test and one short benchmark pass.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MUDHOWL_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-layers.sh"
bash "$root/scripts/build.sh"

# GUI tests open real windows: they run against one X server for the whole suite.
source "$root/scripts/display.sh"
trap mudhowl_stop_display EXIT
mudhowl_start_display

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600

# One brief pass so the benchmarks keep building and running; no speed is asserted.
"$build/MudHowlBench" --benchmark_min_time=0.01 >/dev/null
echo "benchmarks ran"
