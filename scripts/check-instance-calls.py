#!/usr/bin/env python3
"""Fails on a new call of a singleton's `instance()` in the App's C++.

New code takes its collaborators (a constructor argument, a setter, what the
composition hands it) instead of reaching for `Service::instance()`, so that a
test can hand it its own and the order things are built in stays visible.

Counted: each `Name::instance()`, `object.instance()` and `object->instance()`
in a .cpp or .h file under app/, host/ or cloud/ (tests/ are not looked at).
Not counted: comments and string literals; the definitions of `instance()`
themselves (`Service &Service::instance() {`); a bare `instance()` inside its
own class; Qt's process-wide objects (QT_OWN: the application object, network
information), which are no collaborator of ours to hand over.
scripts/instance-call-leftovers.txt lists the calls still to go (file, count):
none may be added, and a file whose count shrinks must shrink in the list too.

Usage: scripts/check-instance-calls.py [ROOT] [--list] [--prune]
  --list prints every call; --prune lowers the leftovers to what remains.
"""
import functools
import re
import sys

from app_sources import blank_strings, leftover_check, table_failures, tree_sources

LEFTOVERS = "scripts/instance-call-leftovers.txt"
FOLDERS = ("app", "host", "cloud")

QT_OWN = frozenset("QCoreApplication QGuiApplication QApplication QNetworkInformation".split())

CALL = re.compile(r"(?:\b(?P<type>[A-Za-z_]\w*)\s*::|(?P<object>\b[A-Za-z_]\w*\s*(?:\)\s*)?)(?:\.|->))\s*instance\s*\(\s*\)")
# What follows the parentheses of a definition: qualifiers, then its body.
DEFINITION_AFTER = re.compile(r"\s*(?:(?:const|noexcept)\s*)*\{")


def hits_in(path, source):
    """(line, callee) of each `instance()` call of `source`."""
    if not path.endswith((".cpp", ".h")):
        return []
    code = blank_strings(source)
    found = []
    for call in CALL.finditer(code):
        callee = call.group("type") or call.group("object").strip(" )")
        if callee in QT_OWN:
            continue
        if DEFINITION_AFTER.match(code, call.end()):
            continue
        found.append((code.count("\n", 0, call.start()) + 1, callee))
    return found


def self_test():
    """The rule on a table of sources: (file, source, callees it must report)."""
    cases = [
        ("a.cpp", "auto &p = Preferences::instance();", ["Preferences"]),
        ("a.h", "void f() { AppLockService::instance().lock(); }", ["AppLockService"]),
        ("a.cpp", "connect(&CloudBackend::instance(), &CloudBackend::x, this, f);", ["CloudBackend"]),
        ("a.cpp", "if (auto *s = ns::Store::instance()) s->go();", ["Store"]),
        ("a.cpp", "holder.instance().go(); ptr->instance().go(); (x)->instance();", ["holder", "ptr", "x"]),
        ("a.cpp", "return A::instance() + B :: instance ( );", ["A", "B"]),
        # Definitions, declarations and bare calls inside the class itself.
        ("a.cpp", "Preferences &Preferences::instance()\n{\n    static Preferences p;\n    return p;\n}", []),
        ("a.cpp", "Store *Store::instance() noexcept { return nullptr; }", []),
        ("a.h", "static Preferences &instance();", []),
        ("a.cpp", "QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);", []),
        # Qt's own, comments and texts.
        ("a.cpp", "QCoreApplication::instance()->installEventFilter(this);", []),
        ("a.cpp", "auto *n = QNetworkInformation::instance();", []),
        ("a.cpp", "// Preferences::instance() is read once\nint x;", []),
        ("a.cpp", "/* CloudBackend::instance() */ int x;", []),
        ("a.cpp", 'qWarning() << "Preferences::instance() missing";', []),
        ("a.qml", "Preferences.instance()", []),
    ]
    return table_failures(cases, hits_in)


def main(argv):
    return leftover_check(
        argv,
        "check-instance-calls",
        LEFTOVERS,
        self_test,
        hits_in,
        "Hand these their collaborators (a constructor argument or what the composition passes) instead of calling instance():",
        sources=functools.partial(tree_sources, folders=FOLDERS, suffixes=(".cpp", ".h")),
        key=lambda file, callee: (file,),
        noun=("instance() call", "instance() calls"),
    )


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
