#!/usr/bin/env bash
# Starts the real application as a user would and checks it from outside.
#
#   live       live audio through the JACK server matches an offline render of the
#              same state; an interrupt quits cleanly and saves the state
#   damaged    damaged properties files and values start with defaults and quit
#              cleanly, and leave a file the next start reads; a refused file is
#              told with its reason, a stored state that does not decode and a
#              device set-up that cannot be read (with the device used instead)
#              are told and the file holding them copied, once, before the quit
#              replaces them
#   nodisplay  without an X display the application says so and ends
#   crash      a fatal signal to the running application leaves its crash report
#              in the log, and the next start marks that log as examined; a
#              turned knob is stored within seconds and survives a SIGKILL
#   noaudio    JACK chosen while no JACK server runs: the window shows that there
#              is no audio, and the application quits cleanly
#   unsaved    a properties file that cannot be written, or that would grow past
#              the size the program reads: the window and the log say so once, a
#              failure at quit reaches the log and standard error, and what is in
#              the file's place stays as it was; what a killed save left beside
#              the file is removed at the start; a start that changes nothing in
#              a settings folder made read-only after the first run writes
#              nothing and tells nothing
#   secondstart  on a desktop of its own (openbox): a start whose lock cannot be
#              opened ends and says why; a second start while the application
#              runs brings its minimised window to the front and ends, saying
#              so; a start while it quits waits for it, then opens its own window;
#              once the window manager has ended, a second start still brings
#              the window above another that covers it, with the focus
#   folderchanged  the settings folder made writable after a read-only first
#              start, its lock file removed, or the folder removed, under a
#              running copy: a second start runs (or is handed over), and the
#              second copy's change is what the settings keep after both quit;
#              the first copy tells once that it no longer saves; a folder moved
#              aside or relinked gets nothing more, its new one the state shown
#   endedfromoutside  (ended_from_outside.sh) a start that waits for another
#              copy ends at once on SIGINT, SIGTERM or SIGHUP, writing only its
#              line in the log of starts; a running copy ended by one of them,
#              or by the end of its X server, just after a change keeps it
#   closedstreams  (closed_streams.sh) a copy started with standard output and
#              error closed, or all three standard streams, finds /dev/null in
#              their place, runs on, and SIGTERM ends it at once, keeping a
#              change made just before
#   diskhangs  (disk_hangs.sh) a copy whose disk hangs in a save still answers,
#              and SIGTERM or the end of its X server ends it within 5 s with
#              status 1, saying what was not saved; a new start runs at once
#   diskhangsmoved  (disk_hangs.sh) the same with the settings folder moved
#              aside while the save hangs: every end says of each file what is
#              true of the file at the path it names; and a save that a slow
#              disk holds up then lands in the folder at the path, the folder
#              left behind keeping every file as it was
#   heldends   (held_ends.sh) an end comes in time wherever the copy is held:
#              a first start on a disk that hangs shows its window and SIGTERM
#              ends it; a start held in a write to a standard error nobody
#              reads ends once it stood still for 10 s; the quit signals
#              blocked by whoever started it still quit it; with standard error
#              unread, the end of the X server and SIGTERM beside a hung save
#              end it in time
#   notrun     starts that do not run (handed over, refused, without a display),
#              on a damaged settings folder and on an empty one, leave the
#              settings folder and the logs as they were but for a line in the
#              log of starts; five starts at once, with other runtime folders,
#              on a damaged settings file run one copy, which keeps the file
#              once and names that copy; a start beside a stopped copy gives up
#              after the wait limit and says so in the log of starts
#
# damaged and unsaved live in settings_file_faults.sh; secondstart, notrun and
# folderchanged in other_copies.sh; this file holds the helpers they all use.
#
# Usage: app_end_to_end.sh MODE APPLICATION LIVECHECK SCREENSHOT_FOLDER
# Every mode but nodisplay and secondstart starts a virtual X server of its own
# (Xvfb): the window is judged on screenshots of the whole screen, where another
# test's window could cover it or light the screen before it has drawn;
# secondstart starts one with a window manager. live needs a running JACK
# server (jackd -d dummy -r 48000 -p 256): scripts/test.sh starts it.
set -Eeuo pipefail
# A command that ends the script on its own, its output thrown away or none,
# still says where. (A failure inside a command substitution, where errexit is
# off, is only the substitution's.)
trap 'failed_status=$?; [[ $- != *e* ]] || echo "FAIL: ${BASH_SOURCE[0]##*/} line $LINENO: \"$BASH_COMMAND\" ended with status $failed_status" >&2' ERR

