# Sourced by app_end_to_end.sh, with its helpers and the display it started:
# the modes of starts beside another copy and of the settings folder changing
# under a running one (secondstart, notrun, folderchanged), each a function the
# mode's name calls.

mode_secondstart() {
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
}

mode_notrun() {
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
}

mode_folderchanged() {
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

  sustain_is() { [ "$(sustain_saved)" = "$1" ]; }

  # The settings folder replaced under a running copy by a new empty one of the
  # user's own: moved aside and made anew, or, where the settings folder is a
  # link, the link pointed at a new folder. The copy takes the new folder, and
  # judges what to save against what that folder holds: a change that comes
  # back to the state saved before, or no change at all, still leaves it the
  # state the window shows at the quit. The folder left behind keeps every
  # file as it was, but for the run's log, which takes its lines to the end.
  # Without a change after it, both replacements meet the copy's quit alike:
  # that is tried on the folder moved aside alone, as the link would add a
  # row's time and show nothing more.
  for row in moved:changeback relinked:changeback moved:nochange; do
    replacement=${row%%:*} after=${row#*:}
    what="settings folder $replacement, then $([ "$after" = changeback ] && echo "a change back to the saved value" || echo "no change")"
    rm -rf "$HOME/.config" "$HOME/own_settings" "$HOME/new_settings"
    mkdir -p "$HOME/.config"
    [ "$(id -u)" != 0 ] || chown nobody:nogroup "$HOME/.config"
    if [ "$replacement" = relinked ]; then
      own_folder "$HOME/own_settings"
      ln -s "$HOME/own_settings" "$maker"
      held="$HOME/own_settings" left="$HOME/own_settings"
    else
      held=$maker left="$HOME/.config/Corvane_aside"
    fi

    start_app
    wait_for 30 window_up
    # The window maps before its first frame: a turn before it would be lost.
    shoot_screen "$work/drawn.png"
    # Down to 0 from the middle, where two turns take it.
    turn_knob -1
    turn_knob -1
    wait_until 15 "$what: the knob turned to 0 was not saved" sustain_is 0.0000
    run_log="logs/$(basename "$(newest "$held"/logs/*_log_*.log)")"

    before=$(files_kept "$held" "$run_log")
    case "$replacement" in
      moved)
        mv "$maker" "$left"
        own_folder "$maker"
        ;;
      relinked)
        own_folder "$HOME/new_settings"
        ln -sfn "$HOME/new_settings" "$maker"
        ;;
    esac

    saved_after=""
    if [ "$after" = changeback ]; then
      # Up and down again past where it was, in one drag of about a second:
      # the knob ends at 0.
      drag_knob "" 12 24 36 48 36 24 12 0 -12 -24
      # A periodic save comes within 5 s.
      for n in $(seq $((60 * scale))); do
        [ -z "$saved_after" ] && [ -f "$settings" ] && saved_after=$((n / 10)).$((n % 10))
        sleep 0.1
      done
    fi
    alive_or_fail "$what: before SIGTERM"
    kill -TERM "$app_pid"
    end_status "$app_pid" 10 "$what: it did not end within $((10 * scale)) s of SIGTERM"
    app_pid=""

    problems=()
    [ "$rc" -eq 0 ] || problems+=("it ended with status $rc")
    [ "$after" = nochange ] || [ -n "$saved_after" ] || problems+=("6 s after the drag the folder at the path held no settings file")
    [ -f "$settings" ] || problems+=("the folder at the path holds no $(basename "$settings")")
    [ ! -f "$settings" ] || sustain_is 0.0000 || problems+=("its settings file holds sustain \"$(sustain_saved)\", not the 0 the window showed")
    [ -f "$global" ] || problems+=("the folder at the path holds no $(basename "$global")")
    if [ ! -f "$maker/Corvane-MudHowl.lock" ]; then
      problems+=("the folder at the path holds no lock file")
    elif [ "$(lock_state)" != quitting ]; then
      problems+=("the lock file at the path says \"$(lock_state)\", not that the copy quit")
    fi
    after_quit=$(files_kept "$left" "$run_log")
    [ "$after_quit" = "$before" ] || problems+=("the folder left behind changed:
$(diff <(echo "$before") <(echo "$after_quit") | grep '^[<>]' || true)")
    [ "${#problems[@]}" -eq 0 ] || fail "$what, then SIGTERM: $(printf '%s; ' "${problems[@]}")"

    start_app
    wait_for 30 window_up
    quit_app
    sustain_is 0.0000 || fail "$what: after a start and a quit the settings hold sustain \"$(sustain_saved)\", not 0"
    echo "$what, then SIGTERM: status 0;$([ -z "$saved_after" ] || echo " saved at the path ${saved_after} s after the drag;") the folder at the path holds sustain 0, the config and the lock, which the next start read; the folder left behind kept its $(echo "$before" | wc -l) names and its files' bytes and times"
  done
}
