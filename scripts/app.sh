# Sourced by scripts that start the application itself: its one-instance lock,
# and the socket on which a running copy answers a later start, lie in /var/tmp
# for the whole machine, so the application gets a /var/tmp of its own when the
# shell may give it one, and cannot be stopped by a copy another checkout runs
# at the same time. Copies started with the same scratch folder share it and
# see each other.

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
