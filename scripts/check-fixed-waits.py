#!/usr/bin/env python3
"""Fails on a new fixed wait in the tests.

A test waits on what it needs (a signal, a frame, a file, a socket state:
`QTest::qWaitFor(...)` with an assert on its result, `QSignalSpy::wait`), never
on the clock: a fixed sleep is too short on a loaded machine and too long on
an idle one.

Counted: each `QTest::qWait(...)` or `qWait(...)` call in a .cpp or .h file
under tests/ (`qWaitFor`, `qWaitForWindowExposed` and the `QTRY_` macros are
waits on an event and are not). Not counted: comments and string literals,
and a wait whose line carries the comment MARKER: it checks that nothing
happens within a span, which only the clock can show. Use the marker only for
such a wait.
scripts/fixed-wait-leftovers.txt lists the fixed waits still to convert (file,
count): none may be added, and a file whose count shrinks must shrink in the
list too. --list also sums the milliseconds the listed waits sleep (waits
whose span is no plain number count as 0 there).

Usage: scripts/check-fixed-waits.py [ROOT] [--list] [--prune]
  --list prints every wait; --prune lowers the leftovers to what remains.
"""
import functools
import re
import sys

from app_sources import blank_strings, leftover_check, strip_comments_keep_strings, tree_sources

LEFTOVERS = "scripts/fixed-wait-leftovers.txt"
MARKER = "nothing-happens wait"

WAIT = re.compile(r"\bqWait\s*\(")


def span(code, start):
    """The text between the parentheses that open at `start`."""
    depth = 0
    for i in range(start, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return " ".join(code[start + 1 : i].split())
    return code[start + 1 :].strip()


def hits_in(path, source):
    """(line, span) of each fixed wait of `source` (the file as it stands,
    comments included: the marker is one)."""
    if not path.endswith((".cpp", ".h")):
        return []
    code = blank_strings(strip_comments_keep_strings(source))
    lines = source.split("\n")
    found = []
    for wait in WAIT.finditer(code):
        line = code.count("\n", 0, wait.start()) + 1
        if MARKER in lines[line - 1]:
            continue
        found.append((line, span(code, wait.end() - 1)))
    return found


def milliseconds(spans):
    return sum(int(s) for s in spans if s.isdigit())


def self_test():
    """The rule on a table of sources: (source, spans it must report)."""
    cases = [
        ("    QTest::qWait(300);", ["300"]),
        ("    qWait(50); QTest::qWait( 20 );", ["50", "20"]),
        ("    QTest::qWait(Model::kDebounceMs + 100);", ["Model::kDebounceMs + 100"]),
        ("    QTest::qWait(qMax(10, pause(2)));", ["qMax(10, pause(2))"]),
        ("    QTest::qWait(\n        600);", ["600"]),
        # Waits on an event.
        ("    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));", []),
        ("    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));", []),
        ("    QTRY_VERIFY(done); QTRY_COMPARE_WITH_TIMEOUT(a, b, 500);", []),
        ("    ASSERT_TRUE(spy.wait(5000));", []),
        # A span in which nothing may happen, comments and texts.
        ("    QTest::qWait(600); // nothing-happens wait: no second request", []),
        ("    QTest::qWait(600); // nothing must open within this span", ["600"]),
        ("    // QTest::qWait(300);\n    int x;", []),
        ("    /* qWait(300) */ int x;", []),
        ('    qDebug() << "qWait(300)";', []),
    ]
    failures = []
    for source, expected in cases:
        got = [s for _, s in hits_in("a.cpp", source)]
        if got != expected:
            failures.append(f"{source!r}: reported {got}, expected {expected}")
    return failures


def main(argv):
    sources = functools.partial(tree_sources, folders=("tests",), suffixes=(".cpp", ".h"), comments=True)
    return leftover_check(
        argv,
        "check-fixed-waits",
        LEFTOVERS,
        self_test,
        hits_in,
        "Wait on the event (ASSERT_TRUE(QTest::qWaitFor(...)), QSignalSpy::wait, a frame), not on the clock; "
        f"a wait that shows nothing happens within a span carries the comment // {MARKER}:",
        sources=sources,
        key=lambda file, span: (file,),
        noun=("fixed wait", "fixed waits"),
        summary=lambda spans: f"{milliseconds(spans)} ms slept by those of them with a plain number",
    )


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
