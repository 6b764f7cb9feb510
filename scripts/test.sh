#!/usr/bin/env bash
# Installs what is missing, builds, runs every test and one short benchmark pass.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MUDHOWL_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
python3 "$root/scripts/check_layers.py"
bash "$root/scripts/build.sh"

# GUI tests open real windows: they run against one X server for the whole suite.
source "$root/scripts/display.sh"
source "$root/scripts/jack.sh"
trap 'mudhowl_stop_jack; mudhowl_stop_display' EXIT
mudhowl_start_display

# Tests with live audio use a JACK server on the dummy driver, named after this
# run so that no other run on the machine shares it.
export JACK_DEFAULT_SERVER="mudhowl_test_$$"
export MUDHOWL_JACKD_LOG="$build/jackd.log"
mudhowl_start_jack "$MUDHOWL_JACKD_LOG"

cd "$build"
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 || status=$?

echo "jackd xrun lines: $(grep -ci xrun "$MUDHOWL_JACKD_LOG" || true)"
grep -i xrun "$MUDHOWL_JACKD_LOG" | tail -n 10 || true
[ "$status" -eq 0 ] || exit "$status"

# One brief pass so the benchmarks keep building and running; no speed is asserted.
"$build/MudHowlBench" --benchmark_min_time=0.01 >/dev/null
echo "benchmarks ran"