mode=$1 app=$2 check=$3 shots=$4
# The sanitizer builds run several times slower: every time limit here grows
# by this whole factor (scripts/sanitize.sh sets it).
scale=${MUDHOWL_TEST_TIME_SCALE:-1}

work=$(mktemp -d /tmp/mudhowl_e2e.XXXXXX)
app_pid=""
other_pid=""
pids=()

# shellcheck source=scripts/display.sh
source "$(dirname "$0")/../../scripts/display.sh"

# JACK's library makes its metadata database anew at a client's open where a
# JACK server's exit removed it. A copy ended in the middle of that leaves it
# half made, and every JACK client of that user (the copies started as nobody
# have their own) then waits on it for over a minute at each open: later tests
# would fail far from the cause.
half_made_jack_dbs() { ls /dev/shm/jack_db-*/__db.metadata.db 2>/dev/null || true; }
half_made_before=$(half_made_jack_dbs)

cleanup() {
  local pid file left made_here=0
  for pid in "$app_pid" "$other_pid" "${pids[@]}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -CONT "$pid" 2>/dev/null || true
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  mudhowl_stop_display
  rm -rf "$work"

  # One that a client is making right now is in place a moment later.
  left=$(half_made_jack_dbs)
  [ -z "$left" ] || { sleep 1; left=$(half_made_jack_dbs); }
  for file in $left; do
    if grep -qxF "$file" <<<"$half_made_before"; then
      echo "warning: JACK's metadata database was half made before this test began: $file" >&2
    else
      rm -f "$file"
      echo "FAIL: this test left JACK's metadata database half made: $file (now removed)" >&2
      made_here=1
    fi
  done
  [ "$made_here" -eq 0 ] || exit 1
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local out
  for out in "$work"/*.out; do
    if [ -f "$out" ]; then
      echo "--- application output ($(basename "$out")) ---" >&2
      tail -n 400 "$out" >&2
    fi
  done
  exit 1
}

if [ "$mode" != nodisplay ] && [ "$mode" != secondstart ]; then
  mudhowl_start_xvfb || fail "the virtual X server did not start"
fi

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
maker="$XDG_CONFIG_HOME/Corvane"
settings="$maker/Corvane-MudHowl.settings"
global="$maker/Corvane-MudHowl_plugin.config"
starts_log="$maker/logs/Corvane-MudHowl_starts.log"
window_name="Corvane-MudHowl"
client="Corvane-MudHowl"

# The helper's own processors write logs and settings: keep them out of the
# application's folders.
checker() { HOME="$work/checker" XDG_CONFIG_HOME="$work/checker/.config" "$check" "$@"; }

# shellcheck source=scripts/app.sh
source "$(dirname "$0")/../../scripts/app.sh"

start_app() {
  : >"$work/app.out"
  mudhowl_start_app "$app" "$work/app.out" "$work"
  app_pid=$MUDHOWL_APP_PID
}

# Reads the whole tree: an early exit would fail the pipeline under pipefail.
window_id() { xwininfo -root -tree 2>/dev/null | awk -v name="\"$window_name\":" '$2 == name && !found { print $1; found = 1 }'; }
window_count() { xwininfo -root -tree 2>/dev/null | awk -v name="\"$window_name\":" '$2 == name' | wc -l; }

# Fails at once, with the application's exit status, when it has ended.
# Usage: alive_or_fail WHEN (what the script was doing, for the message)
alive_or_fail() {
  [ -n "$app_pid" ] || fail "the application is not running $1"
  kill -0 "$app_pid" 2>/dev/null && return 0
  local rc=0
  wait "$app_pid" 2>/dev/null || rc=$?
  app_pid=""
  fail "the application ended with status $rc $1"
}

# Sets window to the id of the application's window, and fails at once when
# the application or its window is gone: xwininfo and xdotool given an empty
# id wait for a mouse click instead.
# Usage: find_window WHEN
find_window() {
  alive_or_fail "$1"
  window=$(window_id)
  [ -n "$window" ] || fail "the window is gone $1"
}

window_up() {
  local id
  id=$(window_id)
  [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable"
}
ports_up() { jack_lsp 2>/dev/null | grep -q "^$client:out_2$"; }

wait_for() { # seconds condition...
  local limit=$(($1 * 10 * scale)) n=0
  shift
  until "$@"; do
    alive_or_fail "while waiting for: $*"
    n=$((n + 1))
    [ "$n" -le "$limit" ] || fail "the application did not come up ($*)"
    sleep 0.1
  done
}

# Waits for the condition, whatever runs or ends meanwhile.
wait_until() { # seconds what condition...
  local limit=$(($1 * 10 * scale)) what=$2 n=0
  shift 2
  until "$@"; do
    n=$((n + 1))
    [ "$n" -le "$limit" ] || fail "$what"
    sleep 0.1
  done
}

ended() { ! kill -0 "$1" 2>/dev/null; }

# Waits for a process of this shell to end, and sets rc to its status.
# Usage: end_status PID SECONDS WHAT (what failed when it does not end)
end_status() {
  wait_until "$2" "$3" ended "$1"
  rc=0
  { wait "$1"; } 2>/dev/null || rc=$? # no "Killed" or "Hangup" line from the shell
}

# SIGINT is the Ctrl-C of a terminal: the copy quits cleanly, with status 0.
# Usage: quit_copy PID WHAT
quit_copy() {
  kill -INT "$1"
  end_status "$1" 30 "$2 did not quit within $((30 * scale)) s of SIGINT"
  [ "$rc" -eq 0 ] || fail "$2 ended with status $rc after SIGINT"
}

quit_app() {
  alive_or_fail "before it was asked to quit"
  quit_copy "$app_pid" "the application"
  app_pid=""

  local log
  log=$(newest "$maker"/logs/*.log 2>/dev/null || true)
  [ -n "$log" ] || fail "the application wrote no log"
  [ "$(tail -n 1 "$log" | tr -d '\r\n')" = "Exiting gracefully..." ] || fail "the log does not end with \"Exiting gracefully...\""
}

# The newest of the files given. The whole listing is read: head would leave
# ls writing into a closed pipe once it passes a buffer (the 50 logs a run
# keeps do), and under pipefail that ends the script.
newest() { ls -t "$@" | awk 'NR == 1'; }

# Every name under the settings folder with its inode and kind, and the bytes
# of every file, but for the log of starts (and the folder of logs, which it
# may make) and the bytes of the logs given: what a start that does not run
# must leave as it was.
folder_state() { # logs whose bytes may change
  local path
  find "$maker" ! -path "$starts_log" ! -path "$maker/logs" -printf '%p %i %y\n' | sort
  find "$maker" -type f ! -path "$starts_log" | sort | while read -r path; do
    [[ " $* " == *" $path "* ]] || echo "$path $(md5sum <"$path")"
  done
}
# Every name under the folder, and of each file, but the log given, its
# inode, modification time to the nanosecond and bytes.
# Usage: files_kept FOLDER LOG (the log's path in the folder)
files_kept() {
  local path
  find "$1" -mindepth 1 ! -path "$1/$2" | sort | while read -r path; do
    if [ -f "$path" ] && [ ! -L "$path" ]; then
      echo "${path#"$1/"} $(stat -c '%i %.9Y' "$path") $(md5sum <"$path" | cut -d ' ' -f 1)"
    else
      echo "${path#"$1/"} $(stat -c '%F' "$path")"
    fi
  done
}
# A folder of the user's own, made as the user makes one (as root, for the
# user nobody that run_as_user starts the program as).
own_folder() {
  mkdir -m 700 "$1"
  [ "$(id -u)" != 0 ] || [ "${as_nobody:-no}" != yes ] || chown nobody:nogroup "$1"
}
starts_logged() { [ -f "$starts_log" ] && wc -l <"$starts_log" || echo 0; }

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The window maps before its first frame is drawn, showing the theme's
# background colour until then: wait until its area holds more than one colour.
shoot_screen() { # file
  local geometry colours=0
  mkdir -p "$shots"
  for _ in $(seq $((40 * scale))); do
    find_window "before it drew"
    geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
                                               /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }') \
      || fail "the window went before it drew"
    import -window root "$1" || fail "no screenshot"
    colours=$(convert "$1" -crop "$geometry" +repage -format '%k' info:)
    [ "$colours" -gt 1 ] && return 0
    sleep 0.25
  done
  fail "the window drew nothing within $((10 * scale)) s"
}

# Pixels of the theme's accent red (shaded lighter or darker to read on the
# row, so told by red well above green and blue) at the left end of the
# window's bottom row, where the status row shows the sign that there is no audio.
no_audio_sign_pixels() { # screenshot: sets sign_pixels
  local geometry
  find_window "before its status row was read"
  geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
                                             /Width:/ { w = $2 } /Height:/ { h = $2 } END { print 220 "x" 30 "+" x "+" (y + h - 30) }') \
    || fail "the window went before its status row was read"
  sign_pixels=$(convert "$1" -crop "$geometry" +repage -fx 'r - max(g, b) > 0.3' -format '%[fx:round(mean*w*h)]' info:)
}

write_settings() { # VALUE elements...
  mkdir -p "$maker"
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
    printf '  %s\n' "$@"
    printf '</PROPERTIES>\n'
  } >"$settings"
}

stored_state() { sed -n 's/.*<VALUE name="filterState" val="\([^"]*\)".*/\1/p' "$settings" 2>/dev/null || true; }
sustain_saved() { checker value "$settings" sustainParam 2>/dev/null || true; }
lock_state() { sed -n 2p "$maker/Corvane-MudHowl.lock" 2>/dev/null || true; }
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# Drags the pedal's sustain knob with the mouse, as a user turns it: up, or
# down with the argument -1.
turn_knob() { # [sign] [window]
  local step sign=${1:-1} rises=()
  for step in 1 2 3 4 5 6 7 8; do
    rises+=($((12 * sign * step)))
  done
  drag_knob "${2:-}" "${rises[@]}"
}

# Presses on the sustain knob, moves the mouse through the heights given
# (pixels above the press, negative below it), 50 ms apart, and lets go.
# Usage: drag_knob WINDOW|"" RISE...
drag_knob() {
  local geometry X Y WIDTH HEIGHT SCREEN WINDOW x y rise
  if [ -n "$1" ]; then
    window=$1
  else
    find_window "before the knob was turned"
  fi
  shift
  geometry=$(xdotool getwindowgeometry --shell "$window") || fail "the window went before the knob was turned"
  eval "$geometry"
  x=$((X + WIDTH * knob_x / 1000)) y=$((Y + HEIGHT * knob_y / 1000))
  xdotool mousemove "$x" "$y" sleep 0.2 mousedown 1
  for rise in "$@"; do
    xdotool mousemove "$x" $((y - rise)) sleep 0.05
  done
  xdotool mouseup 1 sleep 0.2 mousemove $((X + 5)) $((Y + HEIGHT - 5))
}
# Where the sustain knob lies, in thousandths of the window.
knob_x=621 knob_y=245

# Turns the sustain knob of the running copy (down with SIGN -1), and a moment
# later ends the copy with the signal WAY, or by ending its X server (display):
# the turn is saved by the end itself, as the state saver would take seconds
# longer. Fails unless the copy ends with status 0 (1 for display), the turn
# is in the settings file and the lock says the copy quit; sets took to the
# milliseconds from the end's start to the copy's, before and after to the
# sustain saved before the turn and after the end.
# Usage: end_just_after_a_turn WHAT WAY SIGN [SCREENSHOT]
end_just_after_a_turn() {
  local what=$1 way=$2 wanted=0 began
  # The window maps before its first frame: a turn before it would be lost.
  shoot_screen "${4:-$work/drawn.png}"
  before=$(sustain_saved)
  turn_knob "$3"
  [ "$(sustain_saved)" = "$before" ] || fail "$what: the turn was saved before the end came, which then shows nothing"

  began=$(date +%s%N)
  if [ "$way" = display ]; then
    kill -KILL "$MUDHOWL_XVFB_PID"
    wanted=1
  else
    kill -"$way" "$app_pid"
  fi
  end_status "$app_pid" 10 "$what: it did not end"
  took=$(ms_since "$began")
  app_pid=""
  [ "$rc" -eq "$wanted" ] || fail "$what: it ended with status $rc"
  after=$(sustain_saved)
  [ -n "$after" ] && [ "$after" != "$before" ] || fail "$what: the turn was lost (sustain \"$before\" before, \"$after\" after)"
  [ "$(lock_state)" = quitting ] || fail "$what: the lock says \"$(lock_state)\""
}

# Has app start the application as a user who is not root, for whom a
# read-only folder stops a write; as root, the user nobody, with HOME and the
# runtime folder made that user's, as a login would.
run_as_user() {
  local as_user="$work/as_user.sh" own_copy
  if [ "$(id -u)" = 0 ]; then
    as_nobody=yes
    chmod 755 "$work"
    # A build under a private home is out of that user's reach: a copy is not.
    if ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$app"; then
      mkdir -p "$work/bin"
      cp "$app" "$work/bin/"
      chmod 755 "$work/bin" "$work/bin/$(basename "$app")"
      own_copy="$work/bin/$(basename "$app")"
      setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$own_copy" || fail "the user nobody may not run $own_copy either"
      app=$own_copy
    fi
    mkdir -p "$HOME"
    # The runtime folder a login would give that user, where it listens for later starts.
    chown nobody:nogroup "$HOME" "$(mudhowl_runtime_dir "$work")"
    printf '#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "%s"\n' "$app" >"$as_user"
  else
    printf '#!/bin/sh\nexec "%s"\n' "$app" >"$as_user"
  fi
  chmod 755 "$as_user"
  app=$as_user
}

# For the modes whose disk hangs in a save (HangingDisk.c, preloaded as
# LD_PRELOAD="$hanging_disk" once MUDHOWL_DISK_HANGS_WHEN exists). Neither copy
# needs audio, nor may it take the suite's JACK server.
use_hanging_disk() {
  export JACK_DEFAULT_SERVER="mudhowl_absent_$$"
  hanging_disk=${MUDHOWL_HANGING_DISK_LIBRARY:?the library that makes the disk hang}
  export MUDHOWL_DISK_HANGS_WHEN="$work/disk_hangs" MUDHOWL_DISK_HUNG_NOTE="$work/disk_hung"
  # The settings folder, its logs and a folder moved aside beside it: no other
  # file of the copy, JACK's library's above all, hangs.
  export MUDHOWL_DISK_HANGS_UNDER="$XDG_CONFIG_HOME"
  # The address sanitizer wants to load first; the preloaded library uses none of it.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
}
disk_hung() { [ -e "$MUDHOWL_DISK_HUNG_NOTE" ]; }

setup_value() { printf '<VALUE name="audioSetup">%s</VALUE>' "$1"; }
state_value() { printf '<VALUE name="filterState" val="%s"/>' "$1"; }

#==============================================================================
# shellcheck source=tests/endtoend/settings_file_faults.sh
source "$(dirname "$0")/settings_file_faults.sh"
# shellcheck source=tests/endtoend/other_copies.sh
source "$(dirname "$0")/other_copies.sh"

case "$mode" in
nodisplay)
  # Started as everywhere here, with a runtime folder of its own: a copy
  # running elsewhere would otherwise hold the one-instance lock and take the
  # start over.
  unset DISPLAY
  start_app
  rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" -ne 0 ] && [ "$rc" -lt 128 ] || fail "without a display the application ended with status $rc, not a clean error"
  grep -q "needs a graphical display" "$work/app.out" || fail "without a display the application gave no clear message"
  echo "without a display: status $rc, \"$(head -n 1 "$work/app.out")\""
  ;;

