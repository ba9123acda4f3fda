#!/usr/bin/env python3
"""Fails on a `co_await` that is an operand of the conditional operator (?:) or
sits inside a braced initialiser.

GCC 12, which builds ./run, frees a temporary of such an expression early and
corrupts the heap; clang, which builds ./test, does not, so no test can show
it. Await into a variable first, then use the variable.

Also fails on a lambda with captures, or a braced list with designated
initialisers, written inside the expression a `co_await` awaits
(`co_await fetch(url, [state] { ... })`, `co_await save({.name = n})`): GCC 12
destroys such a temporary twice, once at the end of the expression and again
at the next suspension, so a captured shared pointer or string is released one
time too many. Name the lambda or the value before the await and pass that.

Usage: scripts/check-coroutines.py [ROOT]   (ROOT holds the folders below; default: the checkout)
"""
import os
import re
import sys

FOLDERS = ("app", "host", "cloud", "speech-worker")
SUFFIXES = (".cpp", ".h", ".hpp", ".inc", ".cc")
# A brace after one of these opens a block, not an initialiser.
BLOCK_WORDS = {"else", "do", "try", "const", "override", "final", "noexcept", "mutable", "volatile"}
# A brace after one of these is an initialiser (a value, an argument, a member).
VALUE_WORDS = {"return", "co_return", "co_yield", "co_await"}

TOKEN = re.compile(
    r"""
    (?P<raw>R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")
  | (?P<string>"(?:\\.|[^"\\\n])*")
  | (?P<char>'(?:\\.|[^'\\\n])+')
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*(?:.|\n)*?\*/)
  | (?P<preprocessor>^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<word>[A-Za-z_]\w*)
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<arrow>->)
  | (?P<scope>::)
  | (?P<punct>[^\sA-Za-z_0-9])
    """,
    re.M | re.X,
)


def tokens_of(text):
    """(kind, value, line) for everything but comments, literals and preprocessor lines."""
    out, line, counted = [], 1, 0
    for match in TOKEN.finditer(text):
        line += text.count("\n", counted, match.start())
        counted = match.start()
        kind = match.lastgroup
        if kind in ("raw", "string", "char", "number"):
            out.append(("literal", "0", line))
        elif kind not in ("line_comment", "block_comment", "preprocessor"):
            out.append((kind, match.group(0), line))
    return out


def match_brackets(toks):
    """The matching bracket of each bracket token, and the innermost open bracket around each token
    (unmatched brackets are left out of both)."""
    pairs = {")": "(", "]": "[", "}": "{"}
    stack, partner, parent = [], {}, [None] * len(toks)
    for i, (kind, value, _) in enumerate(toks):
        parent[i] = stack[-1] if stack else None
        if kind != "punct":
            continue
        if value in "([{":
            stack.append(i)
        elif value in pairs:
            while stack and toks[stack[-1]][1] != pairs[value]:
                stack.pop()
            if stack:
                j = stack.pop()
                partner[i], partner[j] = j, i
                parent[i] = stack[-1] if stack else None
    # An opening bracket that never closed does not enclose anything.
    return partner, [p if p is None or p in partner else None for p in parent]


def enclosing(parent, i):
    """The opening brackets around token i, innermost first."""
    out, j = [], parent[i]
    while j is not None:
        out.append(j)
        j = parent[j]
    return out


def has_arrow_before(toks, partner, brace):
    """A trailing return type (`-> Task<> {`) stands before this brace."""
    j = brace - 1
    while j >= 0:
        kind, value = toks[j][0], toks[j][1]
        if kind == "arrow":
            return True
        if kind == "punct" and value in ")]" and j in partner:
            j = partner[j] - 1
            continue
        if kind == "punct" and value in ";{}(,=":
            return False
        j -= 1
    return False


def is_block(toks, partner, brace, memo):
    """Whether the brace at this index opens a block (a body) rather than an initialiser."""
    if brace in memo:
        return memo[brace]
    memo[brace] = True
    if brace == 0:
        return True
    kind, value = toks[brace - 1][0], toks[brace - 1][1]
    if kind == "punct" and value in ");}:]":
        result = True
    elif kind == "punct" and value == "{":
        result = is_block(toks, partner, brace - 1, memo)
    elif kind == "punct" and value == ">":
        result = has_arrow_before(toks, partner, brace)
    elif kind == "word" and value in BLOCK_WORDS:
        result = True
    elif kind == "word" and value in VALUE_WORDS:
        result = False
    elif kind == "word":
        # `Type{...}` or `name{...}`; a namespace, class or enum body never holds a bare co_await.
        j = brace - 2
        while j >= 0 and toks[j][0] in ("word", "scope"):
            if toks[j][1] in ("namespace", "class", "struct", "union", "enum"):
                memo[brace] = True
                return True
            j -= 1
        result = False
    elif kind == "punct" and value in "=(,[?":
        result = False
    else:
        result = True
    memo[brace] = result
    return result


