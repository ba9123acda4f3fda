# Sourced by the tests of ./test's source checks: small trees to run a check
# on, and one case's verdict. The sourcing test sets `script` (the check) and
# `finding` (an extended regular expression matching one line the check names).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME FILE=CONTENT...: a fresh tree (app/ and scripts/) with these files.
tree() {
  local dir="$work/$1"; shift
  mkdir -p "$dir/app" "$dir/scripts"
  for entry in "$@"; do
    local file="${entry%%=*}"
    mkdir -p "$(dirname "$dir/$file")"
    printf '%b' "${entry#*=}" > "$dir/$file"
  done
  echo "$dir"
}

# expect NAME STATUS PATTERN TREE [COUNT] [ARGS]: the check run on TREE (with
# ARGS) ends with STATUS, its output matches PATTERN (empty: anything) and, when
# COUNT is given, names that many lines.
expect() {
  local name="$1" status="$2" pattern="$3" dir="$4" count="${5:-}" args="${6:-}" out rc
  out=$(python3 "$script" "$dir" $args 2>&1) && rc=0 || rc=$?
  if [ "$rc" -ne "$status" ]; then
    echo "FAIL $name: exit $rc, expected $status"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); return
  fi
  if [ -n "$pattern" ] && ! grep -qE "$pattern" <<<"$out"; then
    echo "FAIL $name: output lacks /$pattern/"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); return
  fi
  if [ -n "$count" ] && [ "$(grep -cE "$finding" <<<"$out")" -ne "$count" ]; then
    echo "FAIL $name: expected $count finding(s)"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

# The test's end: fails when a case did.
verdict() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
  fi
}
