#!/usr/bin/env bash
# Prints what the application costs outside its audio callback while it idles
# and while a guitar-like signal plays, as a new user would run it: the real
# program under its own virtual X server (Mesa's software OpenGL) and its own
# JACK server on the dummy driver (48 kHz, blocks of 256).
#
# Scenes, each at the view scales given (default 1 1.5 2):
#   silence    the window shown, silence in, nothing touched
#   signal     a plucked 110 Hz string every second: the meters move
# and at the first scale also, with silence and with the signal:
#   pointer off  (silence only) the mouse pointer moved off the window, where no
#              component of the program hears it, and left there
#   unmapped   the window unmapped (what a window manager does to a minimised one)
#   covered    the window under another client's window; a virtual X server with
#              backing store reports no window as covered, so there it costs
#              what a visible one does
#   after menus  (silence only) the scale menu opened by a click on its
#              button and closed with Escape, the preset search opened from the
#              preset menu's search button and closed with its close button,
#              each once, and the mouse pointer then moved off the window; what
#              they started must have stopped with them
#   after undo  (silence only, last) the B state button clicked, then undo,
#              which empties the history and so disables the button clicked,
#              and the mouse pointer then moved off the window
#
# For every scene it prints the CPU time per second of wall time (in % of one
# core) of the audio callback (the JACK process thread), of every other thread
# of the application, and of the X server; and below it how often a second the
# other threads woke up (their voluntary context switches), in all and per
# thread name. Other programs on the machine do not count, but they slow these
# threads down: look at the load line.
#
# Usage: scripts/measure-idle.sh [-s SECONDS] [-a APPLICATION] [SCALE...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

seconds=10
app=""
while getopts "s:a:" opt; do
  case "$opt" in
  s) seconds=$OPTARG ;;
  a) app=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
