#!/usr/bin/env bash
# Runs scripts/check-provider-kinds.py against small trees: a provider kind
# compared as text in C++ or QML fails, naming the line; kinds given or
# stored pass; the leftovers list may shrink, never grow.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-provider-kinds.py"
finding='^  [^ ]+:[0-9]+: '
. "$(dirname "$0")/check-harness.sh"

good_cpp='app/a/Good.cpp=bool f(const AppSettings &s)\n{\n    s.activeProviderKind = QStringLiteral("lmStudio");\n    // if (kind == "ollama")\n    return s.providerKind() == ProviderKind::ollama;\n}\n'
good_qml='app/a/Good.qml=Item {\n    icon.name: remote ? "cloud" : "terminal"\n    visible: model.isOnDevice\n}\n'

expect "kinds given, stored or compared as enum values pass" 0 "no new comparison" \
  "$(tree good "$good_cpp" "$good_qml")"

expect "a kind compared as text in C++ fails at its line" 1 \
  'app/b/Bad\.cpp:3: "ollama"' "$(tree cpp "$good_cpp" \
  'app/b/Bad.cpp=bool f(const QString &kind)\n{\n    return kind == QLatin1String("ollama") ||\n           kind.startsWith(u"cloud"_s);\n}\n')" 2

expect "a kind compared or switched on in QML fails" 1 \
  'app/c/Card\.qml:2: "onDeviceGguf"' "$(tree qml "$good_qml" \
  'app/c/Card.qml=Item {\n    visible: kind === "onDeviceGguf"\n    function icon(k) { switch (k) { case "jan": return 1 } }\n}\n')" 2

leftovers='# header\napp/b/Old.cpp\tlmStudio\t2\n'
old_two='app/b/Old.cpp=bool a(const QString &k) { return k == u"lmStudio"; }\nbool b(const QString &k) { return k != u"lmStudio"; }\n'

expect "a listed leftover within its count passes" 0 "2 known leftovers" \
  "$(tree listed "scripts/provider-kind-leftovers.txt=$leftovers" "$old_two")"

expect "a third comparison in a listed file fails" 1 'app/b/Old\.cpp:[0-9]+: "lmStudio"' \
  "$(tree grown "scripts/provider-kind-leftovers.txt=$leftovers" \
  'app/b/Old.cpp=bool a(const QString &k) { return k == u"lmStudio" || k == u"lmStudio"; }\nbool b(const QString &k) { return k != u"lmStudio"; }\n')"

shrunk=$(tree shrunk "scripts/provider-kind-leftovers.txt=$leftovers" \
  'app/b/Old.cpp=bool a(const QString &k) { return k == u"lmStudio"; }\n')
expect "a leftover that shrank must be lowered in the list" 1 'app/b/Old\.cpp.lmStudio.2 -> 1' "$shrunk"
expect "--prune lowers it" 0 "lowered" "$shrunk" "" --prune
if ! grep -qP '^app/b/Old\.cpp\tlmStudio\t1$' "$shrunk/scripts/provider-kind-leftovers.txt" ||
   ! grep -q '^# header' "$shrunk/scripts/provider-kind-leftovers.txt"; then
  echo "FAIL --prune wrote:"; sed 's/^/    /' "$shrunk/scripts/provider-kind-leftovers.txt"; failures=$((failures + 1))
fi
expect "and the pruned tree passes" 0 "1 known leftovers" "$shrunk"

expect "the checkout has no new comparison" 0 "no new comparison" "$(cd "$(dirname "$0")/../.." && pwd)"

verdict
