# Sourced by the run and test scripts: a JACK server on JACK's dummy driver, for
# machines without a sound card. The server runs until mudhowl_stop_jack, which
# stops it by its process id.

MUDHOWL_JACKD_PID=""

mudhowl_jack_running() {
  jack_wait -c 2>/dev/null | grep -q '^running'
}

mudhowl_has_sound_card() {
  grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null
}

# Usage: mudhowl_start_jack LOG_FILE
# Clients find the server by JACK_DEFAULT_SERVER (or the default name).
mudhowl_start_jack() {
  # A session of its own, so that Ctrl-C reaches only the programs using it.
  JACK_NO_AUDIO_RESERVATION=1 setsid jackd -d dummy -r 48000 -p 256 -C 12 -P 12 >"$1" 2>&1 &
  MUDHOWL_JACKD_PID=$!

  if ! jack_wait -w -t 10 >/dev/null 2>&1; then
    echo "error: the JACK server did not start; its output:" >&2
    cat "$1" >&2
    mudhowl_stop_jack
    return 1
  fi
}

mudhowl_stop_jack() {
  if [ -n "$MUDHOWL_JACKD_PID" ]; then
    kill "$MUDHOWL_JACKD_PID" 2>/dev/null || true
    wait "$MUDHOWL_JACKD_PID" 2>/dev/null || true
    MUDHOWL_JACKD_PID=""
  fi
}
