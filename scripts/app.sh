# Sourced by scripts that start the application itself: JUCE's one-instance
# lock lies in /var/tmp for the whole machine, so the application gets a
# /var/tmp of its own when the shell may give it one, and cannot be stopped by
# a copy another checkout runs at the same time.

MUDHOWL_APP_PID=""

# Usage: mudhowl_start_app APPLICATION OUTPUT_FILE SCRATCH_FOLDER
# Starts the application in the background; its output is appended to the file.
mudhowl_start_app() {
  if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
    mkdir -p "$3/vartmp"
    unshare --mount --propagation private \
      sh -c 'mount --bind "$1" /var/tmp && exec "$2"' sh "$3/vartmp" "$1" >>"$2" 2>&1 &
  else
    "$1" >>"$2" 2>&1 &
  fi
  MUDHOWL_APP_PID=$!
}
