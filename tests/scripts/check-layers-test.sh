#!/usr/bin/env bash
# Runs scripts/check-layers.sh against small trees: it must pass what keeps to
# the floors and fail, naming the line, on what climbs.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME FILE=CONTENT...: a fresh tree with these files under app/.
tree() {
  local dir="$work/$1"; shift
  mkdir -p "$dir/app"
  for spec in "$@"; do
    local file="${spec%%=*}"
    mkdir -p "$(dirname "$dir/app/$file")"
    printf '%b' "${spec#*=}" > "$dir/app/$file"
  done
  echo "$dir"
}

# expect NAME STATUS PATTERN TREE: the check ends with STATUS and its output
# matches PATTERN (an extended regular expression; empty: anything).
expect() {
  local name="$1" status="$2" pattern="$3" dir="$4" out rc
  out=$(bash "$script" "$dir" 2>&1) && rc=0 || rc=$?
  if [ "$rc" -ne "$status" ]; then
    echo "FAIL $name: exit $rc, expected $status"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); return
  fi
  if [ -n "$pattern" ] && ! grep -qE "$pattern" <<<"$out"; then
    echo "FAIL $name: output lacks /$pattern/"; echo "$out" | sed 's/^/    /'; failures=$((failures + 1)); return
  fi
  echo "ok   $name"
}

expect "includes that point down or sideways pass" 0 "keep to their floors" "$(tree down \
  'utils/Text.h=#pragma once\n' \
  'models/Record.h=#pragma once\n#include "utils/Text.h"\n' \
  'services/net/Client.h=#pragma once\n#include "models/Record.h"\n#include "tools/Cloud.h"\n' \
  'tools/Cloud.h=#pragma once\n#include "services/net/Client.h"\n' \
  'providers/Holder.cpp=#include "Holder.h"\n#include "services/net/Client.h"\n#include "nlohmann/json.hpp"\n#include "Holder.moc"\n' \
  'providers/Holder.h=#pragma once\n' \
  'desktop/Root.cpp=#include "screens/home/Home.h"\n#include "widgets/Button.h"\n' \
  'screens/home/Home.h=#pragma once\n#include "widgets/Button.h"\n' \
  'widgets/Button.h=#pragma once\n#include "providers/Holder.h"\n')"

expect "a service that includes a widget fails at its line" 1 \
  'app/services/support/Flow\.cpp:3: services/ \(floor 2\) includes widgets/Toast\.h' "$(tree up \
  'widgets/Toast.h=#pragma once\n' \
  'services/support/Flow.cpp=#include "services/support/Flow.h"\n\n#include "widgets/Toast.h"\n' \
  'services/support/Flow.h=#pragma once\n')"

expect "pure rules may not read records" 1 'app/utils/Rule\.cpp:1: utils/ .* may include only utils$' "$(tree rule \
  'models/Record.h=#pragma once\n' \
  'utils/Rule.cpp=#include "models/Record.h"\n')"

expect "an indented include in a header counts too" 1 'app/models/Record\.h:3:' "$(tree indented \
  'services/Store.h=#pragma once\n' \
  'models/Record.h=#pragma once\n#if 1\n#  include "services/Store.h"\n#endif\n')"

expect "a bare name from another folder fails" 1 'includes "Store\.h" by its bare name.*"services/Store\.h"' "$(tree bare \
  'services/Store.h=#pragma once\n' \
  'models/Record.cpp=#include "Store.h"\n')"

expect "a folder missing from the table fails" 1 'app/garden/ is not in the layer table' "$(tree unknown \
  'garden/Plant.cpp=#include "utils/Text.h"\n' \
  'utils/Text.h=#pragma once\n')"

# A feature folder's root is on the services floor and its floor-named
# subfolders on those floors: the screens part may read a holder, the root and
# the services may not reach the screens part, and a subfolder deeper in a
# floor-named one keeps that floor.
expect "a feature's screens part may include a holder" 0 "keep to their floors" "$(tree feature \
  'remote/Pairing.h=#pragma once\n#include "services/net/Client.h"\n' \
  'services/net/Client.h=#pragma once\n' \
  'services/sync/Pass.cpp=#include "remote/Pairing.h"\n' \
  'providers/Settings.h=#pragma once\n#include "remote/providers/Mode.h"\n' \
  'remote/providers/Mode.h=#pragma once\n#include "remote/Pairing.h"\n' \
  'remote/screens/sheet/PairModel.cpp=#include "providers/Settings.h"\n#include "remote/widgets/Switch.h"\n' \
  'remote/widgets/Switch.h=#pragma once\n#include "providers/Settings.h"\n')"

expect "a feature's root may not include its own screens part" 1 \
  'app/remote/Pairing\.cpp:1: remote/ \(floor 2\) includes remote/screens/PairModel\.h from remote/screens/ \(floor 5\)' \
  "$(tree feature-up \
  'remote/screens/PairModel.h=#pragma once\n' \
  'remote/Pairing.cpp=#include "remote/screens/PairModel.h"\n')"

expect "a service may not include a feature's holder part" 1 \
  'app/services/sync/Pass\.cpp:1: services/ \(floor 2\) includes remote/providers/Mode\.h from remote/providers/ \(floor 3\)' \
  "$(tree feature-holder \
  'remote/providers/Mode.h=#pragma once\n' \
  'services/sync/Pass.cpp=#include "remote/providers/Mode.h"\n')"

expect "a tree without app/ is an error" 2 'no app/ folder' "$work/nothing"

expect "the checkout keeps to its floors" 0 "keep to their floors" "$(cd "$(dirname "$0")/../.." && pwd)"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