scales=("$@")
[ ${#scales[@]} -gt 0 ] || scales=(1 1.5 2)

# shellcheck source=scripts/display.sh
source "$root/scripts/display.sh"
# shellcheck source=scripts/jack.sh
source "$root/scripts/jack.sh"
# shellcheck source=scripts/app.sh
source "$root/scripts/app.sh"
app=$(mudhowl_app_path "$root" "$app")

work=$(mktemp -d /tmp/mudhowl_measure.XXXXXX)
play_pid=""
cover_pid=""

cleanup() {
  for p in "$cover_pid" "$play_pid"; do
    [ -z "$p" ] || kill "$p" 2>/dev/null || true
  done
  mudhowl_quit_app
  mudhowl_stop_jack
  mudhowl_stop_display
  rm -rf "$work"
}
trap cleanup EXIT

# A display and a JACK server of its own, whatever the shell already has.
unset DISPLAY
mudhowl_start_display
export JACK_DEFAULT_SERVER="mudhowl_measure_$$"
mudhowl_start_jack "$work/jackd.log"

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
maker=$(mudhowl_settings_folder)
client=$MUDHOWL_APP_NAME
hz=$(getconf CLK_TCK)

# A plucked A string (110 Hz, rich in harmonics, decaying), once a second.
sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/pluck.wav" synth 1.0 pluck A2 gain -8
sox "$work/pluck.wav" "$work/signal.wav" repeat $((seconds + 10))

#------------------------------------------------------------------------------
start_app() { mudhowl_start_app_on_jack "$app" "$work/app.out" "$work"; }

# Maps or unmaps a window through Xlib, as a window manager does when it
# minimises or restores it.
x_window() { # map|unmap WINDOW
  python3 - "$1" "$2" <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x.XOpenDisplay(None))
w = ctypes.c_ulong(int(sys.argv[2], 0))
(x.XMapWindow if sys.argv[1] == "map" else x.XUnmapWindow)(d, w)
x.XSync(d, 0)
x.XCloseDisplay(d)
EOF
}

# Moves the mouse pointer to a place on the screen, as a hand on the mouse does.
x_pointer() { # X Y
  python3 - "$1" "$2" <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
d = ctypes.c_void_p(x.XOpenDisplay(None))
root = ctypes.c_ulong(x.XDefaultRootWindow(d))
x.XWarpPointer(d, 0, root, 0, 0, 0, 0, int(sys.argv[1]), int(sys.argv[2]))
x.XSync(d, 0)
x.XCloseDisplay(d)
EOF
}

# Clicks the left button where the pointer is, or taps a key, as a quick hand
# does through XTEST: press and release reach the program together.
x_input() { # click | key NAME
  python3 - "$@" <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
xtest = ctypes.CDLL("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XStringToKeysym.restype = ctypes.c_ulong
d = ctypes.c_void_p(x.XOpenDisplay(None))
if sys.argv[1] == "click":
    for down in (1, 0):
        xtest.XTestFakeButtonEvent(d, 1, down, 0)
else:
    code = x.XKeysymToKeycode(d, ctypes.c_ulong(x.XStringToKeysym(sys.argv[2].encode())))
    for down in (1, 0):
        xtest.XTestFakeKeyEvent(d, code, down, 0)
x.XSync(d, 0)
x.XCloseDisplay(d)
EOF
}

# Clicks a point of the window given at 100 %, at the view scale given.
click_at() { # SCALE X Y
  local w h x y
  read -r w h x y <<<"$(window_geometry | tr 'x+' '  ')"
  x_pointer "$(awk -v o="$x" -v s="$1" -v v="$2" 'BEGIN { printf "%d", o + v * s + 0.5 }')" \
            "$(awk -v o="$y" -v s="$1" -v v="$3" 'BEGIN { printf "%d", o + v * s + 0.5 }')"
  sleep 0.2
  x_input click
  sleep 1
}

# Geometry of the application's window as WxH+X+Y.
window_geometry() {
  xwininfo -id "$(mudhowl_window_id)" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
                                     /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }'
}

start_signal() {
  JACK_PLAY_CONNECT_TO="$client:in_%d" jack-play "$work/signal.wav" >/dev/null 2>&1 &
  play_pid=$!
  sleep 1
}

stop_signal() {
  kill "$play_pid" 2>/dev/null || true
  wait "$play_pid" 2>/dev/null || true
  play_pid=""
}

# One line per thread: tid, ticks (user + system), scheduling policy, name,
# voluntary context switches (each one a sleep, so each one a later wake-up).
thread_ticks() { # pid
  local t line rest switches
  for t in /proc/"$1"/task/*; do
    line=$(cat "$t/stat" 2>/dev/null) || continue
    switches=$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$t/status" 2>/dev/null) || continue
    rest=${line##*) }
    # shellcheck disable=SC2086
    set -- $rest
    printf '%s %s %s %s %s\n' "${t##*/}" $(( ${12} + ${13} )) "${39}" "$(tr ' ' '_' <"$t/comm")" "${switches:-0}"
  done
}