def segment_has_question(toks, partner, at, low, high):
    """A `?` of this bracket level in the comma-separated piece around `at` (between low and high)."""
    j = at - 1
    while j > low:
        kind, value = toks[j][0], toks[j][1]
        if kind == "punct" and value in ")]}" and j in partner:
            j = partner[j] - 1
            continue
        if kind == "punct" and value in ",;{}":
            break
        if kind == "punct" and value == "?":
            return True
        j -= 1
    j = at + 1
    while j < high:
        kind, value = toks[j][0], toks[j][1]
        if kind == "punct" and value in "([{" and j in partner:
            j = partner[j] + 1
            continue
        if kind == "punct" and value in ",;{}":
            break
        if kind == "punct" and value == "?":
            return True
        j += 1
    return False


# Tokens that continue the operand of a `co_await` (a postfix expression: names,
# calls, members, template arguments); anything else ends it.
OPERAND_PUNCT = set(". ( [ { < > * & !".split())


def operand_end(toks, partner, i):
    """The index just past the expression that the co_await at index i awaits."""
    j = i + 1
    while j < len(toks):
        kind, value = toks[j][0], toks[j][1]
        if kind == "punct" and value in "([{" and j in partner:
            j = partner[j] + 1
        elif kind in ("word", "scope", "arrow", "literal") or (kind == "punct" and value in OPERAND_PUNCT):
            j += 1
        else:
            break
    return j


def doubly_destroyed_temporary(toks, partner, low, high):
    """The line of a capturing lambda or a designated-initialiser list between low and high, or None."""
    for j in range(low, high):
        kind, value, line = toks[j]
        if kind != "punct" or j not in partner or j + 1 >= len(toks):
            continue
        before = toks[j - 1]
        if value == "[":
            opens_lambda = (before[0] == "punct" and before[1] in "(,{=") or (
                before[0] == "word" and before[1] in VALUE_WORDS)
            end = partner[j]
            after = toks[end + 1] if end + 1 < len(toks) else ("", "", 0)
            has_body = (after[0] == "punct" and after[1] in "({") or after[0] == "arrow" or (
                after[0] == "word" and after[1] == "mutable")
            if opens_lambda and has_body and end > j + 1:
                return line
        elif value == "{" and toks[j + 1][1] == "." and j + 2 < len(toks) and toks[j + 2][0] == "word":
            return line
    return None


def findings_of(text):
    toks = tokens_of(text)
    partner, parent = match_brackets(toks)
    memo = {}
    out = []
    for i, (kind, value, line) in enumerate(toks):
        if kind != "word" or value != "co_await":
            continue
        temporary = doubly_destroyed_temporary(toks, partner, i + 1, operand_end(toks, partner, i))
        if temporary is not None:
            out.append((temporary, "capturing lambda or designated initialiser inside an awaited expression"))
        at = i
        reason = None
        for opening in enclosing(parent, i) + [None]:
            low = opening if opening is not None else -1
            high = partner.get(opening, len(toks)) if opening is not None else len(toks)
            if segment_has_question(toks, partner, at, low, high):
                reason = "co_await inside a conditional operator (?:)"
                break
            if opening is None:
                break
            if toks[opening][1] == "{":
                if is_block(toks, partner, opening, memo):
                    break
                reason = "co_await inside a braced initialiser"
                break
            at = opening
        if reason:
            out.append((line, reason))
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    files = []
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            files.extend(os.path.join(base, n) for n in names if n.endswith(SUFFIXES))
    if not files:
        print("coroutines: no sources under " + ", ".join(f + "/" for f in FOLDERS) + " in " + root,
              file=sys.stderr)
        return 2
    failures = 0
    for path in sorted(files):
        with open(path, encoding="utf-8", errors="replace") as handle:
            text = handle.read()
        if "co_await" not in text:
            continue
        for line, reason in findings_of(text):
            advice = "name it before the await" if reason.startswith("capturing") else "await into a variable first"
            print("%s:%d: %s; %s (GCC 12 corrupts the heap)" % (os.path.relpath(path, root), line, reason, advice))
            failures += 1
    if failures:
        print("coroutines: %d co_await(s) in a conditional operator or a braced initialiser, or awaiting a"
              " temporary GCC 12 destroys twice" % failures)
        return 1
    print("coroutines: %d files; no co_await in a conditional operator or a braced initialiser" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
