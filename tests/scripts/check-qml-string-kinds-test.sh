#!/usr/bin/env bash
# Runs scripts/check-qml-string-kinds.py against small trees: a kind or state
# compared as text in QML fails, naming the line; enum values, ids, menu values
# and texts pass; the leftovers list may shrink, never grow.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-qml-string-kinds.py"
finding='^  [^ ]+:[0-9]+: '
. "$(dirname "$0")/check-harness.sh"

good_qml='app/a/Good.qml=Item {\n    state: "loading"\n    // visible: hub.page === "VoiceSettingsScreen"\n    visible: hub.page === SettingsHubModel.VoiceSettings && field.text !== ""\n    function act(value) { if (value === "delete") remove() }\n}\n'

expect "enum values, ids, menu values and texts pass" 0 "no new comparison" "$(tree good "$good_qml")"

expect "a state compared or switched on as text fails at its line" 1 \
  'app/b/Bad\.qml:2: "chat"' "$(tree qml "$good_qml" \
  'app/b/Bad.qml=Item {\n    visible: chatModel.bodyState === "chat"\n    function c(t) { switch (t.tone) { case "error": return 1 } }\n}\n')" 2

leftovers='# header\napp/b/Old.qml\tready\t2\n'
old_two='app/b/Old.qml=Item {\n    visible: status === "ready"\n    enabled: status !== "ready"\n}\n'

expect "a listed leftover within its count passes" 0 "2 known leftovers" \
  "$(tree listed "scripts/qml-string-kind-leftovers.txt=$leftovers" "$old_two")"

expect "a third comparison in a listed file fails" 1 'app/b/Old\.qml:[0-9]+: "ready"' \
  "$(tree grown "scripts/qml-string-kind-leftovers.txt=$leftovers" \
  'app/b/Old.qml=Item {\n    visible: status === "ready" || mode === "ready"\n    enabled: status !== "ready"\n}\n')"

shrunk=$(tree shrunk "scripts/qml-string-kind-leftovers.txt=$leftovers" \
  'app/b/Old.qml=Item {\n    visible: status === "ready"\n}\n')
expect "a leftover that shrank must be lowered in the list" 1 'app/b/Old\.qml.ready.2 -> 1' "$shrunk"
expect "--prune lowers it" 0 "lowered" "$shrunk" "" --prune
if ! grep -qP '^app/b/Old\.qml\tready\t1$' "$shrunk/scripts/qml-string-kind-leftovers.txt" ||
   ! grep -q '^# header' "$shrunk/scripts/qml-string-kind-leftovers.txt"; then
  echo "FAIL --prune wrote:"; sed 's/^/    /' "$shrunk/scripts/qml-string-kind-leftovers.txt"; failures=$((failures + 1))
fi
expect "and the pruned tree passes" 0 "1 known leftovers" "$shrunk"

expect "the checkout has no new comparison" 0 "no new comparison" "$(cd "$(dirname "$0")/../.." && pwd)"

verdict
