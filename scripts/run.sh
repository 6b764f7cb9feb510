#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
#
# Without a display it runs under a virtual X server (the window is then not
# seen, the audio runs); without a sound card and without a JACK server it first
# starts one on JACK's dummy driver, and stops it again afterwards. Ctrl-C quits
# the application cleanly, saving its state.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MUDHOWL_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --target MudHowl_Standalone

app="$build/MudHowl_artefacts/${MUDHOWL_BUILD_TYPE:-RelWithDebInfo}/Standalone/Corvane-MudHowl"

source "$root/scripts/display.sh"
source "$root/scripts/jack.sh"
trap 'mudhowl_stop_jack; mudhowl_stop_display' EXIT

# Ctrl-C goes to the application, which quits by itself; this script lives on
# to stop what it started.
trap ':' INT

mudhowl_start_display
if [ -n "$MUDHOWL_XVFB_PID" ]; then
  echo "No display: running under a virtual X server on $DISPLAY."
fi

if ! mudhowl_has_sound_card && ! mudhowl_jack_running; then
  echo "No sound card and no JACK server: starting one on the dummy driver (log: $build/jackd.log)."
  mudhowl_start_jack "$build/jackd.log"
fi

echo "Starting Corvane-MudHowl; Ctrl-C quits."
status=0
"$app" || status=$?
exit "$status"
