# Sourced by app_end_to_end.sh for the mode heldends, with its helpers and the
# virtual X server it started.
#
# No outside thing keeps an end from coming within its bound, wherever it
# holds the program:
# - a disk that hangs from before the start, just after a JACK server's exit
#   removed JACK's metadata database: the window shows, and once the copy is
#   killed, the database is whole and a JACK client opens at once;
# - a disk that hangs from before the start, in a folder with no settings yet:
#   the window shows, SIGTERM ends the copy within 5 s with status 1, saying
#   that the files were not made, and the next start keeps no damaged copy;
# - standard error a pipe whose reader reads nothing, from before the start or
#   from once the window is up, with the settings opened (their look for audio
#   devices has JACK's library write its lines): the window shows and answers,
#   and SIGTERM quits with status 0 within 3 s, keeping a knob turned before;
# - the quit signals blocked by whoever started the copy: SIGTERM and SIGINT
#   quit it all the same, with status 0;
# - the end of the X server, with standard error such a pipe from before the
#   start, or once the settings opened, with the main thread held in a write
#   to the run's log on a disk that hangs, or while a start waits for another
#   copy (which has nothing to save yet, and says so): the copy ends within 5 s
#   with status 1; with the log's write held, well within 4 s, as soon as the
#   last save and its line are done, that line the last and true of the
#   settings file, which the save wrote after the server's end; and with the
#   last save slowed to end at the 4 s bound, just before it or just after it,
#   the last line true of the settings file either way, and with the flush of
#   the folder after the last save's rename hanging, no line saying that the
#   save did not end, since the file holds the change;
# - the end of the X server, or SIGTERM, 0.5 s into a save that a slow disk
#   holds up 3 s, standard error unread: status 1 within 5 s, and of each
#   settings file the lines say nothing untrue once the end has given the save
#   up: a file that changed is never said not to be saved, and a file that
#   kept what it held is;
# - SIGTERM while a save hangs, standard error unread: status 1 within 5 s, the
#   log keeping the line that the stream did not take.
# After each, a new start runs at once, on a new X server where the old one ended.

# JACK's client, finding no server, writes its lines on standard error at every start.
use_hanging_disk
damaged_copies() { find "$maker" -maxdepth 1 -name '*_damaged*' | wc -l; }
# Each turn the other way, so that every one changes the knob.
sign=1
turn_knob_again() { turn_knob "$sign"; sign=$((-sign)); }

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
# A JACK server's exit removes JACK's metadata database, whatever other servers
# run, and JACK's library makes it anew at the next client's open: the copy's,
# at its start, on the disk that hangs. Only the copy's settings hang there, so
# the database is made whole, and a JACK client opens at once after the copy.
jack_db="/dev/shm/jack_db-$(id -u)"
what="a start on a disk that hangs just after a JACK server's exit removed JACK's metadata database"
: >"$work/jackd.out"
JACK_DEFAULT_SERVER="mudhowl_db_$$" JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -d dummy -r 48000 -p 256 >>"$work/jackd.out" 2>&1 &
pids+=($!)
JACK_DEFAULT_SERVER="mudhowl_db_$$" jack_wait -w -t $((10 * scale)) >/dev/null 2>&1 \
  || fail "$what: the JACK server did not start: $(cat "$work/jackd.out")"
kill -TERM "${pids[-1]}"
wait "${pids[-1]}" || true
[ ! -e "$jack_db/metadata.db" ] || fail "$what: the server's exit left $jack_db/metadata.db, so no start here makes it"
rm -f "$MUDHOWL_DISK_HUNG_NOTE"
touch "$MUDHOWL_DISK_HANGS_WHEN"
: >"$work/app.out"
MUDHOWL_DISK_HANGS_ON=files LD_PRELOAD="$hanging_disk" mudhowl_start_app "$app" "$work/app.out" "$work"
app_pid=$MUDHOWL_APP_PID
wait_until 30 "$what: nothing hung" disk_hung
# The window shows once the look for audio devices, JACK's among them, is done.
shown=0
for ((n = 0; n < 300 * scale && shown == 0; n++)); do
  window_up && shown=1 || sleep 0.1
done
kill -KILL "$app_pid"
end_status "$app_pid" 5 "$what: SIGKILL did not end it"
app_pid=""
if [ -e "$jack_db/__db.metadata.db" ]; then
  rm -f "$jack_db/__db.metadata.db"
  fail "$what: the copy left JACK's metadata database half made ($jack_db/__db.metadata.db, now removed), on which every JACK client of the user waits"
