#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh <build-dir> [extra cmake options...]
#
# Knobs (environment):
#   TDLINK_COMPILER  clang (default) or gcc
#   BUILD_TYPE       CMake build type, RelWithDebInfo by default
#   TDLINK_JOBS      parallel build jobs, the machine's cores by default
#   CCACHE_DIR       the compiler cache, /var/cache/tdlink-ccache by default (outside the clone)
# RelWithDebInfo carries line tables only (-g1): enough for backtraces and sanitizer reports, and a
# fifth less compile time than full debug information; BUILD_TYPE=Debug has it all.
# Warnings are errors here (TDLINK_WERROR), as in CI; a plain cmake configure leaves them warnings.
# Each target's sources are compiled in batches (TDLINK_UNITY, cmake/source_batches.cmake): a
# plain configure leaves them off; pass -DTDLINK_UNITY=OFF to compile each source on its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
shift

# The compiler cache lives outside the clone so that later runs on the same machine are fast, and
# it names paths relative to the clone, so that a fresh clone in another folder hits it too.
export CCACHE_DIR=${CCACHE_DIR:-/var/cache/tdlink-ccache}
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/tdlink-ccache"
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
# On a miss the cache takes the included files from the compiler's dependency file rather than
# running the preprocessor first, which costs a tenth of a source's compile time.
export CCACHE_DEPEND=1
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

case "${TDLINK_COMPILER:-clang}" in
  clang) compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  gcc) compilers=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
  *) echo "build: TDLINK_COMPILER must be clang or gcc, not ${TDLINK_COMPILER}" >&2; exit 2 ;;
esac

cmake -S "$top" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTDLINK_WERROR=ON -DTDLINK_UNITY=ON \
  "${compilers[@]}" "${launcher[@]}" "$@"
# Where the kernel gives transparent huge pages only to memory that asks for them, the compilers
# and linkers ask (scripts/huge_page_memory.c): on a virtual machine that pays for each small page,
# that takes a fifth to a quarter off a compile's processor time. Nothing the build makes changes.
build_env=()
thp_mode=/sys/kernel/mm/transparent_hugepage/enabled
huge_pages=$(cd "$build_dir" && pwd)/huge_page_memory.so
if [ -r "$thp_mode" ] && grep -q '\[madvise\]' "$thp_mode" &&
  cc -O2 -shared -fPIC -o "$huge_pages" "$top/scripts/huge_page_memory.c" -ldl 2>/dev/null; then
  build_env=(env "LD_PRELOAD=$huge_pages" GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
fi
# TDLINK_JOBS lets several builds share one machine.
"${build_env[@]}" cmake --build "$build_dir" --parallel "${TDLINK_JOBS:-$(nproc)}"
