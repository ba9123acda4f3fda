#!/usr/bin/env python3
"""Fails on a provider kind of app/ compared as text.

The back-end kinds ("lmStudio", "ollama", "onDeviceGguf", ...) are read once
with `ProviderKinds::fromName` and compared as `ProviderKind` values or through
the predicates of models/ProviderKind.h (`isOnDevice`, `isCloudProviderKind`,
...); QML asks the model's properties. A literal kind name beside ==, !=, ===
or !==, given to startsWith/endsWith/compare, or a `case` label of a QML or
JavaScript switch is a comparison of the text and is reported.

Not counted: comments, and the pairs of ALLOWED, where the same word names
something else. scripts/provider-kind-leftovers.txt lists the comparisons still
to be moved (file, word, count): none may be added, and an entry that shrinks
must shrink in the list too.

Usage: scripts/check-provider-kinds.py [ROOT] [--list] [--prune]
  --list prints every hit; --prune lowers the leftovers to what remains.
"""
import re
import sys

from app_sources import TOKEN, leftover_check, table_failures

LEFTOVERS = "scripts/provider-kind-leftovers.txt"
KINDS = (
    "lmStudio",
    "parvelDesktop",
    "cloud",
    "ollama",
    "omlx",
    "jan",
    "unsloth",
    "onDeviceGguf",
    "onDeviceMlx",
    "appleIntelligence",
)

# (file, word): the same word naming something other than a provider kind.
ALLOWED = {
    # The download badge's source ("job", "local", "sdAsset", "lmStudio").
    ("app/screens/models/GlobalDownloadFABModel.cpp", "lmStudio"),
    ("app/screens/models/GlobalDownloadFABModel.h", "lmStudio"),
    # The voice picker's row kinds ("provider", "speaker", "cloud").
    ("app/screens/personas/PersonaVoiceSection.qml", "cloud"),
}

# What may stand between the literal and its neighbour: a wrapper's name and
# parenthesis, a string prefix or suffix.
WRAPPER = r"(QStringLiteral|QLatin1String|QLatin1StringView|QStringView|QString|QByteArray|QLatin1Char)?\s*\(?\s*(u8|u|L)?"
COMPARED_BEFORE = re.compile(r"(===|!==|==|!=)\s*" + WRAPPER + r"$")
COMPARED_AFTER = re.compile(r"^(_s|_qs|_L1|_ba)?\s*(===|!==|==|!=)")
WRAPPED_COMPARED_AFTER = re.compile(r"^\s*\)\s*(===|!==|==|!=)")
OPENS_WRAPPER = re.compile(r"(QStringLiteral|QLatin1String|QLatin1StringView|QStringView|QString|QByteArray)\s*\(\s*(u8|u|L)?$")
ONLY_PREFIX = re.compile(r"^\s*" + WRAPPER + r"$")
ONLY_SUFFIX = re.compile(r"^(_s|_qs|_L1|_ba)?\s*\)?\s*$")
CALLED_BEFORE = re.compile(r"\.(startsWith|endsWith|compare)\s*\(\s*" + WRAPPER + r"$")
CASE_BEFORE = re.compile(r"\bcase\s+$")


def hits_in(path, source):
    """(line, word) of each kind literal of `source` that is compared as text."""
    found = []
    for token in TOKEN.finditer(source):
        kind = token.lastgroup
        if kind not in ("string", "squote"):
            continue
        if kind == "squote" and not path.endswith((".qml", ".js")):
            continue
        word = token.group(0)[1:-1]
        if word not in KINDS:
            continue
        start = token.start()
        line_start = source.rfind("\n", 0, start) + 1
        before = source[line_start:start]
        if ONLY_PREFIX.search(before) and line_start > 0:
            # A literal that opens its line continues the previous one.
            previous = source.rfind("\n", 0, line_start - 1) + 1
            before = source[previous : line_start - 1].rstrip() + " " + before.strip()
        line_end = source.find("\n", token.end())
        after = source[token.end() : line_end if line_end >= 0 else len(source)]
        if ONLY_SUFFIX.search(after) and line_end >= 0:
            following = source.find("\n", line_end + 1)
            after = after.rstrip() + " " + source[line_end + 1 : following if following >= 0 else len(source)].lstrip()
        if OPENS_WRAPPER.search(before):
            # The wrapper's closing parenthesis may stand before the operator.
            after = WRAPPED_COMPARED_AFTER.sub(lambda m: m.group(1), after, count=1)
        compared = COMPARED_BEFORE.search(before) or COMPARED_AFTER.search(after) or CALLED_BEFORE.search(before)
        if not compared and path.endswith((".qml", ".js")) and CASE_BEFORE.search(before):
            compared = after.lstrip().startswith(":")
        if not compared or (path, word) in ALLOWED:
            continue
        found.append((source.count("\n", 0, start) + 1, word))
    return found


def self_test():
    """The rule on a table of lines: (file, source, words it must report)."""
    cases = [
        ("a.cpp", 'if (kind == QLatin1String("ollama")) return;', ["ollama"]),
        ("a.cpp", 'if (kind != u"lmStudio") return;', ["lmStudio"]),
        ("a.cpp", 'if (u"onDeviceMlx"_s == kind) return;', ["onDeviceMlx"]),
        ("a.cpp", 'if (QStringLiteral("jan") != s.activeProviderKind) return;', ["jan"]),
        ("a.cpp", 'return kind.startsWith(QStringLiteral("cloud"));', ["cloud"]),
        ("a.cpp", 'return kind.compare(u"unsloth") == 0;', ["unsloth"]),
        ("a.cpp", 'return a == "parvelDesktop" || b == "appleIntelligence";', ["parvelDesktop", "appleIntelligence"]),
        ("a.cpp", 'return kind == u"x" ||\n       kind ==\n           u"omlx";', ["omlx"]),
        ("a.cpp", 'const bool lm = u"lmStudio"_s\n    == kind;', ["lmStudio"]),
        ("a.qml", 'visible: model.kind === "ollama"', ["ollama"]),
        ("a.qml", "visible: kind !== 'onDeviceGguf'", ["onDeviceGguf"]),
        ("a.qml", 'switch (kind) {\ncase "omlx": return 1\ncase "jan":\n}', ["omlx", "jan"]),
        ("a.js", "switch (k) { case 'cloud': break }", ["cloud"]),
        # Names given, stored or shown, not compared.
        ("a.cpp", 's.activeProviderKind = QStringLiteral("lmStudio");', []),
        ("a.cpp", 'return ProviderKinds::fromName(u"ollama") == ProviderKind::ollama;', []),
        ("a.cpp", 'const QStringList kinds{u"jan"_s, u"omlx"_s};', []),
        ("a.cpp", 'if (kind == u"Ollama") return;', []),
        ("a.cpp", 'if (name == u"cloudy") return;', []),
        ("a.cpp", 'return text.contains(u"unsloth");', []),
        ("a.cpp", '// if (kind == "ollama")\n/* kind == "jan" */ int x;', []),
        ("a.cpp", 'switch (x) { case "jan": break; }', []),
        ("a.qml", 'icon.name: remote ? "cloud" : "terminal"', []),
        ("a.qml", 'onClicked: menu.kind = "lmStudio"', []),
        ("app/screens/personas/PersonaVoiceSection.qml", 'if (kind === "cloud") pick()', []),
    ]
    return table_failures(cases, hits_in)


def main(argv):
    return leftover_check(argv, "check-provider-kinds", LEFTOVERS, self_test, hits_in,
                          "Compare provider kinds as ProviderKind values (ProviderKinds::fromName, models/ProviderKind.h):")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