fi
[ "$shown" -eq 1 ] || fail "$what: the window did not show within $((30 * scale)) s"
began=$(date +%s%N)
timeout $((5 * scale)) jack_lsp >/dev/null 2>&1 || [ $? -ne 124 ] || fail "$what: a JACK client's open did not return within $((5 * scale)) s"
rm -f "$MUDHOWL_DISK_HANGS_WHEN"
echo "$what: the window showed; after SIGKILL, JACK's database was whole and a JACK client's open returned in $(ms_since "$began") ms"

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
# Opens the settings from the main menu (its button at the window's top left,
# "Settings..." its first row), types into their search, and fails unless the
# window drew each step: a message thread held in a write draws nothing.
open_settings_and_search() { # WHAT
  find_window "before the settings were opened"
  xdotool mousemove --window "$window" 33 15 click 1
  sleep 0.5
  xdotool mousemove --window "$window" 100 83 click 1
  sleep 1
  shoot_screen "$shots/settings_with_unread_standard_error.png"
  xdotool mousemove --window "$window" 112 44 click 1 sleep 0.3 type au
  sleep 1
  shoot_screen "$work/settings_searched.png"
  cmp -s "$shots/settings_with_unread_standard_error.png" "$work/settings_searched.png" \
    && fail "$1: the window did not answer in the settings"
  return 0
}

for when in "from the start" "once the window is up"; do
  what="a copy whose standard error nobody reads $when, whose settings were opened"
  [ "$when" = "once the window is up" ] || fill_stalled
  start_with_stalled_error
  wait_for 30 window_up
  shoot_screen "$work/stalled_start.png"
  before=$(sustain_saved)
  [ "$when" = "from the start" ] || fill_stalled
  turn_knob_again
  open_settings_and_search "$what"
  began=$(date +%s%N)
  kill -TERM "$app_pid"
  ended_in "$what, ended by SIGTERM" 3 0
  after=$(sustain_saved)
  [ -n "$after" ] && [ "$after" != "$before" ] || fail "$what: the turn was lost (sustain \"$before\" before, \"$after\" after)"
  drain_stalled
  a_new_start_runs "$what"
  echo "$what: the window showed and answered; SIGTERM quit it with status 0 in $took ms, the turn kept"
