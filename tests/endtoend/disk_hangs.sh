# Sourced by app_end_to_end.sh for the modes diskhangs and diskhangsmoved (the
# rows whose settings folder is moved aside), with its helpers and the virtual
# X server it started.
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
#
# With the settings folder moved aside and made anew (or replaced by a file)
# while a save hangs, every end (SIGTERM, SIGINT, SIGHUP, the close button, the
# X server's end) still ends in time with status 1, and every file it says
# "keeps what it held before" lies at the path it names with those bytes; one
# it says "was not made" lies nowhere there. And a save that a slow disk holds
# up while the folder is moved aside lands in the folder at the path, not in
# the one left behind, which keeps every file as it was.

use_hanging_disk
# Usage: start_on_disk ON: starts a copy whose disk hangs (or slows) on what
# ON names once MUDHOWL_DISK_HANGS_WHEN exists, and waits until its window drew.
start_on_disk() {
  : >"$work/app.out"
  MUDHOWL_DISK_HANGS_ON=$1 LD_PRELOAD="$hanging_disk" mudhowl_start_app "$app" "$work/app.out" "$work"
  app_pid=$MUDHOWL_APP_PID
  wait_for 30 window_up
  shoot_screen "$work/before.png"
}
left_beside() { find "$maker" -maxdepth 1 -name '.Corvane-MudHowl.settings.*' | wc -l; }

sign=1
ways=("TERM files" "TERM folders" "display files")
[ "$mode" = diskhangs ] || ways=()
for way in "${ways[@]}"; do
  read -r end on <<<"$way"
  what="a copy whose disk hangs in an fsync of its ${on}, ended by SIG$end"
  [ "$end" != display ] || what="a copy whose disk hangs in an fsync of its ${on}, whose X server ended"
  rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"

  start_on_disk "$on"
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
if [ "$mode" = diskhangs ]; then
  what="a quit slowed by its disk, whose X server ended once its window had gone"
  rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"
  MUDHOWL_DISK_SLOW_MS=250 start_on_disk files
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
fi

# What the lines on standard error say of each file, checked against the files:
# each one that "keeps what it held before" lies at the path named with the
# bytes it held when the copy of the folder in before was taken, and each one
# that "was not made" lies nowhere. Sets claims to how many were checked.
# Usage: check_what_was_said WHAT BEFORE_FOLDER
check_what_was_said() {
  local what=$1 kept_before=$2 path said
  claims=0
  said=$(cat "$work/app.out")
  while read -r path; do
    [ -n "$path" ] || continue
    claims=$((claims + 1))
    [ -f "$path" ] || fail "$what: it said that $path keeps what it held before, and there is no such file"
    cmp -s "$path" "$kept_before/$(basename "$path")" || fail "$what: it said that $path keeps what it held before, and its bytes changed"
  done < <({ grep -oE "not saved to /[^ ,]+, which keeps what it held before|could not be saved to /[^ ]+ \([^)]*\)\. The file keeps what it held before|\. /[^ ,]+ keeps what it held before" <<<"$said" || true; } |
             sed -E 's/^not saved to (\/[^ ,]+),.*/\1/; s/^could not be saved to (\/[^ ]+) \(.*/\1/; s/^\. (\/[^ ,]+) keeps.*/\1/')
  while read -r path; do
    [ -n "$path" ] || continue
    claims=$((claims + 1))
    [ ! -e "$path" ] || fail "$what: it said that $path was not made, and it lies there"
  done < <({ grep -oE "and /[^ ,]+ was not made|could not be saved to /[^ ]+ \([^)]*\)\. The file was not made" <<<"$said" || true; } |
             sed -E 's/^and (\/[^ ,]+) was not made/\1/; s/^could not be saved to (\/[^ ]+) \(.*/\1/')
  grep -qF "$(basename "$settings")" <<<"$said" || fail "$what: it said nothing of $(basename "$settings"): $said"
  # A reading of the lines that matched none of them would check nothing.
  [ "$claims" -gt 0 ] || fail "$what: none of its lines said what a file keeps or that it was not made: $said"
}

[ "$mode" = diskhangsmoved ] || return 0

