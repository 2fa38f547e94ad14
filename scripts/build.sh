#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh <build-dir> [extra cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
shift

# The compiler cache lives outside the clone so that later runs on the same machine are fast.
export CCACHE_DIR=${CCACHE_DIR:-/var/cache/tdlink-ccache}
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/tdlink-ccache"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$top" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "${launcher[@]}" "$@" >/dev/null
# TDLINK_JOBS lets several builds share one machine.
cmake --build "$build_dir" --parallel "${TDLINK_JOBS:-$(nproc)}"