done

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
# The end of the X server is heard wherever the main thread stands.
# The preloaded write waits in pause().
main_thread_held() { grep -q pause "/proc/$app_pid/wchan" 2>/dev/null; }
waits_for_the_other() { grep -qF "waiting up to 30 s" "$work/other.out"; }
# The last save's flush slowed to end just before the end's 4 s bound, or
# just after it, counted from the server's end (the watch waits 1 s for the
# held message thread first).
slowed_by() {
  case "$1" in
    *"just before the bound") echo 2900 ;;
    *"just after the bound") echo 3300 ;;
    *) echo 0 ;;
  esac
}
for held in "standard error full from the start" "standard error full when the settings open" "the log's write hanging" \
            "the log's write hanging, the last save ending just before the bound" \
            "the log's write hanging, the last save ending just after the bound" \
            "the folder's flush after the last save's rename hanging" "a start waiting for another copy"; do
  what="a copy whose X server ended, $held"
  rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE" "$work/x_ended"
  case "$held" in
    "standard error full from the start")
      fill_stalled
      start_with_stalled_error
      wait_for 30 window_up
      shoot_screen "$work/x_end_stalled_start.png"
      ;;
    "standard error full when the settings open")
      start_with_stalled_error
      wait_for 30 window_up
      shoot_screen "$work/x_end_before_settings.png"
      fill_stalled
      open_settings_and_search "$what"
      ;;
    "a start waiting for another copy")
      # The copy it waits for, stopped, answers nobody.
      start_app
      wait_for 30 window_up
      other_pid=$app_pid
      kill -STOP "$other_pid"
      : >"$work/other.out"
      mudhowl_start_app "$app" "$work/other.out" "$work"
      app_pid=$MUDHOWL_APP_PID
      wait_until 15 "$what: the start did not say that it waits" waits_for_the_other
      ;;
    "the folder's flush"*)
      # From the server's end on, a folder's flush never returns: the last
      # save puts its file in place, and hangs in the flush that follows.
      : >"$work/app.out"
      MUDHOWL_DISK_HANGS_ON=folders MUDHOWL_DISK_HANGS_WHEN="$work/x_ended" LD_PRELOAD="$hanging_disk" \
        mudhowl_start_app "$app" "$work/app.out" "$work"
      app_pid=$MUDHOWL_APP_PID
      wait_for 30 window_up
      shoot_screen "$work/x_end_before_folders_hang.png"
      before=$(sustain_saved)
      turn_knob_again
      ;;
    *)
      : >"$work/app.out"
      slow=$(slowed_by "$held") slow_when=""
      [ "$slow" -eq 0 ] || slow_when="$work/x_ended"
      MUDHOWL_DISK_HANGS_ON=log MUDHOWL_DISK_SLOW_WHEN="$slow_when" MUDHOWL_DISK_SLOW_MS="$slow" \
        LD_PRELOAD="$hanging_disk" mudhowl_start_app "$app" "$work/app.out" "$work"
      app_pid=$MUDHOWL_APP_PID
      wait_for 30 window_up
      shoot_screen "$work/x_end_before_log_hangs.png"
      before=$(sustain_saved)
      # The folder goes: the save of the turn takes it anew, and the message
      # thread writes that in the log.
      touch "$MUDHOWL_DISK_HANGS_WHEN"
      rm -rf "$maker"
      turn_knob_again
      wait_until 15 "$what: no write of the log hung" disk_hung
      wait_until 5 "$what: the main thread is not the one held" main_thread_held
      ;;
  esac
  touch "$work/x_ended"
  began=$(date +%s%N)
  kill -KILL "$MUDHOWL_XVFB_PID"
  ended_in "$what" 5 1
  case "$held" in
    "the log's write hanging")
      # The message thread answers nobody: the watch waits 1 s for it, then
      # saves what is stored and ends, waiting on nothing the held thread holds.
      [ "$took" -le $((2500 * scale)) ] || fail "$what: it ended $took ms after the server, not well within 4 s"
      last=$(tail -n 1 "$work/app.out")
      [[ "$last" == *" saved the device set-up and the pedal's state as they were a few seconds before, and ends." ]] \
        || fail "$what: its last line is \"$last\""
      grep -F "did not end" "$work/app.out" && fail "$what: it said that a save did not end"
      [ "$settings" -nt "$work/x_ended" ] || fail "$what: the settings file was not written after the server's end"
      after=$(sustain_saved)
      [ -n "$after" ] && [ "$after" != "$before" ] || fail "$what: the turn was not saved (sustain \"$before\" before, \"$after\" after)"
      ;;
    "the log's write hanging, "*)
      # At the bound's edge the last words are true of the file, whichever
      # side of it the save ended on.
      last=$(tail -n 1 "$work/app.out")
      if [ "$settings" -nt "$work/x_ended" ]; then
        grep -F "did not end" "$work/app.out" && fail "$what: the settings file was written after the server's end, yet it said that the save did not end"
        [[ "$last" == *" saved the device set-up and the pedal's state as they were a few seconds before, and ends." ]] \
          || fail "$what: the save ended, but its last line is \"$last\""
        held="$held: the save ended in time"
      else
        # The save that the watch's end refused may still tell its own failure
        # in the moment the watch gives its line: either is true of the file.
        grep -F " saved the device set-up" "$work/app.out" && fail "$what: the settings file was not written, yet it said that it was saved"
        [[ "$last" == *"saving what was pending did not end in time: the program ends without it." \
           || "$last" == *"could not be saved to $settings (the program was ending, and its time to save had run out)."* ]] \
          || fail "$what: the settings file was not written, but its last line is \"$last\""
        held="$held: the save did not end in time"
      fi
      ;;
    "the folder's flush"*)
      # The file holds the change: no line may say that the run ends without it.
      [ "$settings" -nt "$work/x_ended" ] || fail "$what: the settings file was not written after the server's end"
      grep -F "did not end" "$work/app.out" && fail "$what: the settings file was written after the server's end, yet it said that the save did not end"
      after=$(sustain_saved)
      [ -n "$after" ] && [ "$after" != "$before" ] || fail "$what: the turn was not saved (sustain \"$before\" before, \"$after\" after)"
      ;;
    "standard error full"*)
      log=$(newest "$maker"/logs/*_log_*.log)
      grep -q "The connection to the X display .* was lost" "$log" || fail "$what: its log does not say that the display was lost"
      ;;
    "a start waiting for another copy")
      grep -qF "was lost: Corvane-MudHowl ends. It had not started yet, so there was nothing to save." "$work/other.out" \
        || fail "$what: it did not say that it had nothing to save"
      kill -CONT "$other_pid"
      end_status "$other_pid" 5 "$what: the copy it waited for did not end within $((5 * scale)) s once it went on"
      other_pid=""
      [ "$rc" -eq 1 ] || fail "$what: the copy it waited for ended with status $rc"
      ;;
  esac
  rm -f "$MUDHOWL_DISK_HANGS_WHEN"
  drain_stalled
  mudhowl_start_xvfb || fail "the virtual X server did not start again"
  a_new_start_runs "$what"
  echo "a copy whose X server ended, $held: status 1 in $took ms; a new start on a new X server showed its window"
done

#------------------------------------------------------------------------------
# A save that a slow disk holds up 3 s, standard error unread, and the end
# 0.5 s into it: the end gives the save up after 2 s and says so while the
# unread stream holds it up another second, in which the save would put its
# file in place. What it said of each file stays true of the file at its path.
not_saved_lines() { # FILE, the drained standard error
  local log
  log=$(newest "$maker"/logs/*_log_*.log)
  grep -ahF -e "not saved to $settings" -e "not saved to $global" -e "not saved, and $settings" -e "not saved, and $global" \
    "$log" "$1" || true
}
keep_aside() { if [ -e "$1" ]; then cp -p "$1" "$2"; else rm -f "$2"; fi; } # FILE COPY
unchanged() { if [ -e "$2" ]; then cmp -s "$1" "$2"; else [ ! -e "$1" ]; fi; } # FILE COPY
# Under the sanitizers the save takes longer, so that their slower end still
# gives it up before it has ended.
slow_save_ms=$((2500 + 500 * scale))
for ender in "the X server's end" SIGTERM; do
  what="a copy whose standard error nobody reads, ended by $ender 0.5 s into a save that takes $slow_save_ms ms"
  rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"
  start_with_stalled_error MUDHOWL_DISK_HANGS_ON=files MUDHOWL_DISK_SLOW_MS="$slow_save_ms" LD_PRELOAD="$hanging_disk"
  wait_for 30 window_up
  shoot_screen "$work/slow_save_start.png"
  keep_aside "$settings" "$work/settings_before"
  keep_aside "$global" "$work/global_before"
  fill_stalled
  touch "$MUDHOWL_DISK_HANGS_WHEN"
  turn_knob_again
  wait_until 15 "$what: no save was slowed" disk_hung
  sleep 0.5
  began=$(date +%s%N)
  if [ "$ender" = SIGTERM ]; then
    kill -TERM "$app_pid"
  else
    kill -KILL "$MUDHOWL_XVFB_PID"
  fi
  ended_in "$what" 5 1
  timeout 1 cat <&7 >"$work/stalled_error" || true
  said=$(not_saved_lines "$work/stalled_error")
  for file in "$settings" "$global"; do
    copy="$work/settings_before"
    [ "$file" = "$settings" ] || copy="$work/global_before"
    unchanged "$file" "$copy" || [[ "$said" != *"not saved to $file"* && "$said" != *"not saved, and $file"* ]] \
      || fail "$what: $file changed after the end, yet it said: $said"
  done
  if unchanged "$settings" "$work/settings_before"; then
    [[ "$said" == *"The audio device set-up and the pedal's state: not saved"* ]] \
      || fail "$what: $settings kept what it held, but nothing said that the turn was not saved: $said"
    outcome="the settings file kept what it held, and it said so"
  else
    outcome="the settings file took the turn before the end said anything of it"
  fi
  rm -f "$MUDHOWL_DISK_HANGS_WHEN"
  [ "$ender" = SIGTERM ] || mudhowl_start_xvfb || fail "the virtual X server did not start again"
  a_new_start_runs "$what"
  echo "$what: status 1 in $took ms; $outcome"
done

#------------------------------------------------------------------------------
what="a copy whose standard error stopped being read, ended by SIGTERM while a save hangs"
rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"
start_with_stalled_error MUDHOWL_DISK_HANGS_ON=files LD_PRELOAD="$hanging_disk"
wait_for 30 window_up
shoot_screen "$work/before_hang.png"
touch "$MUDHOWL_DISK_HANGS_WHEN"
turn_knob_again
wait_until 15 "$what: no save hung" disk_hung
fill_stalled
began=$(date +%s%N)
kill -TERM "$app_pid"
ended_in "$what" 5 1
log=$(newest "$maker"/logs/*_log_*.log)
told="The audio device set-up and the pedal's state: not saved to $settings, which keeps what it held before."
grep -qF "$told" "$log" || fail "$what: its log does not say \"$told\""
rm -f "$MUDHOWL_DISK_HANGS_WHEN"
drain_stalled
a_new_start_runs "$what"
echo "$what: status 1 in $took ms; its log kept the line"

exec 7>&-