process_ticks() { # pid
  awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

# Measures the running application for the given seconds and prints one scene.
measure() { # label
  thread_ticks "$MUDHOWL_APP_PID" >"$work/before"
  local xs_before xs_after start end
  xs_before=$(process_ticks "$MUDHOWL_XVFB_PID")
  start=$(date +%s%N)
  sleep "$seconds"
  end=$(date +%s%N)
  xs_after=$(process_ticks "$MUDHOWL_XVFB_PID")
  thread_ticks "$MUDHOWL_APP_PID" >"$work/after"

  # The audio callback runs on the JACK client's real-time thread; without
  # real-time scheduling it is the busiest thread that nobody named. Threads of
  # one kind (llvmpipe-0, llvmpipe-1 ...) are summed.
  awk -v label="$1" -v hz="$hz" -v secs="$(( (end - start) / 1000000 ))" -v xs="$((xs_after - xs_before))" \
      -v mainTid="$MUDHOWL_APP_PID" -v appName="$(tr ' ' '_' <"/proc/$MUDHOWL_APP_PID/comm")" '
    NR == FNR { before[$1] = $2; switchesBefore[$1] = $5; next }
    {
      pct = ($2 - before[$1]) * 100.0 / hz / (secs / 1000.0)
      wakes = ($5 - switchesBefore[$1]) / (secs / 1000.0)
      name = ($1 == mainTid) ? "message" : $4
      p[NR] = pct; w[NR] = wakes; n[NR] = name; rt[NR] = ($3 > 0)
      if (rt[NR]) haveRt = 1
    }
    END {
      audio = -1
      for (i in p) {
        candidate = haveRt ? rt[i] : (n[i] == appName)
        if (candidate && (audio < 0 || p[i] > p[audio])) audio = i
      }
      rest = 0; restWakes = 0
      for (i in p) if (i != audio) {
        rest += p[i]; restWakes += w[i]
        kind = n[i]; sub(/-[0-9]+$/, "", kind)
        byKind[kind] += p[i]; wakesByKind[kind] += w[i]
      }
      detail = ""; wakeDetail = ""
      for (k in byKind) {
        if (byKind[k] >= 0.05) detail = detail sprintf(" %s %.1f", k, byKind[k])
        if (wakesByKind[k] >= 0.5) wakeDetail = wakeDetail sprintf(" %s %.0f", k, wakesByKind[k])
      }
      printf "%-20s audio callback %5.1f %%   other threads %5.1f %%   X server %5.1f %%   (%s )\n",
             label, (audio >= 0 ? p[audio] : 0), rest, xs * 100.0 / hz / (secs / 1000.0), detail
      printf "%-20s wake-ups a second of the other threads %5.0f   (%s )\n", "", restWakes, wakeDetail
    }' "$work/before" "$work/after"
}

#------------------------------------------------------------------------------
echo "machine: $(nproc) cores, load average$(uptime | sed 's/.*load average//')"
echo "CPU time per second of wall time, % of one core, and wake-ups a second, over ${seconds} s per scene"

# A first start writes the settings file in which the view scale is kept.
start_app
sleep 2
mudhowl_quit_app
config="$maker/Corvane-MudHowl_plugin.config"
[ -f "$config" ] || { echo "error: the application wrote no $config" >&2; exit 1; }

first=1
for scale in "${scales[@]}"; do
  sed -i -E "s/view_scale=\"[^\"]*\"/view_scale=\"$scale\"/" "$config"
  start_app
  sleep 4 # past the first frames and the meters' fall

  measure "silence ${scale}x"

  if [ "$first" = 1 ]; then
    # Below and to the right of the window, in two steps: the second move
    # reaches no component of the program.
    read -r w h x y <<<"$(window_geometry | tr 'x+' '  ')"
    x_pointer $((x + w + 20)) $((y + h + 20))
    sleep 0.5
    x_pointer $((x + w + 30)) $((y + h + 30))
    sleep 1
    measure "silence pointer off"
  fi

  start_signal
  measure "signal ${scale}x"

  if [ "$first" = 1 ]; then
    id=$(mudhowl_window_id)
    x_window unmap "$id"
    sleep 1
    measure "signal unmapped"
    stop_signal
    sleep 2
    measure "silence unmapped"
    x_window map "$id"
    sleep 2

    xlogo -geometry "$(window_geometry)" 2>/dev/null &
    cover_pid=$!
    sleep 1
    start_signal
    measure "signal covered"
    stop_signal
    kill "$cover_pid" 2>/dev/null || true
    wait "$cover_pid" 2>/dev/null || true
    cover_pid=""

    # Where the buttons are in the window at 100 %: the scale menu's button,
    # the preset box, the search button in the preset menu's first row, the
    # preset search's close button, the B state button and undo.
    click_at "$scale" 711 15
    x_input key Escape
    sleep 0.5
    click_at "$scale" 451 15
    click_at "$scale" 477 57
    click_at "$scale" 731 47
    read -r w h x y <<<"$(window_geometry | tr 'x+' '  ')"
    x_pointer $((x + w + 30)) $((y + h + 30))
    sleep 2
    measure "silence after menus"

    click_at "$scale" 202 15
    click_at "$scale" 64 15
    x_pointer $((x + w + 30)) $((y + h + 30))
    sleep 2
    measure "silence after undo"
    first=0
  else
    stop_signal
  fi

  mudhowl_quit_app
done
echo "machine afterwards: load average$(uptime | sed 's/.*load average//')"
