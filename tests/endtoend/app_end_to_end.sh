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
#              the first copy tells once that it no longer saves
#   endedfromoutside  (ended_from_outside.sh) a start that waits for another
#              copy ends at once on SIGINT, SIGTERM or SIGHUP, writing only its
#              line in the log of starts; a running copy ended by one of them,
#              or by the end of its X server, just after a change keeps it
#   notrun     starts that do not run (handed over, refused, without a display),
#              on a damaged settings folder and on an empty one, leave the
#              settings folder and the logs as they were but for a line in the
#              log of starts; five starts at once, with other runtime folders,
#              on a damaged settings file run one copy, which keeps the file
#              once and names that copy; a start beside a stopped copy gives up
#              after the wait limit and says so in the log of starts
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
trap 'failed_status=$?; [[ $- != *e* ]] || echo "FAIL: line $LINENO: \"$BASH_COMMAND\" ended with status $failed_status" >&2' ERR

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

cleanup() {
  local pid
  for pid in "$app_pid" "$other_pid" "${pids[@]}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -CONT "$pid" 2>/dev/null || true
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  mudhowl_stop_display
  rm -rf "$work"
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
starts_logged() { [ -f "$starts_log" ] && wc -l <"$starts_log" || echo 0; }

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The window maps before its first frame is drawn: wait for something on screen.
shoot_screen() { # file
  local lit=0
  mkdir -p "$shots"
  for _ in $(seq $((40 * scale))); do
    find_window "before it drew"
    import -window root "$1" || fail "no screenshot"
    lit=$(convert "$1" -format '%[fx:mean>0.01]' info:)
    [ "$lit" = 1 ] && return 0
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

# Drags the pedal's sustain knob with the mouse, as a user turns it: up, or
# down with the argument -1.
turn_knob() { # [sign] [window]
  local geometry X Y WIDTH HEIGHT SCREEN WINDOW x y step sign=${1:-1}
  if [ -n "${2:-}" ]; then
    window=$2
  else
    find_window "before the knob was turned"
  fi
  geometry=$(xdotool getwindowgeometry --shell "$window") || fail "the window went before the knob was turned"
  eval "$geometry"
  x=$((X + WIDTH * knob_x / 1000)) y=$((Y + HEIGHT * knob_y / 1000))
  xdotool mousemove "$x" "$y" sleep 0.2 mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove "$x" $((y - 12 * sign * step)) sleep 0.05
  done
  xdotool mouseup 1 sleep 0.2 mousemove $((X + 5)) $((Y + HEIGHT - 5))
}
# Where the sustain knob lies, in thousandths of the window.
knob_x=621 knob_y=245

# Has app start the application as a user who is not root, for whom a
# read-only folder stops a write; as root, the user nobody, with HOME and the
# runtime folder made that user's, as a login would.
run_as_user() {
  local as_user="$work/as_user.sh" own_copy
  if [ "$(id -u)" = 0 ]; then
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

setup_value() { printf '<VALUE name="audioSetup">%s</VALUE>' "$1"; }
state_value() { printf '<VALUE name="filterState" val="%s"/>' "$1"; }

#==============================================================================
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

  checker state "$work/state.b64" || fail "could not make a state"
  good_state=$(cat "$work/state.b64")
  good_setup='<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>'

  deep_text() { # an element nested far deeper than any reader should recurse
    local n
    n=$(seq 100000)
    printf '%.0s<a>' $n
    printf '%.0s</a>' $n
  }

  # Starts on the file in place and waits until the window and the log tell
  # the text; quits, and checks that the file's bytes were kept beside it and
  # that the next start reads what the quit saved. Each screenshot is taken once.
  taken=" "
  told_and_kept() { # name, text told, screenshot
    local name=$1 text=$2 shot=$3
    cp "$settings" "$work/original"
    start_app
    wait_for 30 window_up
    told() { grep -qF "$text" "$maker"/logs/*.log 2>/dev/null; }
    wait_for 10 told
    if [[ $taken != *" $shot "* ]]; then
      sleep 1
      shoot_screen "$shots/$shot"
      taken+="$shot "
    fi
    quit_app
    cmp -s "$work/original" "$settings"_damaged || fail "$name: the file was not kept beside the new one as it was"
    checker saved "$settings" || fail "$name: the next start would not read the saved file"
  }

  # Whole files the program's reader refuses: they are set aside and kept, and
  # the window and the log say where, and why.
  file_case() { # name [reason], then the file's bytes on stdin
    local name=$1 reason=${2:-}
    rm -rf "$maker"
    mkdir -p "$maker"
    cat >"$settings"
    local text="was kept as ${settings}_damaged."
    [ -z "$reason" ] || text="could not be read ($reason), so the audio device set-up and the pedal start from their defaults. The file $text"
    told_and_kept "$name" "$text" app_window_settings_refused.png
    echo "$name: set aside, started with defaults, quit cleanly"
  }

  # Files the program reads, holding values that must not be used or that once
  # crashed it at every start.
  value_case() { # name, then the VALUE elements of the file
    local name=$1
    shift
    rm -rf "$maker"
    write_settings "$@"
    start_app
    wait_for 30 window_up
    quit_app
    [ ! -e "$settings"_damaged ] || fail "$name: a readable file was set aside"
    checker saved "$settings" || fail "$name: the next start would not read the saved file"
    echo "$name: started with defaults, quit cleanly"
  }

  # A stored state that does not decode: the window and the log say so, and the
  # file is copied beside itself, bytes unchanged, before the quit replaces it.
  state_case() { # name, stored state
    rm -rf "$maker"
    write_settings "$(setup_value "$good_setup")" "$(state_value "$2")"
    told_and_kept "$1" "$state_told" app_window_state_not_read.png
    echo "$1: told, the file copied, started with defaults, quit cleanly"
  }
  state_told="could not be read, so the pedal starts from its defaults. The file was copied as ${settings}_damaged,"

  # A stored device set-up that cannot be used: the window and the log say so
  # and name the device played instead, and the file is copied as above; with
  # a state that does not decode either, both are told of the one copy.
  setup_case() { # name, the audioSetup VALUE element, [the state]
    rm -rf "$maker"
    write_settings "$2" "$(state_value "${3:-$good_state}")"
    told_and_kept "$1" "The audio device set-up stored in $settings could not be read, " app_window_setup_not_read.png
    local used='so the program uses the default device instead: the [A-Za-z]+ device "[^"]*"[^.]* at [0-9]+ Hz with blocks of [0-9]+ samples\.'
    local none='and the default device used instead could not be opened \('
    grep -qE "could not be read, ($used|$none)" "$maker"/logs/*.log || fail "$1: the device used instead was not named"
    grep -qF "The file was copied as ${settings}_damaged, which keeps the stored set-up." "$maker"/logs/*.log \
      || fail "$1: the copy was not named"
    if [ -n "${3:-}" ]; then
      grep -qF "$state_told" "$maker"/logs/*.log || fail "$1: the state was not told"
    fi
    [ ! -e "$settings"_damaged_1 ] || fail "$1: the file was copied twice"
    echo "$1: told with the device used instead, the file copied once, quit cleanly"
  }

  { echo '<?xml version="1.0"?><PROPERTIES><VALUE name="windowX">'; deep_text; echo '</VALUE></PROPERTIES>'; } \
    | file_case "deeply nested file" "the XML reader refused it: it nests deeper than 200 levels"
  printf '<!DOCTYPE<?>><PROPERTIES><VALUE name="x"><?p?>x</VALUE></PROPERTIES>' | file_case "file that would loop the reader"
  printf '<PROPERTIES><VALUE name="x" val="\xc0\xaf\xff"/></PROPERTIES>' | file_case "file that is not UTF-8" "it is not text in UTF-8"
  printf '<PROPERTIES><VALUE name="x" val="a"/>\0<VALUE name="y"/></PROPERTIES>' | file_case "file with a zero byte" "it holds a zero byte"
  head -c 4096 /dev/urandom | file_case "binary file"
  printf '<NOTPROPERTIES/>' | file_case "file of another kind" "it holds a <NOTPROPERTIES> where a <PROPERTIES> belongs"

  escaped_deep=$(deep_text | sed 's/</\&lt;/g; s/>/\&gt;/g')
  good=$(state_value "$good_state")
  setup=$(setup_value "$good_setup")
  value_case "value that nests deep" "$setup" "$good" "<VALUE name=\"windowX\" val=\"$escaped_deep\"/>"
  value_case "value that JUCE's reader would loop on" "$good" '<VALUE name="x"><?pi x?>text</VALUE>'
  value_case "value holding text beside elements" "$good" '<VALUE name="x"><a>t<b><c/></b></a></VALUE>'
  value_case "the same escaped in val" "$good" '<VALUE name="x" val="&lt;a&gt;t&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;"/>'
  value_case "device set-up that would loop the reader" "$good" '<VALUE name="audioSetup" val="&lt;DEVICESETUP&gt;&lt;?x?&gt;text&lt;/DEVICESETUP&gt;"/>'
  setup_case "device set-up cut in the middle" \
    '<VALUE name="audioSetup" val="&lt;DEVICESETUP deviceType=&quot;JACK&quot; audioOutputDeviceName=&quot;sys"/>'
  setup_case "device set-up that is not XML" '<VALUE name="audioSetup" val="&lt;&lt;&lt;"/>'
  setup_case "device set-up that nests deep" "<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP&gt;$escaped_deep&lt;/DEVICESETUP&gt;\"/>"
  setup_case "device set-up of another kind" "$(setup_value '<devicesetup deviceType="JACK"/>')"
  setup_case "device set-up and state both unreadable" '<VALUE name="audioSetup" val="&lt;&lt;&lt;"/>' "${good_state:0:101}"
  state_case "truncated state" "${good_state:0:101}"
  state_case "state with a huge size" "$(printf 'CVPB\001\000\360\377\377\377\170\234\003\000\000\000\000\001' | base64 -w0)"
  state_case "state that is not Base64" '!!not base64!!'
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

  # Turns the knob so that a save fails, and checks that the window and the log
  # tell it once, that the same cause again is logged but not told again, and
  # that the failure at quit reaches the log and standard error.
  told_once() { # what is told, what every try logs, screenshot
    local text=$1 try=$2 shot=$3
    told_count() { cat "$maker"/logs/*.log 2>/dev/null | grep -cF "$text" || true; }
    told() { [ "$(told_count)" -ge 1 ]; }
    tries() { [ "$(cat "$maker"/logs/*.log | grep -cF "$try")" -ge 2 ]; }

    turn_knob
    wait_for 15 told
    sleep 1
    shoot_screen "$shots/$shot"

    alive_or_fail "before Escape was pressed"
    xdotool key Escape
    turn_knob -1
    wait_for 15 tries
    sleep 1
    [ "$(told_count)" -eq 1 ] || fail "the same failed save was told $(told_count) times"

    quit_app
    [ "$(told_count)" -eq 2 ] || fail "the failed save at quit did not reach the log"
    grep -qF "$text" "$work/app.out" || fail "the failed save at quit did not reach standard error"
    grep -F "$text" "$work/app.out" | tail -n 1
  }

  # The first run leaves both settings files and no backup; then the folder is
  # made read-only. A later start that changes nothing writes neither file nor a
  # backup, and has nothing to tell. Run by a user who is not root, for whom a
  # read-only folder stops a write.
  read_only_folder() {
    local own=$app first
    files_now() { stat -c '%n inode %i, changed %.9Y' "$global" "$settings" 2>&1; }
    run_as_user

    rm -rf "$maker"
    start_app
    wait_for 30 window_up
    quit_app
    [ -f "$global" ] && [ -f "$settings" ] || fail "the first run left no settings files: $(ls -A "$maker")"
    [ ! -e "$global"_bak ] || fail "the first run made a backup of the global settings"

    chmod 0555 "$maker"
    first=$(files_now)
    start_app
    wait_for 30 window_up
    # Longer than the state saver waits after a change.
    sleep $((6 * scale))
    quit_app
    [ "$(files_now)" = "$first" ] || fail "a start that changed nothing wrote: before
$first
after
$(files_now)"
    [ ! -e "$global"_bak ] || fail "a start that changed nothing made a backup"
    ! grep -F "could not be saved" "$maker"/logs/*.log "$work/app.out" || fail "a start that changed nothing told of a failed save"
    chmod 0755 "$maker"
    [ "$(id -u)" != 0 ] || chown -R root:root "$(mudhowl_runtime_dir "$work")"
    app=$own
    echo "a start that changed nothing in a read-only settings folder wrote nothing and told nothing"
  }
  read_only_folder

  # Half a file of a save that was killed before its rename.
  rm -rf "$maker"
  mkdir -p "$maker"
  left="$maker/.Corvane-MudHowl.settings.k1ll3d"
  printf '<PROPERTIES><VALUE name="filterState" val="AAAA' >"$left"
  start_app
  wait_for 30 window_up
  [ ! -e "$left" ] || fail "what a killed save left is still there after the start"
  # Nothing can be renamed over a folder, whoever runs the program.
  rm -f "$settings"
  mkdir -p "$settings/kept"
  told_once "could not be saved to $settings (" "Unable to write $settings:" app_window_settings_not_saved.png
  [ -d "$settings/kept" ] || fail "what held the file's place was changed"

  # A file made elsewhere, 460,000 values on lines that end in LF, one byte under
  # the size the program reads: written with JUCE's CR LF after one turn of a
  # knob it would be past it. That save fails as any other, told once with its
  # reason, and the file stays as it was for the next start to read.
  rm -rf "$maker"
  mkdir -p "$maker"
  python3 - "$settings" <<'PY'
import sys
cap, n = 16 * 1024 * 1024, 460000
head = '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
tail = '</PROPERTIES>\n'
line = lambda i, value: '  <VALUE name="v%06d" val="%s"/>\n' % (i, value)
body = ''.join(line(i, 'abc') for i in range(n - 1))
last = cap - 1 - len(head) - len(body) - len(tail) - len(line(0, ''))
with open(sys.argv[1], 'w', newline='') as f:
    f.write(head + body + line(n - 1, 'x' * last) + tail)
PY
  [ "$(stat -c %s "$settings")" -eq $((16 * 1024 * 1024 - 1)) ] || fail "the large file was not made one byte under the cap"
  cp "$settings" "$work/original"
  start_app
  wait_for 60 window_up
  # The window maps before its first frame: a turn before it would be lost.
  shoot_screen "$work/large_file_window.png"
  told_once "could not be saved to $settings (it would be larger than 16 MiB, the most the program reads back)" \
    "Unable to write $settings: its " app_window_settings_too_large.png
  cmp -s "$work/original" "$settings" || fail "the file one byte under the cap was changed"

  start_app
  wait_for 60 window_up
  quit_app
  [ ! -e "$settings"_damaged ] || fail "the file one byte under the cap was refused at the next start"
  echo "a file one byte under the cap: the save past it was told once, and the file was read again"
  ;;

secondstart)
  # Bringing a window forward is the window manager's work: a desktop of its own.
  mudhowl_start_wm_display || fail "no virtual X server with a window manager"
  # Neither copy needs audio, nor may it take the suite's JACK server.
  export JACK_DEFAULT_SERVER="mudhowl_absent_$$"

  # The second copy shares the first's runtime folder, where the lock lies.
  start_other() {
    : >"$work/other.out"
    mudhowl_start_app "$app" "$work/other.out" "$work"
    other_pid=$MUDHOWL_APP_PID
  }
  viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }
  hidden() { ! viewable "$1"; }

  # A lock that cannot be opened is not taken for one this start holds: the
  # start says why, on standard error and in the log, and ends before any window.
  lock="$maker/Corvane-MudHowl.lock"
  mkdir -p "$lock"
  start_app
  end_status "$app_pid" 30 "a start whose lock is a folder did not end"
  app_pid=""
  [ "$rc" -eq 1 ] || fail "a start whose lock is a folder ended with status $rc"
  grep -q "did not start.*$lock" "$work/app.out" || fail "a start whose lock is a folder did not say why: $(cat "$work/app.out")"
  grep -qs "did not start.*$lock" "$starts_log" || fail "a start whose lock is a folder did not say why in the log of starts"
  [ "$(window_count)" -eq 0 ] || fail "a start whose lock is a folder opened a window"
  echo "a start whose lock is a folder: status 1, \"$(head -n 1 "$work/app.out" | cut -c 1-120)...\""
  rmdir "$lock"

  start_app
  wait_for 30 window_up
  first=$(window_id)

  # While the first copy runs, a second start shows its window and ends.
  xdotool windowminimize "$first"
  wait_until 10 "the window manager did not minimise the window" hidden "$first"
  # What a start says goes to standard error: nothing to standard output.
  : >"$work/other.out"
  XDG_RUNTIME_DIR="$(mudhowl_runtime_dir "$work")" "$app" >"$work/other.stdout" 2>"$work/other.out" &
  other_pid=$!
  end_status "$other_pid" 30 "the second start did not end while the first copy ran"
  other_pid=""
  [ "$rc" -eq 0 ] || fail "the second start ended with status $rc"
  grep -q "is already running" "$work/other.out" || fail "the second start ended without a word on standard error: $(cat "$work/other.out")"
  [ ! -s "$work/other.stdout" ] || fail "the second start wrote to standard output: $(cat "$work/other.stdout")"
  wait_until 10 "the running copy's window did not come to the front" viewable "$first"
  [ "$(window_count)" -eq 1 ] || fail "$(window_count) windows after the second start"
  [ "$(xdotool getactivewindow)" = "$((first))" ] || fail "the running copy's window is not the active one"
  echo "a second start while the first copy runs: status 0, \"$(head -n 1 "$work/other.out")\", its window restored and active"

  # A start while the first copy quits. The first is held (SIGSTOP) with the
  # close of its window waiting, as a quit that takes its time: the new start
  # waits, without a window, and opens its own once the first has ended.
  kill -STOP "$app_pid"
  wmctrl -i -c "$first"
  # openbox handles its requests in order: once the second shows, the close
  # has been sent to the held copy.
  wmctrl -i -r "$first" -b add,above
  above() { xprop -id "$first" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_ABOVE; }
  wait_until 10 "the window manager did not take the close" above
  start_other
  sleep $((2 * scale))
  kill -0 "$other_pid" 2>/dev/null || fail "a start while the first copy quit ended: $(cat "$work/other.out")"
  [ "$(window_count)" -eq 1 ] || fail "a start while the first copy quit opened a window beside it"
  kill -CONT "$app_pid"
  end_status "$app_pid" 30 "the first copy did not quit after its window was closed"
  [ "$rc" -eq 0 ] || fail "the first copy ended with status $rc after its window was closed"
  app_pid=$other_pid other_pid=""
  wait_for 30 window_up
  [ "$(window_id)" != "$first" ] || fail "the first copy's window is still up"
  grep -q "Waiting for the other copy" "$work/other.out" || fail "the waiting start said nothing"
  echo "a start while the first copy quit: waited, \"$(head -n 1 "$work/other.out")\", then opened its window"

  # Without a window manager a second start still brings the window to the
  # front: the running copy raises it and gives it the focus itself. The
  # window manager ends while the window is minimised, as one that crashes:
  # the X server shows the window again, still marked minimised. Another
  # program's window then covers it and has the focus.
  window=$(window_id)
  xdotool windowminimize "$window"
  wait_until 10 "the window manager did not minimise the window" hidden "$window"
  kill -KILL "$MUDHOWL_WM_PID"
  wait "$MUDHOWL_WM_PID" 2>/dev/null || true
  MUDHOWL_WM_PID=""
  wait_until 10 "the X server did not show the window once the window manager had ended" viewable "$window"
  geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
                                           /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }')
  xlogo -name cover -geometry "$geometry" >/dev/null 2>&1 &
  pids+=($!)
  cover_id() { xwininfo -root -children 2>/dev/null | awk '$2 == "\"cover\":" { print $1; exit }'; }
  cover_up() { [ -n "$(cover_id)" ] && viewable "$(cover_id)"; }
  wait_until 10 "the covering window did not show" cover_up
  cover=$(cover_id)
  xdotool windowfocus --sync "$cover"
  # xwininfo names the root's children from the top of the stack down
  # (XQueryTree's order, reversed); the focus is XGetInputFocus's.
  stacked_above() { xwininfo -root -children | awk -v a="$1" -v b="$2" '$1 == a && !below { found = 1 } $1 == b { below = 1 } END { exit !found }'; }
  focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(($1))" ]; }
  stacked_above "$cover" "$window" && focused "$cover" || fail "the other window does not cover the application's and have the focus"
  start_other
  end_status "$other_pid" 30 "the second start without a window manager did not end"
  other_pid=""
  [ "$rc" -eq 0 ] || fail "the second start without a window manager ended with status $rc"
  wait_until 10 "without a window manager the window did not come above the one covering it" stacked_above "$window" "$cover"
  wait_until 10 "without a window manager the window did not take the focus" focused "$window"
  ! xprop -id "$window" WM_STATE | grep -q Iconic || fail "the window shown again is still marked minimised"
  # What the cover hid is painted again meanwhile.
  sleep "$scale"
  mkdir -p "$shots"
  import -window root "$shots/app_window_front_without_window_manager.png" || fail "no screenshot"
  echo "a second start without a window manager: the window came above the one covering it, with the focus"
  quit_app
  ;;

notrun)
  export JACK_DEFAULT_SERVER="mudhowl_absent_$$"

  # Usage: start_aside OUTPUT ENV_ARGS...: starts the application beside the
  # script's own start, with the environment changed as env(1) is told.
  start_aside() {
    local out=$1
    shift
    : >"$out"
    env "$@" "$app" >>"$out" 2>&1 &
    other_pid=$!
  }

  # Damages the settings files, or removes them, and leaves as many earlier
  # logs as a run keeps, the oldest of them a crash not yet examined: a run's
  # log would prune one and mark the other.
  damage() { # damaged | missing
    local i
    mkdir -p "$maker/logs"
    rm -f "$global" "$settings"
    if [ "$1" = damaged ]; then
      printf '<GlobalSettings><Colours>' >"$global"
      printf '<PROPERTIES><VALUE name="x"' >"$settings"
    fi
    for i in $(seq 10 59); do
      printf 'This log file is currently being written to...\r\nExiting gracefully...\r\n' >"$maker/logs/Corvane-MudHowl_log_2026-01-01_00-00-$i.log"
      touch -d "2026-01-01 00:00:$i" "$maker/logs/Corvane-MudHowl_log_2026-01-01_00-00-$i.log"
    done
    printf 'Interrupt signal received!\r\nPlugin crashing!!!\r\n' >"$maker/logs/Corvane-MudHowl_log_2026-01-01_00-00-10.log"
    touch -d "2026-01-01 00:00:10" "$maker/logs/Corvane-MudHowl_log_2026-01-01_00-00-10.log"
  }

  # A start that ends without running, in each of three ways, on damaged
  # settings files and on none: the folders stay as they were, and the log of
  # starts gains the one line that says why.
  for files in damaged missing; do
    for way in handedover refused nodisplay; do
      what="$way, settings $files"
      rm -rf "$maker"
      running_log=""
      case "$way" in
        handedover)
          start_app
          wait_for 30 window_up
          running_log=$(newest "$maker"/logs/*_log_*.log)
          damage "$files"
          # Another runtime folder than the running copy's: the lock in the
          # settings folder still meets it.
          args=(-u XDG_RUNTIME_DIR) status_wanted=0 said="is already running"
          ;;
        refused)
          damage "$files"
          mkdir -p "$maker/Corvane-MudHowl.lock"
          args=(XDG_RUNTIME_DIR="$(mudhowl_runtime_dir "$work")") status_wanted=1 said="did not start: it lets one copy"
          ;;
        nodisplay)
          damage "$files"
          args=(-u DISPLAY) status_wanted=1 said="needs a graphical display"
          ;;
      esac
      sleep 1
      before=$(folder_state "$running_log")
      lines=$(starts_logged)
      start_aside "$work/other.out" "${args[@]}"
      end_status "$other_pid" 30 "$what: the start did not end"
      other_pid=""
      [ "$rc" -eq "$status_wanted" ] || fail "$what: the start ended with status $rc"
      grep -qF "$said" "$work/other.out" || fail "$what: the start did not say \"$said\": $(cat "$work/other.out")"
      after=$(folder_state "$running_log")
      [ "$after" = "$before" ] || fail "$what: the start changed the settings folder:
$(diff <(echo "$before") <(echo "$after"))"
      [ "$(starts_logged)" -eq $((lines + 1)) ] || fail "$what: the log of starts gained $(($(starts_logged) - lines)) lines"
      tail -n 1 "$starts_log" | grep -qF "$said" || fail "$what: the log of starts does not say why: $(tail -n 1 "$starts_log")"
      [ -z "$app_pid" ] || quit_app
      echo "$what: status $rc, the settings folder as it was, one line in the log of starts"
    done
  done

  # Five starts released at once on a damaged settings file, each with another
  # runtime folder: one runs, the others are handed to it; the file is kept
  # once, whole, and the one message names that copy.
  rm -rf "$maker"
  mkdir -p "$maker"
  head -c 3000 /dev/urandom >"$global"
  cp "$global" "$work/original"
  pids=()
  for i in 1 2 3 4 5; do
    case $i in
      1) run=(XDG_RUNTIME_DIR="$(mudhowl_runtime_dir "$work")") ;;
      2) run=(-u XDG_RUNTIME_DIR) ;;
      3) run=(XDG_RUNTIME_DIR=) ;;
      *) mkdir -p -m 700 "$work/runtime$i"; run=(XDG_RUNTIME_DIR="$work/runtime$i") ;;
    esac
    # Each waits for the word go, so that none has a head start.
    (until [ -e "$work/go" ]; do sleep 0.005; done; exec env "${run[@]}" "$app") >"$work/start$i.out" 2>&1 &
    pids+=($!)
  done
  sleep 0.5
  touch "$work/go"
  ended=0 handed=0 deadline=$((SECONDS + 60 * scale))
  until [ "$ended" -eq 4 ] && window_up; do
    [ "$SECONDS" -le "$deadline" ] || fail "five starts at once: $ended ended, window up: $(window_up && echo yes || echo no)"
    ended=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || ended=$((ended + 1)); done
    [ "$ended" -le 4 ] || fail "five starts at once: all ended: $(cat "$work"/start*.out)"
    sleep 0.2
  done
  for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      app_pid=$pid
    else
      rc=0
      wait "$pid" || rc=$?
      [ "$rc" -eq 0 ] || fail "five starts at once: a start ended with status $rc: $(cat "$work"/start*.out)"
      handed=$((handed + 1))
    fi
  done
  [ "$(window_count)" -eq 1 ] || fail "five starts at once: $(window_count) windows"
  copies=$(find "$maker" -maxdepth 1 -name "$(basename "$global")_damaged*" | wc -l)
  [ "$copies" -eq 1 ] || fail "five starts at once left $copies damaged copies: $(ls -A "$maker")"
  cmp -s "$work/original" "${global}_damaged" || fail "five starts at once: the damaged copy does not hold the file's bytes"
  told() { grep -qF "The file was kept as ${global}_damaged." "$maker"/logs/*_log_*.log 2>/dev/null; }
  wait_for 10 told
  [ "$(grep -hoF "${global}_damaged" "$maker"/logs/*_log_*.log | wc -l)" -eq 1 ] || fail "five starts at once: the copy was told more than once"
  quit_app
  echo "five starts at once: one ran, $handed were handed to it, one damaged copy holding the file, named once"

  # A copy that holds the settings folder but is stopped: a later start gives
  # up at the wait limit, and says so on standard error and in the log of starts.
  start_app
  wait_for 30 window_up
  kill -STOP "$app_pid"
  lines=$(starts_logged)
  start_aside "$work/other.out" -u XDG_RUNTIME_DIR
  began=$SECONDS
  end_status "$other_pid" 60 "the start beside a stopped copy did not give up"
  other_pid=""
  kill -CONT "$app_pid"
  [ "$rc" -eq 1 ] || fail "the start beside a stopped copy ended with status $rc"
  grep -qF "neither answered nor quit within 30 s" "$work/other.out" || fail "the start beside a stopped copy did not say why: $(cat "$work/other.out")"
  [ "$(starts_logged)" -eq $((lines + 1)) ] && tail -n 1 "$starts_log" | grep -qF "(process $app_pid) holds $maker/Corvane-MudHowl.lock but neither answered nor quit" \
    || fail "the give-up did not reach the log of starts: $(tail -n 1 "$starts_log" 2>/dev/null)"
  quit_app
  echo "beside a stopped copy: gave up after $((SECONDS - began)) s with status 1, told on standard error and in the log of starts"
  ;;

folderchanged)
  export JACK_DEFAULT_SERVER="mudhowl_absent_$$"
  # A read-only folder must stop the first copy's writes.
  run_as_user
  runtime=$(mudhowl_runtime_dir "$work")
  lost_text="The changes made in this window are no longer saved"

  # Usage: start_copy NAME: starts a copy with the one runtime folder both
  # starts share, its output in NAME.out; sets copy_pid.
  start_copy() {
    : >"$work/$1.out"
    XDG_RUNTIME_DIR="$runtime" "$app" >>"$work/$1.out" 2>&1 &
    copy_pid=$!
    pids+=("$copy_pid")
  }
  # The shown window of the process given: JUCE names its process on it.
  window_of() {
    local id
    for id in $(xdotool search --all --pid "$1" --name "^$window_name\$" 2>/dev/null); do
      xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && { echo "$id"; return 0; }
    done
    return 1
  }
  sustain_saved() { checker value "$settings" sustainParam 2>/dev/null || true; }
  # How often the copy told on standard error that its changes are no longer
  # saved (a read-only folder holds no log).
  told_lost() { grep -cF "$lost_text" "$work/first.out" || true; }
  told_lost_yet() { [ "$(told_lost)" -ge 1 ]; }
  # The settings folder changes under a running copy, and a second start with
  # the same runtime folder follows. The second copy's change, made after the
  # first copy's last save and before its own, is what the folder keeps: the
  # first copy, which no longer holds the folder's lock, writes nothing there.
  for change in readonly lockremoved folderremoved; do
    what="settings folder $change"
    rm -rf "$maker" "$HOME/.config"
    mkdir -p "$HOME/.config"
    [ "$(id -u)" != 0 ] || chown nobody:nogroup "$HOME/.config"
    if [ "$change" = readonly ]; then
      mkdir -m 0555 "$maker"
      [ "$(id -u)" != 0 ] || chown nobody:nogroup "$maker"
    fi

    start_copy first
    first_pid=$copy_pid
    wait_until_up() { window_of "$first_pid" >/dev/null; }
    for _ in $(seq $((300 * scale))); do wait_until_up && break; kill -0 "$first_pid" 2>/dev/null || break; sleep 0.1; done
    first_window=$(window_of "$first_pid") || fail "$what: the first copy's window did not come up: $(cat "$work/first.out")"
    if [ "$change" = readonly ]; then
      # The first copy tells that it cannot save: the message goes with Escape.
      for _ in $(seq $((100 * scale))); do grep -q "could not be saved" "$work/first.out" && break; sleep 0.1; done
      sleep 1
      xdotool windowraise "$first_window" windowfocus "$first_window" key Escape
    fi
    sleep 1

    case "$change" in
      readonly) chmod 0755 "$maker" ;;
      lockremoved) rm "$maker/Corvane-MudHowl.lock" ;;
      folderremoved) rm -rf "$maker" ;;
    esac

    start_copy second
    second_pid=$copy_pid
    second_window=""
    for _ in $(seq $((300 * scale))); do
      second_window=$(window_of "$second_pid") && break
      kill -0 "$second_pid" 2>/dev/null || break
      sleep 0.1
    done

    if [ -z "$second_window" ]; then
      # Handed over to the first copy, which holds the folder again.
      rc=0
      wait "$second_pid" || rc=$?
      [ "$rc" -eq 0 ] && grep -q "is already running" "$work/second.out" || fail "$what: the second start neither ran nor was handed over (status $rc): $(cat "$work/second.out")"
      turn_knob 1 "$first_window"
      quit_copy "$first_pid" "$what: the first copy"
      [ -n "$(sustain_saved)" ] || fail "$what: the first copy, handed the second start, saved no change"
      echo "$what: the second start was handed to the first copy, which saved its change"
      continue
    fi

    # A change in the second copy, saved within seconds.
    before=$(sustain_saved)
    xdotool windowraise "$second_window"
    turn_knob 1 "$second_window"
    for _ in $(seq $((150 * scale))); do [ "$(sustain_saved)" != "$before" ] && break; sleep 0.1; done
    kept=$(sustain_saved)
    [ -n "$kept" ] && [ "$kept" != "$before" ] || fail "$what: the second copy did not save its change"

    # Then one in the first copy. Its save finds another copy's lock: it says
    # so, once, and writes nothing.
    [ "$(told_lost)" -eq 0 ] || fail "$what: the first copy told that its changes are no longer saved before it made one"
    xdotool windowraise "$first_window"
    turn_knob -1 "$first_window"
    wait_until 15 "$what: the first copy did not tell that its changes are no longer saved" told_lost_yet
    [ "$(sustain_saved)" = "$kept" ] || fail "$what: the first copy wrote over the second copy's change ($kept became $(sustain_saved))"
    [ "$(told_lost)" -eq 1 ] || fail "$what: the first copy told $(told_lost) times that its changes are no longer saved"

    quit_copy "$second_pid" "$what: the second copy"
    quit_copy "$first_pid" "$what: the first copy"
    [ "$(sustain_saved)" = "$kept" ] || fail "$what: after both quit the settings hold $(sustain_saved), not the second copy's $kept"
    ! grep -qF "$lost_text" "$work/second.out" || fail "$what: the second copy was told it no longer saves"
    echo "$what: the second copy ran, and its change ($kept) is what the settings hold after both quit"
  done
  ;;

endedfromoutside)
  # shellcheck source=tests/endtoend/ended_from_outside.sh
  source "$(dirname "$0")/ended_from_outside.sh"
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