live)
  jack_wait -c 2>/dev/null | grep -q "^running" || fail "no JACK server: run through scripts/test.sh"

  # A changed knob, and oversampling that differs between playing live and
  # rendering offline, so that the render below must use the live choice.
  knobs=(sustainParam=0.85 os_factor=0.25 os_render_same=0 os_render_factor=0.75)
  checker state "$work/state.b64" "${knobs[@]}" || fail "could not make the saved state"

  write_settings \
    "$(setup_value '<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="256" audioDeviceInChans="11" audioDeviceOutChans="11"/>')" \
    "$(state_value "$(cat "$work/state.b64")")"

  # Padded: a plucked string, a pause, a steady sine for the harmonics, a tail.
  sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/pluck.wav" synth 2.0 pluck A2 gain -6
  sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/sine.wav" synth 1.0 sine 220 gain -12
  sox "$work/pluck.wav" "$work/sine.wav" "$work/input.wav" pad 0.5 1.0
  # pluck 0.5-2.5 s, sine 2.5-3.5 s.
  checker render "$work/state.b64" "$work/input.wav" "$work/reference.wav" || fail "the offline render failed"

  start_app
  wait_for 30 window_up
  wait_for 30 ports_up

  shoot_screen "$shots/app_window.png"
  no_audio_sign_pixels "$shots/app_window.png"
  [ "$sign_pixels" -eq 0 ] || fail "the window says there is no audio while JACK plays"

  # The dummy driver runs without real-time scheduling, so a busy machine makes
  # it drop blocks (xruns) that no program could avoid. A take that misses the
  # render while blocks were dropped says nothing about the program and is
  # played again; a take without xruns that misses it fails at once.
  take=1
  while :; do
    alive_or_fail "before the audio was played"
    start_ticks=$(cpu_ticks "$app_pid")
    start_ns=$(date +%s%N)
    checker playrec "$work/input.wav" "$work/live.wav" "$client" | tee "$work/playrec.out" \
      || fail "playing into the application failed"
    alive_or_fail "while the audio played"
    used=$(( $(cpu_ticks "$app_pid") - start_ticks ))
    elapsed_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
    awk -v t="$used" -v hz="$(getconf CLK_TCK)" -v ms="$elapsed_ms" \
      'BEGIN { printf "application CPU while playing: %.1f %% of one core over %.1f s\n", 100 * t / hz / (ms / 1000), ms / 1000 }'

    if checker compare "$work/reference.wav" "$work/live.wav" 2.5 1.0 220 0.5 3.5; then
      break
    fi
    xruns=$(sed -n 's/^xruns seen by the recording client: //p' "$work/playrec.out")
    if [ "${xruns:-0}" -eq 0 ] || [ "$take" -ge 3 ]; then
      fail "the live output does not match the render (take $take, ${xruns:-0} xruns)"
    fi
    echo "take $take missed the render with $xruns xruns: playing again"
    take=$((take + 1))
  done

  quit_app
  checker saved "$settings" --jack "${knobs[@]}" || fail "the saved state or device set-up did not come back"

  if [ -n "${MUDHOWL_JACKD_LOG:-}" ] && [ -f "$MUDHOWL_JACKD_LOG" ]; then
    echo "jackd xrun lines so far: $(grep -ci xrun "$MUDHOWL_JACKD_LOG" || true)"
    grep -i xrun "$MUDHOWL_JACKD_LOG" | tail -n 5 || true
  fi
  ;;

