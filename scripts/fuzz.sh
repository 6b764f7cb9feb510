#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# in ./build-fuzz and runs each for a stated time on its seed corpus. Not part of CI:
# the test build replays every corpus file and every input in tests/fuzz/crashes.
# Usage: scripts/fuzz.sh [seconds per target, default 300] [target...]
# A new input that fails lands in build-fuzz/findings/<target>/: copy it into
# tests/fuzz/crashes/<target>/ with the fix, so it is replayed from then on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MUDHOWL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-300}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(xml_reader cvpb_decoder processor_state chain_state preset_names update_reply properties_file settings_file)
fi

# clang and its fuzzer and sanitizer runtimes, from Debian.
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DMUDHOWL_FUZZ=ON -DMUDHOWL_BUILD_TESTS=OFF -DMUDHOWL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel "${MUDHOWL_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# JUCE's singletons live until exit, which the leak checker would report for
# every run; memory errors and undefined behaviour still stop the run.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

status=0
for target in "${targets[@]}"; do
  work="$build/corpus/$target"        # grows while fuzzing; the seeds stay as they are
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  echo "=== $target: ${seconds} s"
  if ! "$build/fuzz_$target" "$work" "$root/tests/fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
        -artifact_prefix="$findings/" -print_final_stats=1 2>"$build/$target.log"; then
    status=1
    echo "$target: FAILED, input in $findings (log $build/$target.log)"
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added" "$build/$target.log" | sed "s/^/$target: /" || true
done
exit $status
