#!/usr/bin/env bash
# Runs scripts/check-instance-calls.py against small trees: a new call of a
# singleton's instance() in app/, host/ or cloud/ fails, naming the line; the
# definitions, Qt's application object and tests pass; the leftovers list may
# shrink, never grow.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-instance-calls.py"
finding='^  [^ ]+:[0-9]+: '
. "$(dirname "$0")/check-harness.sh"

good='app/a/Store.cpp=Store &Store::instance()\n{\n    static Store s;\n    return s;\n}\nvoid Store::hook() { QCoreApplication::instance()->installEventFilter(this); } // Prefs::instance()\n'
in_tests='tests/a/StoreTest.cpp=TEST(Store, Is) { Store::instance().go(); }\n'

expect "definitions, Qt's own, comments and tests pass" 0 "no new instance\\(\\) call" "$(tree good "$good" "$in_tests")"

expect "a call in app/, host/ or cloud/ fails at its line" 1 'host/b/Main\.cpp:2: "Prefs"' "$(tree calls "$good" \
  'host/b/Main.cpp=int main()\n{ return Prefs::instance().port(); }\n' \
  'cloud/c/Door.h=inline void open() { Backend::instance()->open(); }\n' \
  'app/d/Page.cpp=void Page::show() { holder.instance().go(); }\n')" 3

leftovers='# header\napp/b/Old.cpp\t2\n'
old_two='app/b/Old.cpp=void a() { Prefs::instance().a(); }\nvoid b() { Cloud::instance().b(); }\n'

expect "a listed leftover within its count passes" 0 "2 known leftovers" \
  "$(tree listed "scripts/instance-call-leftovers.txt=$leftovers" "$old_two")"

# Which call is the new one is not known: every call of the file is named.
expect "a third call in a listed file fails" 1 'app/b/Old\.cpp:3: "Prefs"' \
  "$(tree grown "scripts/instance-call-leftovers.txt=$leftovers" "${old_two}void c() { Prefs::instance().c(); }\n")" 3

shrunk=$(tree shrunk "scripts/instance-call-leftovers.txt=$leftovers" 'app/b/Old.cpp=void a(Prefs &p) { p.a(); }\nvoid b() { Cloud::instance().b(); }\n')
expect "a leftover that shrank must be lowered in the list" 1 'app/b/Old\.cpp.2 -> 1' "$shrunk"
expect "--prune lowers it" 0 "lowered" "$shrunk" "" --prune
if ! grep -qP '^app/b/Old\.cpp\t1$' "$shrunk/scripts/instance-call-leftovers.txt" ||
   ! grep -q '^# header' "$shrunk/scripts/instance-call-leftovers.txt"; then
  echo "FAIL --prune wrote:"; sed 's/^/    /' "$shrunk/scripts/instance-call-leftovers.txt"; failures=$((failures + 1))
fi
expect "and the pruned tree passes" 0 "1 known leftovers" "$shrunk"

expect "the checkout has no new call" 0 "no new instance\\(\\) call" "$(cd "$(dirname "$0")/../.." && pwd)"

verdict
