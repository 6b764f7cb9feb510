# Sourced by app_end_to_end.sh for the mode closedstreams, with its helpers and
# the virtual X server it started.
#
# A launcher or a wrapper may start the program with its standard output and
# error closed (>&- 2>&-), or all three standard streams. The copy finds
# /dev/null in each place, so that nothing it makes takes those numbers: it
# runs on rather than taking a line on standard error for a request to quit,
# and never blocks writing one; SIGTERM ends it at once with status 0, keeping
# a change made just before.

# JACK's client, finding no server, writes lines to standard error at every
# start; nor may the copy take the suite's JACK server.
export JACK_DEFAULT_SERVER="mudhowl_absent_$$"

runs_ms=10000
sign=1
for closed in "1 2" "0 1 2"; do
  what="a copy started with ${closed// /, } closed"
  closing=""
  for fd in $closed; do closing+=" $fd>&-"; done
  began=$(date +%s%N)
  eval "XDG_RUNTIME_DIR=\"\$(mudhowl_runtime_dir \"\$work\")\" \"\$app\" $closing &"
  app_pid=$!
  wait_for 30 window_up

  for fd in $closed; do
    [ "$(readlink "/proc/$app_pid/fd/$fd")" = /dev/null ] || fail "$what: its descriptor $fd is $(readlink "/proc/$app_pid/fd/$fd")"
  done

  # It quit by itself about 2 s after its window showed, or froze, when what
  # it wrote to standard error went into a pipe or a socket of its own.
  while [ "$(ms_since "$began")" -lt "$runs_ms" ]; do
    alive_or_fail "$(ms_since "$began") ms after $what"
    sleep 0.2
  done

  end_just_after_a_turn "$what" TERM "$sign" "$shots/app_window_streams_${closed// /_}_closed.png"
  sign=$((-sign))
  [ "$took" -le $((2000 * scale)) ] || fail "$what: it ended $took ms after SIGTERM"
  echo "$what: /dev/null in their place, running after $((runs_ms / 1000)) s; SIGTERM ended it with status 0 in $took ms, the turn kept (sustain $before -> $after)"
done
