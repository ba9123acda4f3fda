#!/usr/bin/env bash
# Records which of the App library's functions a start runs (the home screen,
# then the welcome wizard), and which of its compiled QML files the start
# loads, and writes their names, in the order first met, to
# app/startup-order.txt. The optimised build links them side by side at the
# front of the library's code and data, so a start maps a small run of pages
# instead of nearly the whole library (each first touch of a page maps the
# 64 KiB around it).
#
# Run it on an optimised build (./run or scripts/build.sh) after changes that
# move much of the start: names the file lists that no longer exist are
# skipped, and functions it does not list keep their place after it.
# Usage: scripts/startup-order.sh [build-dir]   (needs valgrind, gdb and Xvfb)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
# Every start below runs in one throwaway X server.
if [ -z "${PARVEL_ORDER_IN_X:-}" ]; then
  PARVEL_ORDER_IN_X=1 exec xvfb-run -a -s "-screen 0 1280x900x24" bash "$0" "$@"
fi
exe="$build/bin/parvel"
[ -x "$exe" ] || { echo "startup-order: $exe is missing; build the optimised app first" >&2; exit 1; }
for tool in valgrind gdb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    SUDO=""; if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get install -y -qq --no-install-recommends "$tool"
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# use_home HOME-DIR: the App's settings and data live under HOME-DIR.
use_home() {
  export HOME="$1" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data"
  export XDG_CACHE_HOME="$1/cache" PARVEL_TEST=1 QT_QPA_PLATFORM=xcb
}

# await_root LOG LIMIT LINGER: waits up to LIMIT seconds for the start's log to
# say its root is shown, then LINGER seconds more.
await_root() {
  for _ in $(seq 1 "$2"); do
    grep -q "adaptive root shown" "$1" 2>/dev/null && break
    sleep 1
  done
  sleep "$3"
}

# record HOME-DIR NAME: runs one start under callgrind until its root has been
# shown for a while, then dumps what ran.
record() {
  local home="$1" name="$2"
  (
    use_home "$home"
    # The software scene graph: the App's own code runs the same, and the
    # emulated GL would take most of the time under the instrumentation.
    export QT_QUICK_BACKEND=software
    exec valgrind --tool=callgrind --demangle=no --dump-instr=no \
      --callgrind-out-file="$work/$name.%p" "$exe" >"$work/$name.log" 2>&1
  ) &
  local pid=$!
  await_root "$work/$name.log" 600 30
  callgrind_control -d "$pid" >/dev/null
  sleep 5
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# units HOME-DIR NAME: runs one start under gdb and notes the compiled QML
# data of every file the engine loads from the library.
units() {
  local home="$1" name="$2"
  cat >"$work/units.py" <<'PY'
import gdb, os
out = open(os.environ["PARVEL_UNITS_OUT"], "a")
class Loaded(gdb.Breakpoint):
    def stop(self):
        # loadWithCachedUnit(blob, unit, mode): the unit's first field is its data.
        unit = int(gdb.parse_and_eval("$rdx"))
        data = int(gdb.parse_and_eval("*(long*)%d" % unit))
        out.write(gdb.execute("info symbol %d" % data, to_string=True))
        out.flush()
        return False
gdb.execute("set breakpoint pending on")
Loaded("QQmlTypeLoader::loadWithCachedUnit")
gdb.execute("run")
PY
  (
    use_home "$home"
    export PARVEL_UNITS_OUT="$work/$name.units"
    exec gdb -q -batch -x "$work/units.py" --args "$exe" >"$work/$name.gdb.log" 2>&1
  ) &
  local pid=$!
  await_root "$work/$name.gdb.log" 300 10
  kill "$pid" 2>/dev/null || true
  pkill -P "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

home="$work/home"
wizard="$work/wizard"
# fresh_homes: a user who finished the welcome (the home screen) and a new one.
fresh_homes() {
  rm -rf "$home" "$wizard"
  mkdir -p "$home/data/Parvel/Parvel" "$wizard"
  echo '{"app_settings":"{\"hasCompletedOnboarding\":true}"}' >"$home/data/Parvel/Parvel/preferences.json"
}

fresh_homes
record "$home" home
record "$wizard" wizard
fresh_homes
units "$home" home
units "$wizard" wizard

python3 - "$work" app/startup-order.txt "$build/app/libParvelApp.so" <<'EOF'
import glob, re, subprocess, sys
work, out, lib = sys.argv[1], sys.argv[2], sys.argv[3]
seen = {}
for name in ("home", "wizard"):
    # The dump of the App's own process: the largest file of that start.
    files = sorted(glob.glob(f"{work}/{name}.*[0-9]*"), key=lambda f: -len(open(f, "rb").read()))
    if not files:
        sys.exit(f"startup-order: no profile was written for the {name} start")
    objs, fns, cur = {}, {}, None
    for line in open(files[0], errors="replace"):
        m = re.match(r"(c?)(ob|fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        callee, kind, ident, text = m.groups()
        table = objs if kind == "ob" else fns
        if text:
            table[ident] = text
        if callee:
            continue
        if kind == "ob":
            cur = objs.get(ident)
        elif cur and cur.endswith("/libParvelApp.so"):
            symbol = fns[ident].split("'")[0]
            if not symbol.startswith("0x"):
                seen.setdefault(symbol, None)
# The compiled QML data, by its mangled name.
mangled = subprocess.run(["nm", "--defined-only", lib], capture_output=True, text=True).stdout.split("\n")
plain = subprocess.run(["nm", "-C", "--defined-only", lib], capture_output=True, text=True).stdout.split("\n")
by_plain = {p.split(" ", 2)[-1]: m.split(" ", 2)[-1] for m, p in zip(mangled, plain) if "qmlData" in p}
units = 0
for name in ("home", "wizard"):
    for line in open(f"{work}/{name}.units", errors="replace"):
        data = line.split(" in section ")[0].strip()
        if data in by_plain:
            seen.setdefault(by_plain[data], None)
            units += 1
if units == 0:
    sys.exit("startup-order: no compiled QML file was seen loading")
with open(out, "w") as f:
    f.write("".join(s + "\n" for s in seen))
print(f"startup-order: {len(seen)} names written to {out}")
EOF
