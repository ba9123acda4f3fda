"""What the source checks of ./test share: the literals and comments of app/'s
C++ and QML, and the tab-separated leftover lists they read."""
import os
import re

SUFFIXES = (".qml", ".cpp", ".h", ".js")

TOKEN = re.compile(
    r"""
    (?P<raw>R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")
  | (?P<string>"(?:\\.|[^"\\\n])*")
  | (?P<squote>'(?:\\.|[^'\\\n])*')
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*(?:.|\n)*?\*/)
    """,
    re.X,
)


def strip_comments_keep_strings(source):
    """The source with every comment blanked (line breaks kept), strings untouched."""
    out = []
    last = 0
    for token in TOKEN.finditer(source):
        if token.lastgroup in ("line_comment", "block_comment"):
            out.append(source[last : token.start()])
            out.append(re.sub(r"[^\n]", " ", token.group(0)))
            last = token.end()
    out.append(source[last:])
    return "".join(out)


def blank_strings(source):
    """The source with each string literal blanked (line breaks kept), so a
    text that mentions code is not code."""
    out = []
    last = 0
    for token in TOKEN.finditer(source):
        if token.lastgroup in ("raw", "string", "squote"):
            out.append(source[last : token.start()])
            out.append(re.sub(r"[^\n]", " ", token.group(0)))
            last = token.end()
    out.append(source[last:])
    return "".join(out)


def tree_sources(root, folders, suffixes=SUFFIXES, skip=(), comments=False):
    """(path relative to root, source without comments, or as it stands with
    `comments`) of every file ending in one of `suffixes` under the `folders` of
    root, in a stable order; folders starting with a path in `skip` are left out."""
    for top in folders:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            rel_folder = os.path.relpath(folder, root)
            if any(rel_folder.startswith(s) for s in skip):
                continue
            for name in sorted(files):
                if not name.endswith(suffixes):
                    continue
                rel = os.path.join(rel_folder, name)
                with open(os.path.join(root, rel), encoding="utf-8") as f:
                    text = f.read()
                    yield rel, text if comments else strip_comments_keep_strings(text)


def app_sources(root, skip=()):
    """(path relative to root, source without comments) of every C++ and QML
    file under app/, in a stable order; folders starting with a path in `skip`
    are left out."""
    return tree_sources(root, ("app",), SUFFIXES, skip)


def leftover_rows(root, listed):
    """The tab-separated fields of each row of a leftover list (comments and
    blank lines skipped); none when the list does not exist."""
    path = os.path.join(root, listed)
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line and not line.startswith("#"):
                yield line.split("\t")


def table_failures(cases, hits):
    """What a check's rule gets wrong on a table of (file, source, literals it
    must report); `hits(file, source)` gives the (line, literal) pairs found."""
    failures = []
    for file, source, expected in cases:
        got = [literal for _, literal in hits(file, strip_comments_keep_strings(source))]
        if got != expected:
            failures.append(f"{source!r}: reported {got}, expected {expected}")
    return failures


def _read_leftovers(root, listed):
    """The key of an entry (its fields but the last) -> how many hits it may
    still hold."""
    return {tuple(row[:-1]): int(row[-1]) for row in leftover_rows(root, listed)}


def _write_leftovers(root, listed, counts):
    path = os.path.join(root, listed)
    with open(path, encoding="utf-8") as f:
        header = [line for line in f if line.startswith("#")]
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(header)
        for key, count in sorted(counts.items()):
            if count:
                f.write("\t".join(key) + f"\t{count}\n")


def leftover_check(argv, name, listed, self_test, hits_in, advice,
                   sources=app_sources, key=lambda file, word: (file, word), noun=("comparison", "comparisons"), summary=None):
    """The run of a check with a shrink-only list of leftovers: fails on a hit
    the list does not hold, and on an entry that holds more than is left
    (--prune lowers those); --list prints every hit. `sources(root)` gives the
    files looked at, `key(file, word)` the fields of a hit's entry in the list,
    `summary(words)` a line --list adds. Returns the exit code."""
    args = [a for a in argv if not a.startswith("--")]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    failures = self_test()
    if failures:
        print(f"{name}: the rule itself is wrong:\n  " + "\n  ".join(failures))
        return 1
    hits = [(rel, line, word) for rel, source in sources(root) for line, word in hits_in(rel, source)]
    if "--list" in argv:
        for file, line, word in hits:
            print(f"{file}:{line}: {word}")
        print(f"{len(hits)} {noun[1]}")
        if summary:
            print(summary([word for _, _, word in hits]))
        return 0
    leftovers = _read_leftovers(root, listed)
    counts = {}
    for file, _, word in hits:
        counts[key(file, word)] = counts.get(key(file, word), 0) + 1
    new = [(f, l, w) for f, l, w in hits if counts[key(f, w)] > leftovers.get(key(f, w), 0)]
    shrunk = sorted((key, allowed, counts.get(key, 0)) for key, allowed in leftovers.items() if counts.get(key, 0) < allowed)
    if new:
        print(advice)
        for file, line, word in new:
            print(f"  {file}:{line}: \"{word}\"")
    if shrunk and "--prune" in argv and not new:
        # Only lowers counts: the list never grows.
        _write_leftovers(root, listed, {key: min(counts.get(key, 0), allowed) for key, allowed in leftovers.items()})
        print(f"{name}: {len(shrunk)} entries of {listed} lowered")
        shrunk = []
    if shrunk:
        print(f"These entries of {listed} hold fewer {noun[1]} now; lower them (--prune):")
        for entry, allowed, count in shrunk:
            print("  " + "\t".join(entry) + f"\t{allowed} -> {count}")
    if new or shrunk:
        return 1
    print(f"{name}: no new {noun[0]} ({len(hits)} known leftovers in {listed})")
    return 0
