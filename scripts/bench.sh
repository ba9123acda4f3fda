#!/usr/bin/env bash
# Builds the benchmarks optimised (build/) and runs the ones named, or all.
#   scripts/bench.sh                 every bench/*Bench.cpp
#   scripts/bench.sh DatabaseBench   one, with Google Benchmark's own flags after it
set -euo pipefail
cd "$(dirname "$0")/.."
export PARVEL_BUILD_DIR="${PARVEL_BUILD_DIR:-build}"
export PARVEL_BUILD_TYPE=Release
# Runs one benchmark; one that needs an X display (it reads DISPLAY) gets a
# virtual one of desktop size from xvfb-run when none is set (the app's window
# then takes the size it takes on such a desktop).
run_bench() {
  local name="$1"; shift
  if [ -z "${DISPLAY:-}" ] && grep -q 'qEnvironmentVariableIsEmpty("DISPLAY")' "bench/$name.cpp" &&
    command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" xvfb-run -a -s "-screen 0 1600x1000x24" \
      "$PARVEL_BUILD_DIR/bench/$name" "$@"
  else
    QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$PARVEL_BUILD_DIR/bench/$name" "$@"
  fi
}
if [ $# -gt 0 ]; then
  name="$1"; shift
  # What ./run builds (`all`), and the benchmark.
  bash scripts/build.sh --target all "$name"
  run_bench "$name" "$@"
else
  names=$(for f in bench/*Bench.cpp; do basename "$f" .cpp; done)
  # shellcheck disable=SC2086
  bash scripts/build.sh --target all $names
  for n in $names; do run_bench "$n"; done
fi
