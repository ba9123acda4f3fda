#!/usr/bin/env bash
# Runs scripts/check-fixed-waits.py against small trees: a new fixed wait in
# tests/ fails, naming the line; waits on an event and a marked span in which
# nothing may happen pass; the leftovers list may shrink, never grow; --list
# sums the milliseconds slept.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-fixed-waits.py"
finding='^  [^ ]+:[0-9]+: '
. "$(dirname "$0")/check-harness.sh"

good='tests/a/GoodTest.cpp=TEST(A, B)\n{\n    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));\n    ASSERT_TRUE(spy.wait());\n    QTest::qWait(600); // nothing-happens wait: no second request\n    // QTest::qWait(300);\n}\n'

expect "waits on the event and marked spans pass" 0 "no new fixed wait" "$(tree good "$good")"

expect "a fixed wait fails at its line, marked by another comment or not" 1 'tests/b/BadTest\.cpp:3: "300"' \
  "$(tree bad "$good" 'tests/b/BadTest.cpp=TEST(A, C)\n{\n    QTest::qWait(300);\n    qWait(50); // let it settle\n}\n')" 2

leftovers='# header\ntests/b/OldTest.cpp\t2\n'
old_two='tests/b/OldTest.cpp=void a() { QTest::qWait(200); }\nvoid b() { QTest::qWait(Model::kMs + 100); }\n'

listed=$(tree listed "scripts/fixed-wait-leftovers.txt=$leftovers" "$old_two")
expect "a listed leftover within its count passes" 0 "2 known leftovers" "$listed"
expect "--list sums the plain spans" 0 "^200 ms slept" "$listed" "" --list

# Which wait is the new one is not known: every wait of the file is named.
expect "a third wait in a listed file fails" 1 'tests/b/OldTest\.cpp:3: "20"' \
  "$(tree grown "scripts/fixed-wait-leftovers.txt=$leftovers" "${old_two}void c() { QTest::qWait(20); }\n")" 3

shrunk=$(tree shrunk "scripts/fixed-wait-leftovers.txt=$leftovers" 'tests/b/OldTest.cpp=void a() { QTest::qWait(200); }\n')
expect "a leftover that shrank must be lowered in the list" 1 'tests/b/OldTest\.cpp.2 -> 1' "$shrunk"
expect "--prune lowers it" 0 "lowered" "$shrunk" "" --prune
if ! grep -qP '^tests/b/OldTest\.cpp\t1$' "$shrunk/scripts/fixed-wait-leftovers.txt" ||
   ! grep -q '^# header' "$shrunk/scripts/fixed-wait-leftovers.txt"; then
  echo "FAIL --prune wrote:"; sed 's/^/    /' "$shrunk/scripts/fixed-wait-leftovers.txt"; failures=$((failures + 1))
fi
expect "and the pruned tree passes" 0 "1 known leftovers" "$shrunk"

expect "the checkout has no new fixed wait" 0 "no new fixed wait" "$(cd "$(dirname "$0")/../.." && pwd)"

verdict
