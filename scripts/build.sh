#!/usr/bin/env bash
# Configures and builds everything (application, tests, benchmarks) in ./build.
# Usage: scripts/build.sh [extra targets...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MUDHOWL_BUILD_DIR:-$root/build}"

# Let a clone in another folder reuse the compiler cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${MUDHOWL_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "${MUDHOWL_JOBS:-$(nproc)}" "$@"
