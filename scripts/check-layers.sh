#!/usr/bin/env bash
# Fails when a file of app/ includes a file of a higher layer.
#
# The App's folders form floors: a folder may include its own files, files of
# folders on the same floor and files of lower floors, never a higher one. So
# pure rules never reach a service, a service never reaches a holder or the UI,
# and a holder or service that must ask the user something does so through a
# signal or a presenter interface that a screen implements.
#
# Usage: scripts/check-layers.sh [ROOT]   (ROOT holds app/; default: the checkout)
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# The floors, lowest first. A new folder under app/ gets its line here. A
# feature folder's root sits on the services floor; its parts that need a higher
# floor live in the subfolder named after that floor, which has a line of its
# own (the longest matching line gives a file its floor).
layers='
utils      0  pure functions: parsers, classifiers, formatters
models     1  records and the rules that read them
l10n       1  message catalogues
services   2  process-wide services, the cloud back-end, the local runtime
applock    2  the app lock: its service, rules, sheets and their models
tools      2  tools and MCP: the tool service, MCP clients, web search
tools/screens 5  the settings screens of tools and MCP, and their models
remote     2  remote access: pairing, the LAN path, the relay rules, the USB bridge, the QR scanner
remote/providers 3  the remote-access mode of the settings owner
remote/widgets 4  the remote-access switch of the settings list
remote/screens 5  the remote-access screen and the QR scanner view
providers  3  change-notifying state holders
widgets    4  shared controls and their models
screens    5  screens and their models
desktop    6  the shell and the composition root
'

# Climbing includes that remain today, one "file included-path" pair a line.
# Every one is a fault to mend, not a precedent: remove its line with the fix.
allowed='
'

if [ ! -d "$root/app" ]; then
  echo "layers: no app/ folder in $root" >&2
  exit 2
fi
cd "$root"
# Every source under app/, tracked or not: the build compiles what is there.
mapfile -t files < <(find app -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | LC_ALL=C sort)
if [ "${#files[@]}" -eq 0 ]; then
  echo "layers: no sources under app/" >&2
  exit 2
fi


report=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "${files[@]}" /dev/null |
  awk -v layers="$layers" -v allowed="$allowed" -v fileList="$(printf '%s\n' "${files[@]}")" '
  BEGIN {
    n = split(layers, rows, "\n")
    for (i = 1; i <= n; i++) {
      split(rows[i], f, " ")
      if (f[1] != "") { floor[f[1]] = f[2]; order[++folders] = f[1] }
    }
    n = split(allowed, rows, "\n")
    for (i = 1; i <= n; i++) {
      split(rows[i], f, " ")
      if (f[1] != "") { allow[f[1] " " f[2]] = 1; allowOrder[++allows] = f[1] " " f[2] }
    }
    # Every file under app/, for includes written by bare file name.
    n = split(fileList, rows, "\n")
    for (i = 1; i <= n; i++) {
      if (rows[i] == "") continue
      present[rows[i]] = 1
      path = substr(rows[i], 5) # without "app/"
      base = path; sub(/.*\//, "", base)
      known[path] = 1
      if (base in byName) byName[base] = byName[base] "\", \"" path
      else byName[base] = path
    }
  }
  # The table line a path under app/ falls in: the longest folder that holds it.
  function folderOf(path,    j, best) {
    best = ""
    for (j = 1; j <= folders; j++)
      if (index(path, order[j] "/") == 1 && length(order[j]) > length(best)) best = order[j]
    return best
  }
  function below(level,    names, j) {
    names = ""
    for (j = 1; j <= folders; j++)
      if (floor[order[j]] <= level) names = names (names == "" ? "" : ", ") order[j]
    return names
  }
  {
    # file:line:#include "path"
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    inc = rest; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
    from = folderOf(substr(file, 5))
    if (file !~ /^app\/[^\/]+\//) {
      printf "%s:%s: a source directly in app/ has no floor; put it in a folder of the table\n", file, line
      bad = 1; next
    }
    if (from == "") {
      top = substr(file, 5); sub(/\/.*/, "", top)
      printf "%s:%s: the folder app/%s/ is not in the layer table of scripts/check-layers.sh\n", file, line, top
      bad = 1; next
    }
    if (inc ~ /\.moc$/ || inc ~ /^(moc_|ui_)/) next
    if (inc !~ /\//) {
      # A bare name finds files of other folders through the include path,
      # which would hide the folder it comes from.
      dir = substr(file, 5); sub(/[^\/]*$/, "", dir)
      if ((dir inc) in known) next
      if (inc in byName) {
        printf "%s:%s: includes \"%s\" by its bare name from another folder; write its path from app/ (\"%s\")\n",
          file, line, inc, byName[inc]
        bad = 1
      }
      next
    }
    to = folderOf(inc)
    if (to == "") next # not a folder of the App (a library header)
    if (floor[to] <= floor[from]) next
    if ((file " " inc) in allow) { used[file " " inc] = 1; next }
    printf "%s:%s: %s/ (floor %d) includes %s from %s/ (floor %d); app/%s/ may include only %s\n",
      file, line, from, floor[from], inc, to, floor[to], from, below(floor[from])
    bad = 1
  }
  END {
    for (i = 1; i <= allows; i++)
      if (!(allowOrder[i] in used) && (substr(allowOrder[i], 1, index(allowOrder[i], " ") - 1) in present))
        printf "note: the allowed climb \"%s\" no longer occurs; remove its line from scripts/check-layers.sh\n",
          allowOrder[i]
    exit bad ? 1 : 0
  }') && rc=0 || rc=$?

if [ "$rc" -ne 0 ]; then
  printf '%s\n' "$report" | grep -v '^note: ' >&2 || true
  printf '%s\n' "$report" | grep '^note: ' >&2 || true
  echo "layers: an include climbs; move the shared piece down, or reach up through a signal or a presenter interface" >&2
  exit 1
fi
if [ -n "$report" ]; then printf '%s\n' "$report" >&2; fi
echo "layers: ${#files[@]} files keep to their floors"
