#!/usr/bin/env bash
# Builds the fuzz targets with clang + libFuzzer (AddressSanitizer and UBSan)
# into build-fuzz/ and runs one of them.
#   scripts/fuzz.sh                 build every target, list them
#   scripts/fuzz.sh NAME [SECONDS]  fuzz NAME (default 600 s) from its seed corpus
# New inputs go to build-fuzz/corpus/NAME (the seeds in fuzz/corpus/NAME stay as
# they are); a crash leaves its input in build-fuzz/findings/NAME. Extra
# libFuzzer options can follow the seconds. The test build never fuzzes: it
# replays each corpus (ctest -R Fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
# clang 16 and its runtimes come with the test build (scripts/deps.sh); a
# default clang is taken when that one is missing.
cxx=clang++-16
cc=clang-16
if ! command -v "$cxx" >/dev/null 2>&1; then
  cxx=clang++
  cc=clang
fi
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is not installed; libFuzzer targets need clang (run scripts/deps.sh)." >&2
  exit 1
fi
runtime=$("$cxx" -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
if [ -z "$runtime" ] || [ ! -f "$runtime" ]; then
  # Newer layouts name it by target folder; ask clang for the resource folder.
  if ! ls "$("$cxx" -print-resource-dir)"/lib/*/libclang_rt.fuzzer*.a >/dev/null 2>&1; then
    echo "fuzz.sh: clang's libFuzzer runtime (libclang_rt.fuzzer) is missing." >&2
    exit 1
  fi
fi
BUILD_DIR="${PARVEL_FUZZ_BUILD_DIR:-build-fuzz}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC="$cc" CXX="$cxx" cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DPARVEL_FUZZ=ON \
    -DPARVEL_BUILD_TESTS=OFF -DPARVEL_BUILD_BENCH=OFF
fi
targets=$(cd fuzz && ls ./*Fuzz.cpp | sed 's|^\./||; s|\.cpp$||')
name="${1:-}"
if [ -z "$name" ]; then
  PARVEL_BUILD_DIR="$BUILD_DIR" PARVEL_BUILD_TYPE=Fuzz bash scripts/build.sh --target $targets
  echo "fuzz targets: $targets"
  exit 0
fi
if ! grep -qx "$name" <<<"$targets"; then
  echo "fuzz.sh: no target $name; there are: $targets" >&2
  exit 1
fi
seconds="${2:-600}"
shift $(( $# >= 2 ? 2 : 1 ))
PARVEL_BUILD_DIR="$BUILD_DIR" PARVEL_BUILD_TYPE=Fuzz bash scripts/build.sh --target "$name"
mkdir -p "$BUILD_DIR/corpus/$name" "$BUILD_DIR/findings/$name"
export QT_QPA_PLATFORM=offscreen
# The debug log still formats and redacts every line; only its copy on the
# console is left out, which would otherwise dominate the run.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-default.debug=false}"
# AddressSanitizer's returns of freed memory to the system (madvise) have
# stalled a busy machine for seconds inside one input; a fuzz run keeps its
# memory instead, so a timeout points at the input.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=-1}"
# Slow inputs count as findings. The limit is two seconds, not one: on a
# shared machine AddressSanitizer's returns of memory to the system alone
# have taken a second.
exec "$BUILD_DIR/fuzz/$name" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=4096 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$BUILD_DIR/findings/$name/" "$@" \
  "$BUILD_DIR/corpus/$name" "fuzz/corpus/$name"
