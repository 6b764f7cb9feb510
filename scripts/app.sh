# Sourced by scripts that start the application itself. Its one-copy lock lies
# in its settings folder (mudhowl_settings_folder), which the caller's HOME
# chooses (the XDG_CONFIG_HOME variable does not): copies that use one settings
# folder meet, whatever else they were given. The
# socket on which a running copy answers a later start lies in the user's
# XDG_RUNTIME_DIR: each start here gets one of its own in the scratch folder,
# so that nothing of another checkout or test is in the way.
# The measuring scripts also start it on JACK, find its window and quit it
# through the functions below.

MUDHOWL_APP_PID=""

# Usage: mudhowl_settings_folder
# Prints the application's settings folder for the caller's HOME, as JUCE 7.0.5
# finds it: Corvane in the folder that the first XDG_CONFIG_HOME= line of
# $HOME/.config/user-dirs.dirs naming an existing folder names ($HOME in it
# standing for the home folder), else $HOME/.config/Corvane.
mudhowl_settings_folder() {
  local dirs="$HOME/.config/user-dirs.dirs" line value
  if [ -f "$dirs" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      line="${line#"${line%%[![:space:]]*}"}"
      case "$line" in XDG_CONFIG_HOME*=*) ;; *) continue ;; esac
      value="${line//\$HOME/$HOME}"
      value="${value#*=}"
      value="${value#"${value%%[![:space:]]*}"}"
      value="${value%"${value##*[![:space:]]}"}"
      value="${value#[\"\']}"
      value="${value%[\"\']}"
      if [ -d "$value" ]; then
        echo "$value/Corvane"
        return 0
      fi
    done <"$dirs"
  fi
  echo "$HOME/.config/Corvane"
}

# Usage: mudhowl_runtime_dir SCRATCH_FOLDER
# Prints the folder the application started with that scratch folder listens
# in, and makes it as a login would (mode 0700).
mudhowl_runtime_dir() {
  mkdir -p -m 700 "$1/runtime"
  echo "$1/runtime"
}

# Usage: mudhowl_start_app APPLICATION OUTPUT_FILE SCRATCH_FOLDER
# Starts the application in the background; its output is appended to the file.
mudhowl_start_app() {
  XDG_RUNTIME_DIR="$(mudhowl_runtime_dir "$3")" "$1" >>"$2" 2>&1 &
  MUDHOWL_APP_PID=$!
}

# The application's window and its JACK client are both named so.
MUDHOWL_APP_NAME="Corvane-MudHowl"

# Usage: mudhowl_app_path ROOT [APPLICATION]
# Prints the application given, or else the one built in ROOT/build.
mudhowl_app_path() {
  local app=${2:-}
  if [ -z "$app" ]; then
    app=$(ls "$1"/build/MudHowl_artefacts/*/Standalone/"$MUDHOWL_APP_NAME" 2>/dev/null | head -n 1 || true)
  fi
  [ -x "$app" ] || { echo "error: no application: build it first (scripts/build.sh)" >&2; return 1; }
  echo "$app"
}

# Usage: mudhowl_start_app_on_jack APPLICATION OUTPUT_FILE SCRATCH_FOLDER
# Starts the application as a new user would, with HOME as the caller set it
# and its audio on the running JACK server (48 kHz, blocks of 256), and waits
# until its window and its JACK ports are up.
mudhowl_start_app_on_jack() {
  local maker
  maker=$(mudhowl_settings_folder)
  mkdir -p "$maker"
  cat >"$maker/$MUDHOWL_APP_NAME.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="256" audioDeviceInChans="11" audioDeviceOutChans="11"/></VALUE>
</PROPERTIES>
XML
  mudhowl_start_app "$@"
  local n=0
  until mudhowl_window_id >/dev/null && jack_lsp 2>/dev/null | grep -q "^$MUDHOWL_APP_NAME:out_2$"; do
    n=$((n + 1))
    if [ "$n" -gt 300 ] || ! kill -0 "$MUDHOWL_APP_PID" 2>/dev/null; then
      echo "error: the application did not come up; its output:" >&2
      tail -n 20 "$2" >&2
      return 1
    fi
    sleep 0.1
  done
}

# SIGINT is the Ctrl-C of a terminal: the application quits cleanly, as it
# does on SIGTERM and SIGHUP.
mudhowl_quit_app() {
  [ -n "$MUDHOWL_APP_PID" ] || return 0
  kill -INT "$MUDHOWL_APP_PID" 2>/dev/null || true
  local n=0
  while kill -0 "$MUDHOWL_APP_PID" 2>/dev/null && [ "$n" -lt 300 ]; do
    n=$((n + 1))
    sleep 0.1
  done
  kill -KILL "$MUDHOWL_APP_PID" 2>/dev/null || true
  wait "$MUDHOWL_APP_PID" 2>/dev/null || true
  MUDHOWL_APP_PID=""
}

# Prints the id of the application's window while it is shown.
mudhowl_window_id() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk -v name="\"$MUDHOWL_APP_NAME\":" '$2 == name { print $1 }'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
