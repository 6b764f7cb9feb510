# Sourced by the run and test scripts: gives the shell an X display.
#
# mudhowl_start_display: with a working DISPLAY nothing is started. Otherwise a
# virtual X server with GLX starts on a free display number.
# mudhowl_start_wm_display [WIDTHxHEIGHT] [openbox|fluxbox]: always a virtual X
# server of its own, with a window manager on it (openbox unless fluxbox is
# named), for tests of how the window behaves on a desktop; its screen is
# 1920x1080 unless a size is given.
# mudhowl_stop_display stops what either started.
#
# A bare X server has none of the window-manager atoms that JUCE only looks up
# (WM_STATE, WM_PROTOCOLS, _NET_WM_STATE ...), and JUCE's windows die with
# BadAtom without them, so they are interned once the server is up. The server
# runs with -noreset so they live as long as it does.

MUDHOWL_XVFB_PID=""
MUDHOWL_WM_PID=""
MUDHOWL_WM_CONFIG=""

mudhowl_wm_atoms=(
  WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE
  _NET_WM_PING _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO
  _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_SKIP_TASKBAR
  _NET_WM_STATE_ABOVE _NET_FRAME_EXTENTS _NET_WORKAREA _MOTIF_WM_HINTS
  _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN
  _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE
)

mudhowl_start_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  mudhowl_start_xvfb
}

mudhowl_start_wm_display() {
  local wm=${2:-openbox}
  case "$wm" in
    openbox | fluxbox) ;;
    *) echo "error: window manager '${wm}' is neither openbox nor fluxbox" >&2; return 1 ;;
  esac
  mudhowl_start_xvfb "${1:-1920x1080}" || return 1

  # A configuration folder of its own: the window manager reads no user's
  # settings and writes nothing into the caller's home.
  MUDHOWL_WM_CONFIG=$(mktemp -d "/tmp/mudhowl_${wm}.XXXXXX")
  if [ "$wm" = fluxbox ]; then
    mudhowl_write_fluxbox_config "$MUDHOWL_WM_CONFIG/.fluxbox"
    setsid env HOME="$MUDHOWL_WM_CONFIG" fluxbox -rc "$MUDHOWL_WM_CONFIG/.fluxbox/init" >/dev/null 2>&1 &
  else
    setsid env XDG_CONFIG_HOME="$MUDHOWL_WM_CONFIG" XDG_CACHE_HOME="$MUDHOWL_WM_CONFIG" openbox --sm-disable >/dev/null 2>&1 &
  fi
  MUDHOWL_WM_PID=$!

  # Ready once it names itself on the root window and says what room it
  # leaves to windows, which the tests place the window in.
  mudhowl_wait_until_up "$MUDHOWL_WM_PID" "${wm} on ${DISPLAY}" mudhowl_wm_named
}

# Usage: mudhowl_write_fluxbox_config FOLDER: fluxbox's settings and a style
# of their own in FOLDER, the .fluxbox of the home fluxbox is given (it knows
# no other folder, and copies its defaults there). With Debian's default style
# fluxbox starts fbsetbg, which without a wallpaper setter opens a message
# window on the screen, and shows each new window a pixel higher in its frame
# for a few milliseconds before it settles. This style names no background
# (with one, even "none", fluxbox still starts fbsetbg) and gives the title
# bar a fixed height, and its frame stands out from the black screen in a
# screenshot. The configuration's version keeps fluxbox from replacing the
# file with its defaults.
mudhowl_write_fluxbox_config() {
  local folder=$1
  mkdir -p "$folder"
  cat >"$folder/init" <<EOF
session.configVersion: 13
session.styleFile: ${folder}/style
session.styleOverlay: ${folder}/overlay
EOF
  : >"$folder/overlay"
  cat >"$folder/style" <<'EOF'
window.title.height: 20
window.borderWidth: 1
window.borderColor: #c0c8d0
window.title.focus: flat
window.title.focus.color: #6a7a8a
window.title.unfocus: flat
window.title.unfocus.color: #6a7a8a
window.label.focus: parentrelative
window.label.unfocus: parentrelative
window.label.focus.textColor: #ffffff
window.label.unfocus.textColor: #ffffff
EOF
}

