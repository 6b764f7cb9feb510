# Sourced by app_end_to_end.sh, with its helpers and the virtual X server it
# started: the modes in which the settings file is damaged, refused, or cannot
# be written (damaged, unsaved), each a function the mode's name calls.

mode_damaged() {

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
}

mode_unsaved() {

  # Under a sanitizer the writer's own work on a state near 16 MiB outlasts the
  # 2 s a quit gives the saves, a bound of the program's that the tests' time
  # scale does not stretch: that quit gives up, says what it did not save and
  # ends with status 1, and the file keeps what it held all the same.
  quit_with_a_large_state() {
    kill -INT "$app_pid"
    end_status "$app_pid" 30 "the application did not quit within $((30 * scale)) s of SIGINT"
    app_pid=""
    [ "$rc" -eq 0 ] || grep -qF "quit without waiting any longer for the disk" "$work/app.out" \
      || fail "the application ended with status $rc after SIGINT"
  }

  # Turns the knob so that a save fails, and checks that the window and the log
  # tell it once, that the same cause again is logged but not told again, and
  # that the failure at quit reaches the log and standard error.
  told_once() { # what is told, what every try logs, screenshot[, a state so large that a sanitizer's quit may give up on it]
    local text=$1 try=$2 shot=$3 large=${4:-}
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

    if [ -n "$large" ] && [ "$scale" -gt 1 ]; then
      quit_with_a_large_state
      [ "$rc" -ne 0 ] || [ "$(told_count)" -eq 2 ] || fail "the failed save at quit did not reach the log"
      return 0
    fi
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
    "Unable to write $settings: its " app_window_settings_too_large.png large
  cmp -s "$work/original" "$settings" || fail "the file one byte under the cap was changed"

  start_app
  wait_for 60 window_up
  if [ "$scale" -gt 1 ]; then quit_with_a_large_state; else quit_app; fi
  [ ! -e "$settings"_damaged ] || fail "the file one byte under the cap was refused at the next start"
  echo "a file one byte under the cap: the save past it was told once, and the file was read again"

  # The X server's end right after a change whose save fails: the last line
  # says what was not saved, and no line that it was.
  what="a copy whose X server ended just after a change it cannot save"
  start_app
  wait_for 60 window_up
  shoot_screen "$work/large_file_window_again.png"
  turn_knob
  kill -KILL "$MUDHOWL_XVFB_PID"
  end_status "$app_pid" 10 "$what: it did not end"
  app_pid=""
  [ "$rc" -eq 1 ] || fail "$what: it ended with status $rc"
  grep -F "saved what it had not saved yet" "$work/app.out" && fail "$what: it said that it saved what it had not"
  last=$(tail -n 1 "$work/app.out")
  # A sanitizer's last save of a state near 16 MiB may outlast the end's bound.
  [[ "$last" == *"was lost: Corvane-MudHowl ends. The audio device set-up and the pedal's state could not be saved"* \
     || "$last" == *"saving what was pending did not end in time: the program ends without it." ]] \
    || fail "$what: its last line is \"$last\""
  cmp -s "$work/original" "$settings" || fail "$what: the file one byte under the cap was changed"
  echo "$what: status 1; its last line: $last"
}
