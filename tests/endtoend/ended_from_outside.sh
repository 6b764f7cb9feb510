# Sourced by app_end_to_end.sh for the mode endedfromoutside, with its helpers
# and the virtual X server it started.
#
# A start that waits for a copy that does not answer is ended by SIGINT (Ctrl-C),
# SIGTERM or SIGHUP: it ends at once, with 128 + the signal's number, and leaves
# the settings folder as it was but for its line in the log of starts. A running
# copy is ended by each of them, and by the end of its X server, a moment after a
# knob was turned: the turn is in the settings file afterwards, the lock says the
# copy quit, and the status is 0 after a signal, 1 after the X server's end.

# Neither copy needs audio, nor may it take the suite's JACK server.
export JACK_DEFAULT_SERVER="mudhowl_absent_$$"

waits_for_the_other() { grep -qF "waiting up to 30 s" "$work/other.out"; }

# A signal at any moment from the first thing main does quits a start with
# status 0: before it took the settings folder it just ends, later it quits as
# a running copy does. Before main (while the loader runs) a signal can only
# take its default course, so the delays count from main's beginning.
for sig in TERM INT HUP; do
  for delay_ms in 0 5 10 20 40 80 160; do
    what="a start ended by SIG$sig ${delay_ms} ms after main began"
    : >"$work/app.out"
    rc=0
    XDG_RUNTIME_DIR="$(mudhowl_runtime_dir "$work")" \
      python3 "$(dirname "$0")/signal_at_start.py" "$app" "$work/app.out" "$sig" "$delay_ms" || rc=$?
    [ "$rc" -eq 0 ] || fail "$what: it ended with status $rc"
  done
  echo "a start ended by SIG$sig 0 to 160 ms after main began: status 0 each time"
done

# A stopped copy holds the settings folder and answers nobody: a later start
# waits for it, and says so after two seconds.
start_app
wait_for 30 window_up
kill -STOP "$app_pid"

for sig in INT TERM HUP; do
  what="a waiting start ended by SIG$sig"
  before=$(folder_state)
  lines=$(starts_logged)
  : >"$work/other.out"
  mudhowl_start_app "$app" "$work/other.out" "$work"
  other_pid=$MUDHOWL_APP_PID
  wait_until 15 "$what: the start did not say that it waits" waits_for_the_other

  began=$(date +%s%N)
  kill -"$sig" "$other_pid"
  end_status "$other_pid" 10 "$what: the start did not end"
  took=$(ms_since "$began")
  other_pid=""
  [ "$rc" -eq $((128 + $(kill -l "$sig"))) ] || fail "$what: the start ended with status $rc: $(cat "$work/other.out")"
  # Far below the wait limit: the signal ended the wait, not the limit.
  [ "$took" -le $((3000 * scale)) ] || fail "$what: the start ended $took ms after the signal"
  after=$(folder_state)
  [ "$after" = "$before" ] || fail "$what: the start changed the settings folder:
$(diff <(echo "$before") <(echo "$after"))"
  [ "$(starts_logged)" -eq $((lines + 1)) ] || fail "$what: the log of starts gained $(($(starts_logged) - lines)) lines"
  tail -n 1 "$starts_log" | grep -qF "SIG$sig ended it while it waited for another copy of it (process $app_pid)" \
    || fail "$what: the log of starts does not say why: $(tail -n 1 "$starts_log")"
  echo "$what: status $rc, $took ms after the signal; the settings folder as it was, one line in the log of starts"
done
kill -CONT "$app_pid"

# The last change, a moment before the end, is saved by the end itself: the
# state saver would take seconds longer.
sign=1
for way in TERM HUP INT display; do
  what="a copy ended by SIG$way"
  [ "$way" != display ] || what="a copy whose X server ended"
  if [ -z "$app_pid" ]; then
    start_app
    wait_for 30 window_up
  fi
  end_just_after_a_turn "$what" "$way" "$sign"
  sign=$((-sign))
  if [ "$way" = display ]; then
    grep -qF "The connection to the X display \"$DISPLAY\" was lost" "$work/app.out" || fail "$what: it did not say so"
  else
    log=$(newest "$maker"/logs/*_log_*.log)
    [ "$(tail -n 1 "$log" | tr -d '\r\n')" = "Exiting gracefully..." ] || fail "$what: its log does not end with \"Exiting gracefully...\""
  fi
  echo "$what: status $rc, $took ms after it; the turn kept (sustain $before -> $after), the lock says quitting"
done
