#!/usr/bin/env bash
# The whole sanitizer suite as ./test runs it (the build-test/ build, then ctest,
# no retries), on two cores shared with a CPU hog, several times in a row: a
# test that waits on the clock instead of on what it needs fails here.
#
#   scripts/stress-test.sh [--cores 12,13] [RUNS] [ctest arguments...]
#
#   --cores / PARVEL_STRESS_CORES  the cores the suite and the hog share (default:
#                                  the last two of this machine)
#   RUNS                           how many runs in a row (default 3)
#   PARVEL_STRESS_HOG=0            no hog (the pinning alone)
#
# Each run prints its wall time, the machine's load (its one-minute average,
# sampled while the run lasts) and, when a test failed, the lines that say why
# (scripts/failure-digest.sh). Each run's ctest log is kept as
# build-test/stress/run-N.log. Exits non-zero when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

cores="${PARVEL_STRESS_CORES:-}"
if [ "${1:-}" = "--cores" ]; then
  cores="$2"
  shift 2
fi
if [ -z "$cores" ]; then
  last=$(($(nproc --all) - 1))
  if [ "$last" -ge 1 ]; then cores="$((last - 1)),$last"; else cores="0"; fi
fi
runs=3
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  runs="$1"
  shift
fi
# How many cores the list names (a,b or a-b ranges).
count=0
IFS=',' read -ra parts <<<"$cores"
for part in "${parts[@]}"; do
  if [[ "$part" == *-* ]]; then
    count=$((count + ${part#*-} - ${part%-*} + 1))
  else
    count=$((count + 1))
  fi
done

# The hog comes from Debian; ./test does not need it, so scripts/deps.sh does
# not install it.
if [ "${PARVEL_STRESS_HOG:-1}" != "0" ] && ! command -v stress-ng >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "stress: installing stress-ng"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends stress-ng
fi

# What ./test does before its ctest: the packages, the real peers, the build.
# The build is not what is under test: it uses the machine as ./test does.
bash scripts/deps.sh
bash scripts/test-peers.sh
export PARVEL_BUILD_DIR="${PARVEL_BUILD_DIR:-build-test}"
export PARVEL_BUILD_TYPE=Sanitize
bash scripts/build.sh

export QT_QPA_PLATFORM=offscreen
cd "$PARVEL_BUILD_DIR"
mkdir -p stress
# ./test's ctest jobs for a machine with this many cores.
jobs="$count"
if [ "$jobs" -lt 8 ]; then jobs=$((jobs * 2)); fi

hog=""
sampler=""
stop_hog() {
  for pid in $hog $sampler; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  hog=""
  sampler=""
}
trap stop_hog EXIT

summary=()
failed_runs=0
for run in $(seq 1 "$runs"); do
  if [ "${PARVEL_STRESS_HOG:-1}" != "0" ]; then
    taskset -c "$cores" stress-ng --cpu "$count" --quiet &
    hog=$!
  fi
  rm -f Testing/Temporary/LastTestsFailed.log
  load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
  # The machine's one-minute load every 30 s while the run lasts.
  (while :; do cut -d' ' -f1 /proc/loadavg; sleep 30; done) >"stress/run-$run.load" &
  sampler=$!
  echo "==================== stress run $run of $runs: cores $cores, ctest -j $jobs, load $load_before"
  start=$(date +%s)
  rc=0
  taskset -c "$cores" ctest --output-on-failure --timeout 600 -j "$jobs" "$@" || rc=$?
  wall=$(($(date +%s) - start))
  load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
  stop_hog
  cp Testing/Temporary/LastTest.log "stress/run-$run.log" 2>/dev/null || true
  load_during="$(awk '{ s += $1; if ($1 > m) m = $1 } END { if (NR) printf "mean %.1f, peak %.1f", s / NR, m }' \
    "stress/run-$run.load")"
  line="run $run: $wall s ($((wall / 60)) min $((wall % 60)) s), machine load $load_during (before $load_before, after $load_after)"
  if [ "$rc" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    failures="$(sed 's/^[0-9]*://' Testing/Temporary/LastTestsFailed.log 2>/dev/null | tr '\n' ' ')"
    line="$line, FAILED: ${failures:-ctest exit $rc}"
    bash "$root/scripts/failure-digest.sh" .
  else
    line="$line, green"
  fi
  echo "stress: $line"
  summary+=("$line")
done

echo "==================== stress summary (cores $cores, ctest -j $jobs)"
printf '%s\n' "${summary[@]}"
[ "$failed_runs" -eq 0 ]