noaudio)
  if grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null; then
    echo "skipped: with a sound card the application plays through it instead"
    exit 0
  fi

  # JACK stays the stored choice, but its clients look for a server nobody runs.
  export JACK_DEFAULT_SERVER="mudhowl_absent_$$"
  write_settings "$(setup_value '<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>')"

  start_app
  wait_for 30 window_up
  shoot_screen "$shots/app_window_no_audio.png"
  no_audio_sign_pixels "$shots/app_window_no_audio.png"
  [ "$sign_pixels" -gt 20 ] || fail "the window does not show that there is no audio ($sign_pixels accent pixels)"
  quit_app
  echo "without a JACK server: the window shows the sign ($sign_pixels accent pixels) and the application quit cleanly"
  ;;

damaged)
  mode_damaged
  ;;

crash)

  # Every fatal signal the handler takes, with the window, its OpenGL context
  # and the audio device up: whatever they bring must leave the handler in place.
  for sig in SEGV ABRT BUS FPE ILL SYS; do
    rm -rf "$maker"
    start_app
    wait_for 30 window_up
    alive_or_fail "before SIG$sig was sent"
    kill -"$sig" "$app_pid"
    rc=0
    { wait "$app_pid"; } 2>/dev/null || rc=$? # no "Killed" line from the shell
    app_pid=""
    [ "$rc" -eq $((128 + 9)) ] || fail "SIG$sig: the application ended with status $rc, not by the handler's SIGKILL"

    log=$(newest "$maker"/logs/*.log 2>/dev/null || true)
    [ -n "$log" ] || fail "SIG$sig: the application wrote no log"
    grep -q "Interrupt signal received!" "$log" || fail "SIG$sig: the log has no crash report"
    [ "$(tail -n 1 "$log" | tr -d '\r\n')" = "Plugin crashing!!!" ] || fail "SIG$sig: the log does not end with \"Plugin crashing!!!\""
    echo "SIG$sig: crash report written, status $rc"
  done

  crashed=$log
  start_app
  wait_for 30 window_up
  quit_app
  grep -q "The crash in this log file is now being examined!" "$crashed" || fail "the next start did not mark the crashed log"
  echo "the next start marked the crashed log and quit cleanly"

  # A change is stored within seconds, while the program runs: a kill loses no more.
  checker state "$work/default.b64" || fail "could not make the default state"
  printf '<PROPERTIES><VALUE name="filterState" val="%s"/></PROPERTIES>' "$(cat "$work/default.b64")" >"$work/default.settings"
  default=$(checker value "$work/default.settings" sustainParam) || fail "could not read the default state"

  start_app
  wait_for 30 window_up
  shoot_screen "$shots/app_window_before_turn.png"
  before=$(stored_state)
  turn_knob
  n=0
  until now=$(stored_state) && [ -n "$now" ] && [ "$now" != "$before" ]; do
    alive_or_fail "after the knob was turned"
    n=$((n + 1))
    [ "$n" -le $((150 * scale)) ] || fail "the turned knob was not stored within $((15 * scale)) s"
    sleep 0.1
  done
  turned=$(checker value "$settings" sustainParam) || fail "the stored state does not restore"
  [ "$turned" != "$default" ] || fail "the knob did not turn (sustain $turned)"
  echo "the turned knob (sustain $default -> $turned) was stored $((n / 10)).$((n % 10)) s after the turn"

  alive_or_fail "before it was killed"
  kill -KILL "$app_pid"
  { wait "$app_pid"; } 2>/dev/null || true
  app_pid=""
  start_app
  wait_for 30 window_up
  quit_app
  back=$(checker value "$settings" sustainParam) || fail "the state saved after the restart does not restore"
  [ "$back" = "$turned" ] || fail "after a SIGKILL and a restart the sustain knob came back as $back, not $turned"
  echo "after a SIGKILL and a restart the sustain knob came back as $back"
  ;;

unsaved)
  mode_unsaved
  ;;

secondstart)
  mode_secondstart
  ;;

notrun)
  mode_notrun
  ;;

folderchanged)
  mode_folderchanged
  ;;

endedfromoutside)
  # shellcheck source=tests/endtoend/ended_from_outside.sh
  source "$(dirname "$0")/ended_from_outside.sh"
  ;;

closedstreams)
  # shellcheck source=tests/endtoend/closed_streams.sh
  source "$(dirname "$0")/closed_streams.sh"
  ;;

diskhangs | diskhangsmoved)
  # shellcheck source=tests/endtoend/disk_hangs.sh
  source "$(dirname "$0")/disk_hangs.sh"
  ;;

heldends)
  # shellcheck source=tests/endtoend/held_ends.sh
  source "$(dirname "$0")/held_ends.sh"
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