mudhowl_wm_named() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && xprop -root _NET_WORKAREA 2>/dev/null | grep -q ' = '
}

# Usage: mudhowl_wait_until_up PID WHAT CONDITION...: waits up to 10 s for the
# condition while the process lives.
mudhowl_wait_until_up() {
  local pid=$1 what=$2 tries=0
  shift 2
  until "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "error: ${what} did not start" >&2
      return 1
    fi
    sleep 0.1
  done
}

mudhowl_x_up() { xdpyinfo >/dev/null 2>&1; }

# Usage: mudhowl_owns_display NUMBER: whether the server on that number is the
# one this shell started (its lock file names it).
mudhowl_owns_display() { [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$MUDHOWL_XVFB_PID" ]; }

# Usage: mudhowl_start_xvfb [WIDTHxHEIGHT]
mudhowl_start_xvfb() {
  # Numbers from 90 up: JUCE, given no DISPLAY, tries :0, and the tests of a
  # start without a display must find nothing there. A server started at the
  # same moment by another test may take the number first; ours then ends, and
  # the next free number is tried: of servers started at once, each round
  # leaves only one the winner, and on a large machine CTest starts a dozen
  # such tests together. Until it has ended, the other server answers
  # on that number: only one whose lock names ours is taken, or two tests would
  # share a screen, and the first to finish would take it from the other.
  local n=90 tries=0 size=${1:-1920x1080}
  if ! [[ "$size" =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]]; then
    echo "error: screen size '${size}' is not WIDTHxHEIGHT" >&2
    return 1
  fi
  while :; do
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done

    # A session of its own: an X server ends on Ctrl-C, and the programs on it
    # must be able to quit cleanly first.
    setsid Xvfb ":${n}" -screen 0 "${size}x24" +extension GLX -noreset -nolisten tcp >/dev/null 2>&1 &
    MUDHOWL_XVFB_PID=$!
    export DISPLAY=":${n}"

    local waited=0
    until mudhowl_x_up || ! kill -0 "$MUDHOWL_XVFB_PID" 2>/dev/null || [ "$waited" -gt 100 ]; do
      waited=$((waited + 1))
      sleep 0.1
    done
    kill -0 "$MUDHOWL_XVFB_PID" 2>/dev/null && mudhowl_x_up && mudhowl_owns_display "$n" && break

    kill "$MUDHOWL_XVFB_PID" 2>/dev/null || true
    wait "$MUDHOWL_XVFB_PID" 2>/dev/null || true
    MUDHOWL_XVFB_PID=""
    tries=$((tries + 1))
    if [ "$tries" -ge 20 ]; then
      echo "error: the virtual X server did not start" >&2
      return 1
    fi
    n=$((n + 1))
  done

  # Creating a property interns its name; removing it again leaves the atom.
  local atom
  for atom in "${mudhowl_wm_atoms[@]}"; do
    xprop -root -f "$atom" 8s -set "$atom" 1
    xprop -root -remove "$atom"
  done
}

mudhowl_stop_display() {
  if [ -n "$MUDHOWL_WM_PID" ]; then
    # Killed outright: a window manager has nothing to save here, and
    # fluxbox, with Debian's default style, once hung in its handler of the
    # end signal.
    kill -KILL "$MUDHOWL_WM_PID" 2>/dev/null || true
    wait "$MUDHOWL_WM_PID" 2>/dev/null || true
    MUDHOWL_WM_PID=""
  fi
  if [ -n "$MUDHOWL_WM_CONFIG" ]; then
    rm -rf "$MUDHOWL_WM_CONFIG"
    MUDHOWL_WM_CONFIG=""
  fi
  if [ -n "$MUDHOWL_XVFB_PID" ]; then
    kill "$MUDHOWL_XVFB_PID" 2>/dev/null || true
    wait "$MUDHOWL_XVFB_PID" 2>/dev/null || true
    MUDHOWL_XVFB_PID=""
  fi
}
