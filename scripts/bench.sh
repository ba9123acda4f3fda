#!/usr/bin/env bash
# Builds the benchmarks optimised (build/) and runs the ones named, or all.
#   scripts/bench.sh                 every bench/*Bench.cpp
#   scripts/bench.sh DatabaseBench   one, with Google Benchmark's own flags after it
set -euo pipefail
cd "$(dirname "$0")/.."
export PARVEL_BUILD_DIR="${PARVEL_BUILD_DIR:-build}"
export PARVEL_BUILD_TYPE=Release
if [ $# -gt 0 ]; then
  name="$1"; shift
  # What ./run builds (`all`), and the benchmark.
  bash scripts/build.sh --target all "$name"
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$PARVEL_BUILD_DIR/bench/$name" "$@"
else
  names=$(for f in bench/*Bench.cpp; do basename "$f" .cpp; done)
  # shellcheck disable=SC2086
  bash scripts/build.sh --target all $names
  for n in $names; do QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$PARVEL_BUILD_DIR/bench/$n"; done
fi