aside="$XDG_CONFIG_HOME/Corvane_aside"
kept_before="$work/kept_before"
# Each row begins with a settings folder that holds both settings files.
start_app
wait_for 30 window_up
quit_app
for way in "TERM folder" "INT folder" "HUP folder" "close folder" "display folder" "TERM file"; do
  read -r end replacement <<<"$way"
  what="a save hung, the settings folder moved aside and $([ "$replacement" = folder ] && echo "made anew" || echo "a file put in its place"), then SIG$end"
  [ "$end" != close ] || what="${what% then*} then the close button"
  [ "$end" != display ] || what="${what% then*} then the X server's end"
  rm -rf "$kept_before" "$aside"
  rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"
  # The close button is the window manager's.
  if [ "$end" = close ]; then
    mudhowl_stop_display
    mudhowl_start_wm_display || fail "the virtual X server with a window manager did not start"
  fi

  start_on_disk files
  mkdir "$kept_before"
  find "$maker" -maxdepth 1 -type f -exec cp -p {} "$kept_before/" \;

  touch "$MUDHOWL_DISK_HANGS_WHEN"
  turn_knob "$sign"
  sign=$((-sign))
  wait_until 15 "$what: no save hung" disk_hung
  mv "$maker" "$aside"
  if [ "$replacement" = folder ]; then own_folder "$maker"; else : >"$maker"; fi
  turn_knob "$sign"
  sign=$((-sign))
  sleep 1

  began=$(date +%s%N)
  case "$end" in
    display) kill -KILL "$MUDHOWL_XVFB_PID" ;;
    close) wmctrl -i -c "$(window_id)" ;;
    *) kill -"$end" "$app_pid" ;;
  esac
  end_status "$app_pid" 5 "$what: it did not end within $((5 * scale)) s"
  took=$(ms_since "$began")
  app_pid=""
  [ "$rc" -eq 1 ] || fail "$what: it ended with status $rc"
  check_what_was_said "$what" "$kept_before"

  if [ "$end" = display ] || [ "$end" = close ]; then
    mudhowl_stop_display
    mudhowl_start_xvfb || fail "the virtual X server did not start again"
  fi
  rm -rf "$maker"
  mv "$aside" "$maker"
  echo "$what: status 1, $took ms after it; each of the $claims files it named is as it said"
done

# Every fsync of a file slowed to 3 s: a save of a turn is under way when the
# settings folder is moved aside and made anew, and a turn follows. The folder
# left behind keeps every file, but for the run's log, with its bytes and
# time, and nothing the save made is left there; the folder at the path holds
# the turn made after the move.
what="a save slowed by the disk while the settings folder was moved aside and made anew"
rm -f "$MUDHOWL_DISK_HANGS_WHEN" "$MUDHOWL_DISK_HUNG_NOTE"
rm -rf "$aside"
MUDHOWL_DISK_SLOW_MS=3000 start_on_disk files
sleep 1
run_log="logs/$(basename "$(newest "$maker"/logs/*_log_*.log)")"
saved_before=$(sustain_saved)
before=$(files_kept "$maker" "$run_log")

touch "$MUDHOWL_DISK_HANGS_WHEN"
turn_knob -1
wait_until 15 "$what: no save was slowed" disk_hung
mv "$maker" "$aside"
own_folder "$maker"
turn_knob -1
turned_at_the_path() { [ -f "$settings" ] && [ -n "$(sustain_saved)" ] && [ "$(sustain_saved)" != "$saved_before" ]; }
wait_until 30 "$what: the folder at the path did not get the turn" turned_at_the_path
saved_at_the_path=$(sustain_saved)
# A quit waits 2 s for a save: the last slowed one ends first.
rm -f "$MUDHOWL_DISK_HANGS_WHEN"
sleep 3.5
kill -TERM "$app_pid"
end_status "$app_pid" 10 "$what: it did not end within $((10 * scale)) s of SIGTERM"
app_pid=""
[ "$rc" -eq 0 ] || fail "$what: it ended with status $rc"
after=$(files_kept "$aside" "$run_log")
[ "$after" = "$before" ] || fail "$what: the folder left behind changed:
$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' || true)"
# Both turns went down: the quit keeps the second, never the value from before.
awk -v now="$(sustain_saved)" -v then="$saved_at_the_path" 'BEGIN { exit !(now != "" && now + 0 <= then + 0) }' \
  || fail "$what: the folder at the path holds sustain \"$(sustain_saved)\" after the quit, above the $saved_at_the_path saved there before"
echo "$what: the folder left behind kept its $(echo "$before" | wc -l) names, bytes and times; the folder at the path holds the turn (sustain $saved_before -> $saved_at_the_path)"
