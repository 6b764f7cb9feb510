# Sourced by app_end_to_end.sh for the mode diskhangs, with its helpers and the
# virtual X server it started.
#
# A disk that stops answering in the middle of a save (every fsync of a file,
# or of a folder after a save's rename, never returns: HangingDisk.c, preloaded)
# freezes no window and keeps no end from coming. The window still answers the
# mouse; SIGTERM ends the copy within 5 s with status 1, saying on standard
# error and in its log what was not saved, or that the file was replaced but
# not confirmed; the end of its X server ends it within 5 s with status 1 and
# says that nothing more was saved. A new start then takes the lock at once,
# and removes what the stopped save left beside the file.
#
# A disk that is only slow (every fsync of a file 250 ms late) keeps a quit
# under way once its window has gone: the X server's end then, in the quit's
# last second, lets the quit end as a quit, with status 0 and everything
# saved, also where the program's connections to the ended server close.

use_hanging_disk
left_beside() { find "$maker" -maxdepth 1 -name '.Corvane-MudHowl.settings.*' | wc -l; }

sign=1
for way in "TERM files" "TERM folders" "display files"; do
  read -r end on <<<"$way"
  what="a copy whose disk hangs in an fsync of its ${on}, ended by SIG$end"
  [ "$end" != display ] || what="a copy whose disk hangs in an fsync of its ${on}, whose X server ended"
  rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"

  : >"$work/app.out"
  MUDHOWL_DISK_HANGS_ON=$on LD_PRELOAD="$hanging_disk" mudhowl_start_app "$app" "$work/app.out" "$work"
  app_pid=$MUDHOWL_APP_PID
  wait_for 30 window_up
  shoot_screen "$work/before.png"
  before=$(sustain_saved)
  existed=no
  [ -e "$settings" ] && existed=yes

  # The periodic save of the turn hangs.
  touch "$MUDHOWL_DISK_HANGS_WHEN"
  turn_knob "$sign"
  sign=$((-sign))
  wait_until 15 "$what: no save hung" disk_hung

  # The window answers: another turn is drawn.
  shoot_screen "$work/hung.png"
  turn_knob "$sign"
  sleep 0.5
  shoot_screen "$work/answered.png"
  cmp -s "$work/hung.png" "$work/answered.png" && fail "$what: the window did not answer a turn while the save hung"

  began=$(date +%s%N)
  if [ "$end" = display ]; then
    kill -KILL "$MUDHOWL_XVFB_PID"
  else
    kill -"$end" "$app_pid"
  fi
  end_status "$app_pid" 5 "$what: it did not end within $((5 * scale)) s"
  took=$(ms_since "$began")
  app_pid=""
  ended_with=$rc
  [ "$ended_with" -eq 1 ] || fail "$what: it ended with status $ended_with"

  after=$(sustain_saved)
  log=$(newest "$maker"/logs/*_log_*.log)
  case "$way" in
    "TERM files")
      told="The audio device set-up and the pedal's state: not saved to $settings, which keeps what it held before."
      [ "$existed" = yes ] || told="The audio device set-up and the pedal's state: not saved, and $settings was not made."
      [ "$after" = "$before" ] || fail "$what: the settings file changed (sustain \"$before\" before, \"$after\" after)"
      ;;
    "TERM folders")
      told="The audio device set-up and the pedal's state: saved to $settings as they stood before the last changes, which were not saved; the disk had not yet confirmed the save."
      [ "$after" != "$before" ] || fail "$what: the turn is not in the settings file, which was said to be saved"
      ;;
    *)
      told="a save already under way did not end within 2 s, so nothing more was saved before the program ends."
      ;;
  esac
  grep -qF "$told" "$work/app.out" || fail "$what: standard error does not say \"$told\""
  grep -qF "$told" "$log" || fail "$what: its log does not say \"$told\""
  grep -F "$told" "$work/app.out"

  if [ "$end" = display ]; then
    mudhowl_start_xvfb || fail "the virtual X server did not start again"
  fi

  # The lock went with the process: a new start runs at once, and removes what
  # the stopped save left beside the file.
  start_app
  wait_for 10 window_up
  grep -q "waiting" "$work/app.out" && fail "after $what, a new start waited: $(cat "$work/app.out")"
  [ "$(left_beside)" -eq 0 ] || fail "after $what, a new start left the stopped save's file: $(ls -a "$maker")"
  quit_app
  echo "$what: status $ended_with, $took ms after it; it said what was saved; a new start ran and cleaned up"
done

#------------------------------------------------------------------------------
what="a quit slowed by its disk, whose X server ended once its window had gone"
rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"
: >"$work/app.out"
MUDHOWL_DISK_HANGS_ON=files MUDHOWL_DISK_SLOW_MS=250 LD_PRELOAD="$hanging_disk" mudhowl_start_app "$app" "$work/app.out" "$work"
app_pid=$MUDHOWL_APP_PID
wait_for 30 window_up
shoot_screen "$work/before_slow_quit.png"
before=$(sustain_saved)
touch "$MUDHOWL_DISK_HANGS_WHEN"
turn_knob "$sign"
kill -TERM "$app_pid"
window_gone() { [ "$(window_count)" -eq 0 ]; }
wait_until 5 "$what: the window did not go" window_gone
kill -KILL "$MUDHOWL_XVFB_PID"
began=$(date +%s%N)
end_status "$app_pid" 5 "$what: it did not end within $((5 * scale)) s"
took=$(ms_since "$began")
app_pid=""
[ "$rc" -eq 0 ] || fail "$what: it ended with status $rc, $took ms after the server"
after=$(sustain_saved)
[ -n "$after" ] && [ "$after" != "$before" ] || fail "$what: the turn was lost (sustain \"$before\" before, \"$after\" after)"
log=$(newest "$maker"/logs/*_log_*.log)
[ "$(tail -n 1 "$log" | tr -d '\r\n')" = "Exiting gracefully..." ] || fail "$what: its log does not end with \"Exiting gracefully...\""
grep -F "was lost" "$work/app.out" && fail "$what: it said that the display was lost, though it ended as a quit"
rm -f "$MUDHOWL_DISK_HANGS_WHEN"
mudhowl_start_xvfb || fail "the virtual X server did not start again"
echo "$what: status 0, $took ms after the server; the turn kept, its log ended as a quit's"
