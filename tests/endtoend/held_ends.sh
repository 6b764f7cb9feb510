# Sourced by app_end_to_end.sh for the mode heldends, with its helpers and the
# virtual X server it started.
#
# No outside thing keeps an end from coming within its bound, wherever it
# holds the program:
# - a disk that hangs from before the start, in a folder with no settings yet:
#   the window shows, SIGTERM ends the copy within 5 s with status 1, saying
#   that the files were not made, and the next start keeps no damaged copy;
# - standard error a pipe whose reader reads nothing, so that JACK's client
#   blocks in its line at the start, before the window: SIGTERM ends the copy
#   once its main thread has stood still for 10 s, with status 1;
# - the quit signals blocked by whoever started the copy: SIGTERM and SIGINT
#   quit it all the same, with status 0;
# - standard error such a pipe once the window is up: the end of the X server,
#   and SIGTERM while a save hangs, each end the copy in time, with status 1,
#   the log keeping the line that the stream did not take.
# After each, a new start runs at once.

# JACK's client, finding no server, writes its lines on standard error at every start.
use_hanging_disk
damaged_copies() { find "$maker" -maxdepth 1 -name '*_damaged*' | wc -l; }

# A named pipe that the script holds open for reading on descriptor 7 and
# never reads: a stalled pager, a log collector that stopped.
stalled="$work/stalled_reader"
mkfifo "$stalled"
exec 7<>"$stalled"
fill_stalled() {
  python3 - "$stalled" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
for size in (4096, 1):
    try:
        while True:
            os.write(fd, b"x" * size)
    except BlockingIOError:
        pass
PY
}
drain_stalled() { timeout 1 cat <&7 >/dev/null || true; }

# Usage: start_with_stalled_error [ENVIRONMENT...]: standard error into the pipe.
start_with_stalled_error() {
  : >"$work/app.out"
  env XDG_RUNTIME_DIR="$(mudhowl_runtime_dir "$work")" "$@" "$app" >>"$work/app.out" 2>"$stalled" 7>&- &
  app_pid=$!
}

# Usage: ended_in WHAT SECONDS STATUS: waits for the copy to end after the end
# began (began), and checks how.
ended_in() {
  end_status "$app_pid" "$2" "$1: it did not end within $(($2 * scale)) s"
  took=$(ms_since "$began")
  app_pid=""
  [ "$rc" -eq "$3" ] || fail "$1: it ended with status $rc"
}

a_new_start_runs() { # WHAT
  start_app
  wait_for 10 window_up
  grep -q "waiting" "$work/app.out" && fail "after $1, a new start waited: $(cat "$work/app.out")"
  [ "$(damaged_copies)" -eq 0 ] || fail "after $1, a new start kept a damaged copy: $(ls -a "$maker")"
  quit_app
}

#------------------------------------------------------------------------------
what="a first start on a disk that hangs"
rm -rf "$maker" "$MUDHOWL_DISK_HUNG_NOTE"
touch "$MUDHOWL_DISK_HANGS_WHEN"
: >"$work/app.out"
MUDHOWL_DISK_HANGS_ON=files LD_PRELOAD="$hanging_disk" mudhowl_start_app "$app" "$work/app.out" "$work"
app_pid=$MUDHOWL_APP_PID
wait_for 30 window_up
shoot_screen "$shots/app_window_on_a_hung_disk.png"
wait_until 10 "$what: no save hung" disk_hung
began=$(date +%s%N)
kill -TERM "$app_pid"
ended_in "$what, ended by SIGTERM" 5 1
for told in "The program's settings (theme, view and other options): not saved, and $global was not made." \
            "The audio device set-up and the pedal's state: not saved, and $settings was not made."; do
  grep -qF "$told" "$work/app.out" || fail "$what: standard error does not say \"$told\""
done
rm -f "$MUDHOWL_DISK_HANGS_WHEN"
a_new_start_runs "$what"
echo "$what: the window showed; SIGTERM ended it with status 1 in $took ms, saying the files were not made; the next start kept no damaged copy"

#------------------------------------------------------------------------------
what="a start whose standard error nobody reads"
if ldd "$app" 2>/dev/null | grep -q libtsan; then
  # The thread sanitizer runs a signal's handler only once the thread leaves
  # the call the signal came in, unless it is one it knows to block: a write
  # to the full pipe never returns, so the handler never runs.
  echo "$what: not tried in the thread sanitizer's build"
else
  fill_stalled
  began_start=$(date +%s%N)
  start_with_stalled_error
  sleep $((2 * scale))
  alive_or_fail "$(ms_since "$began_start") ms after $what"
  began=$(date +%s%N)
  kill -TERM "$app_pid"
  ended_in "$what, ended by SIGTERM" 15 1
  [ "$took" -ge 9000 ] || fail "$what: it ended $took ms after SIGTERM, before its main thread had stood still for 10 s"
  drain_stalled
  a_new_start_runs "$what"
  echo "$what: SIGTERM ended it with status 1 in $took ms"
fi

#------------------------------------------------------------------------------
for sig in TERM INT; do
  what="a copy started with the quit signals blocked, ended by SIG$sig"
  : >"$work/app.out"
  XDG_RUNTIME_DIR="$(mudhowl_runtime_dir "$work")" python3 -c '
import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT, signal.SIGHUP})
os.execv(sys.argv[1], sys.argv[1:])' "$app" >>"$work/app.out" 2>&1 &
  app_pid=$!
  wait_for 30 window_up
  shoot_screen "$work/blocked.png"
  began=$(date +%s%N)
  kill -"$sig" "$app_pid"
  ended_in "$what" 5 0
  echo "$what: status 0 in $took ms"
done

#------------------------------------------------------------------------------
what="a copy whose standard error stopped being read, whose X server ended"
start_with_stalled_error
wait_for 30 window_up
shoot_screen "$work/stalled.png"
fill_stalled
began=$(date +%s%N)
kill -KILL "$MUDHOWL_XVFB_PID"
ended_in "$what" 5 1
log=$(newest "$maker"/logs/*_log_*.log)
grep -q "The connection to the X display .* was lost" "$log" || fail "$what: its log does not say that the display was lost"
drain_stalled
mudhowl_start_xvfb || fail "the virtual X server did not start again"
a_new_start_runs "$what"
echo "$what: status 1 in $took ms; its log kept its line"

#------------------------------------------------------------------------------
what="a copy whose standard error stopped being read, ended by SIGTERM while a save hangs"
rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"
start_with_stalled_error MUDHOWL_DISK_HANGS_ON=files LD_PRELOAD="$hanging_disk"
wait_for 30 window_up
shoot_screen "$work/before_hang.png"
touch "$MUDHOWL_DISK_HANGS_WHEN"
turn_knob 1
wait_until 15 "$what: no save hung" disk_hung
fill_stalled
began=$(date +%s%N)
kill -TERM "$app_pid"
ended_in "$what" 15 1
log=$(newest "$maker"/logs/*_log_*.log)
told="The audio device set-up and the pedal's state: not saved to $settings, which keeps what it held before."
grep -qF "$told" "$log" || fail "$what: its log does not say \"$told\""
rm -f "$MUDHOWL_DISK_HANGS_WHEN"
drain_stalled
a_new_start_runs "$what"
echo "$what: status 1 in $took ms; its log kept the line"

exec 7>&-
