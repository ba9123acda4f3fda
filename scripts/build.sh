#!/usr/bin/env bash
# Configures (once) and builds with Ninja and ccache.
#   PARVEL_BUILD_DIR   build folder (default build/)
#   PARVEL_BUILD_TYPE  Release (default: the app and the benchmarks) or Sanitize
#                      (the tests: -O0, line tables, AddressSanitizer + UBSan)
#   PARVEL_JOBS        parallel compile jobs (default: all cores)
# Further arguments go to the build (e.g. --target parvel).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${PARVEL_BUILD_DIR:-build}"
BUILD_TYPE="${PARVEL_BUILD_TYPE:-Release}"
# llama.cpp (the App links its libraries; the runtime starts its server) is
# built once into a cache outside the repository before configuring.
LLAMA_DIR="$(bash scripts/llama.sh | tail -1)"
# The speech engine's prebuilt libraries, fetched and checked once into the same cache.
SHERPA_DIR="$(bash scripts/sherpa.sh | tail -1)"
# The compiler cache lives outside the repository so clean clones reuse it.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/parvel-ccache}"
# Paths under the checkout are hashed relative to it, and the build folder is not
# hashed (debug info maps it away), so clones in other folders share hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"
# Qt's resource compiler stamps file times into its output unless told a date.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-1}"
mkdir -p "$CCACHE_DIR"
# The sanitizer build is compiled with clang 16 when it is installed (deps.sh
# installs it): the same checks, and the test code compiles in half GCC's time.
compiler=""
if [ "$BUILD_TYPE" = "Sanitize" ] && command -v clang++-16 >/dev/null 2>&1; then
  compiler="$(command -v clang++-16)"
fi
configured=""
configured_compiler=""
configured_llama=""
configured_sherpa=""
if [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
  configured=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD_DIR/CMakeCache.txt")
  configured_llama=$(sed -n 's/^PARVEL_LLAMA_DIR:PATH=//p' "$BUILD_DIR/CMakeCache.txt")
  configured_sherpa=$(sed -n 's/^PARVEL_SHERPA_DIR:PATH=//p' "$BUILD_DIR/CMakeCache.txt")
  configured_compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
  if [ -n "$compiler" ] && [ "$(readlink -f "$configured_compiler")" != "$(readlink -f "$compiler")" ]; then
    # CMake keeps the compiler it first found; a new one needs a fresh cache.
    rm -rf "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
    configured=""
  fi
fi
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ "$configured" != "$BUILD_TYPE" ] \
  || [ "$configured_llama" != "$LLAMA_DIR" ] || [ "$configured_sherpa" != "$SHERPA_DIR" ]; then
  compiler_args=()
  if [ -n "$compiler" ]; then
    compiler_args=(-DCMAKE_CXX_COMPILER="$compiler")
  fi
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DPARVEL_LLAMA_DIR="$LLAMA_DIR" \
    -DPARVEL_SHERPA_DIR="$SHERPA_DIR" "${compiler_args[@]}"
fi
JOBS="${PARVEL_JOBS:-$(nproc)}"
cmake --build "$BUILD_DIR" -j "$JOBS" "$@"
