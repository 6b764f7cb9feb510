# Sourced by the run and test scripts: gives the shell an X display.
#
# mudhowl_start_display: with a working DISPLAY nothing is started. Otherwise a
# virtual X server with GLX starts on a free display number.
# mudhowl_start_wm_display [WIDTHxHEIGHT]: always a virtual X server of its own,
# with the openbox window manager on it, for tests of how the window behaves on
# a desktop; its screen is 1920x1080 unless a size is given.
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
  mudhowl_start_xvfb "${1:-1920x1080}" || return 1

  # A configuration folder of its own: openbox reads no user's settings and
  # writes nothing into the caller's home.
  MUDHOWL_WM_CONFIG=$(mktemp -d /tmp/mudhowl_openbox.XXXXXX)
  setsid env XDG_CONFIG_HOME="$MUDHOWL_WM_CONFIG" XDG_CACHE_HOME="$MUDHOWL_WM_CONFIG" openbox --sm-disable >/dev/null 2>&1 &
  MUDHOWL_WM_PID=$!

  # openbox is ready once it names itself on the root window.
  mudhowl_wait_until_up "$MUDHOWL_WM_PID" "openbox on ${DISPLAY}" mudhowl_wm_named
}

mudhowl_wm_named() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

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
  # the next free number is tried. Until it has ended, the other server answers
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
    if [ "$tries" -ge 5 ]; then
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
    kill "$MUDHOWL_WM_PID" 2>/dev/null || true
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
