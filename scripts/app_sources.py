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


def app_sources(root, skip=()):
    """(path relative to root, source without comments) of every C++ and QML
    file under app/, in a stable order; folders starting with a path in `skip`
    are left out."""
    for folder, dirs, files in os.walk(os.path.join(root, "app")):
        dirs.sort()
        rel_folder = os.path.relpath(folder, root)
        if any(rel_folder.startswith(s) for s in skip):
            continue
        for name in sorted(files):
            if not name.endswith(SUFFIXES):
                continue
            rel = os.path.join(rel_folder, name)
            with open(os.path.join(root, rel), encoding="utf-8") as f:
                yield rel, strip_comments_keep_strings(f.read())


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
