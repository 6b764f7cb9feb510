#!/usr/bin/env bash
# Builds the test suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan) and under ThreadSanitizer (build-tsan), each in a folder of its own,
# and runs it. Slow: not part of CI (scripts/test.sh).
# Usage: scripts/sanitize.sh [asan|tsan]... (both when none is given); extra
# ctest arguments can be given in MUDHOWL_CTEST_ARGS, e.g. "-R XmlText".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

bash "$root/scripts/install-deps.sh"
source "$root/scripts/display.sh"
source "$root/scripts/jack.sh"
# The suppression files let through only reports in code that is not ours,
# each entry with its reason. Leaks are checked when each test process ends.
# Some tests start the program as another user (as root, the user nobody), who
# cannot read a clone in a private home: every process reads copies of them in
# a folder that anyone may read, in /tmp as those tests' own folders are.
suppressions=$(mktemp -d /tmp/mudhowl_sanitizers.XXXXXX)
trap 'mudhowl_stop_jack; mudhowl_stop_display; rm -rf "$suppressions"' EXIT
install -m 644 "$root"/scripts/sanitizers/*.supp "$suppressions/"
chmod 755 "$suppressions"
mudhowl_start_display
export JACK_DEFAULT_SERVER="mudhowl_sanitize_$$"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:${TSAN_OPTIONS:-}"

# Both builds run several times slower than the plain one: the tests' time
# limits (CTest's and their own waits) grow by this factor.
export MUDHOWL_TEST_TIME_SCALE=5

status=0
summary=()
for kind in "${kinds[@]}"; do
  case "$kind" in
    # Undefined behaviour stays recoverable so that its suppressions apply (a
    # check that cannot recover ends the program even when suppressed);
    # halt_on_error still stops at the first report that is not suppressed.
    asan) flags="-fsanitize=address,undefined -fsanitize-recover=undefined -fno-omit-frame-pointer" ;;
    tsan) flags="-fsanitize=thread -fno-omit-frame-pointer" ;;
    *) echo "unknown kind $kind (asan or tsan)"; exit 2 ;;
  esac
  build="$root/build-$kind"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DMUDHOWL_BUILD_BENCHMARKS=OFF \
    -DMUDHOWL_TEST_TIME_SCALE="$MUDHOWL_TEST_TIME_SCALE" >/dev/null
  cmake --build "$build" --parallel "${MUDHOWL_JOBS:-$(nproc)}"

  export MUDHOWL_JACKD_LOG="$build/jackd.log"
  mudhowl_start_jack "$MUDHOWL_JACKD_LOG"
  echo "=== $kind"
  rc=0
  # shellcheck disable=SC2086
  (cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 1200 ${MUDHOWL_CTEST_ARGS:-}) \
    2>&1 | tee "$build/ctest.log" || rc=$?
  [ "$rc" -eq 0 ] || status=1
  mudhowl_stop_jack
  # The figures of each kind, repeated at the end where both can be read.
  summary+=("=== $kind: $(grep -E 'tests passed|No tests were found' "$build/ctest.log" | tail -n 1 || true)")
  while IFS= read -r line; do summary+=("$line"); done < <(sed -n '/The following tests FAILED/,$p' "$build/ctest.log" | grep -E '^\s+[0-9]+ - ')
done
printf '%s\n' "${summary[@]}"
exit $status
