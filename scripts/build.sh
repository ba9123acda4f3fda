#!/usr/bin/env bash
# Configures (once) and builds everything into build/ with Ninja and ccache.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${PARVEL_BUILD_DIR:-build}"
# The compiler cache lives outside the repository so clean clones reuse it.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/parvel-ccache}"
# Paths are hashed relative to the checkout, so clones in other folders share hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Precompiled headers change timestamps on every configure; let ccache ignore that.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
mkdir -p "$CCACHE_DIR"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${PARVEL_BUILD_TYPE:-RelWithDebInfo}"
fi
JOBS="${PARVEL_JOBS:-$(nproc)}"
cmake --build "$BUILD_DIR" -j "$JOBS" "$@"
