#!/usr/bin/env python3
"""Each header of app/ compiles on its own: one translation unit per header.

The unity build puts many sources into one translation unit, so a header that
forgets an include still compiles there. This compiles `#include "<header>"`
alone with the App's own flags (from BUILD_DIR/compile_commands.json, syntax
only), in two passes:

- every header, after a precompiled header of the system, Qt and library
  headers app/'s headers include (`<...>`): a missing project include or
  forward declaration fails; a missing `<QTimer>` or `<vector>` does not, as
  the precompiled header holds them all. Parsing Qt once instead of once per
  header is what makes this pass cheap.
- the headers changed since BASE (added, edited or renamed), alone without the
  precompiled header: every missing include fails there. BASE is --base REF,
  else the merge base with `main` (or `origin/main`), else (on main itself)
  the first parent, so a merge commit checks what it brought in (in a clone
  of one commit: what is not committed). --all checks
  every header so (about ten times the cost of the first pass).

A header whose text and project includes (followed transitively) are the same
as when it last passed is not compiled again: the answers are kept in
~/.cache/parvel-header-check. Headers under app/**/lazy/ belong to the lazy
modules, built with their own flags, and are not looked at.

Usage: check-headers.py [BUILD_DIR] [--base REF] [--all]
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(os.environ.get("HOME", "/tmp"), ".cache", "parvel-header-check")
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
PCH_FLAGS = ["-x", "c++-header", "-w", "-fpch-instantiate-templates"]


def app_flags(build):
    """(compiler, flags) of the App's own compile command, without what
    produces output or instruments it."""
    commands = json.load(open(os.path.join(build, "compile_commands.json")))
    entry = next((e for e in commands if "/ParvelApp.dir/unity/" in e.get("output", e["command"])), None)
    if entry is None:
        sys.exit("check-headers: no compile command of the App in " + build)
    args = shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    flags, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-c", "-MD", "-MMD") or a.endswith(".cpp") or a.startswith(("-fsanitize", "-g", "-fno-sanitize")):
            continue
        else:
            flags.append(a)
    return args[0], flags, entry["directory"]


class Headers:
    def __init__(self, include_dirs):
        self.include_dirs = include_dirs
        self.resolved = {}
        self.texts = {}

    def text(self, path):
        if path not in self.texts:
            try:
                with open(path, "rb") as f:
                    self.texts[path] = f.read()
            except OSError:
                self.texts[path] = b""
        return self.texts[path]

    def resolve(self, name, here):
        key = (name, here)
        if key not in self.resolved:
            self.resolved[key] = next(
                (p for p in (os.path.normpath(os.path.join(d, name)) for d in [here] + self.include_dirs) if os.path.isfile(p)),
                None,
            )
        return self.resolved[key]

    def closure(self, header):
        """The header and the project headers it includes, transitively."""
        seen, todo = set(), [header]
        while todo:
            f = todo.pop()
            if f in seen:
                continue
            seen.add(f)
            for name in QUOTED.findall(self.text(f).decode("utf-8", "replace")):
                found = self.resolve(name, os.path.dirname(f))
                if found:
                    todo.append(found)
        return sorted(seen)

    def digest(self, header, salt):
        h = hashlib.sha256(salt.encode())
        for f in self.closure(header):
            h.update(os.path.relpath(f, ROOT).encode() + b"\0" + self.text(f) + b"\0")
        return h.hexdigest()


def app_headers():
    found = []
    for folder, dirs, files in os.walk(os.path.join(ROOT, "app")):
        dirs[:] = [d for d in dirs if d != "lazy"]
        found += [os.path.join(folder, f) for f in files if f.endswith(".h")]
    return sorted(found)


def git(*args):
    p = subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True)
    return p.stdout.strip() if p.returncode == 0 else None


def base_ref(asked):
    if asked:
        return asked
    head = git("rev-parse", "HEAD")
    for main in ("main", "origin/main"):
        base = git("merge-base", "HEAD", main)
        if base and base != head:
            return base
    # A first commit (or a clone of one): what is not committed yet.
    return git("rev-parse", "--verify", "-q", "HEAD^") or head


def changed_headers(base):
    """Headers of app/ added or edited since `base` (committed or not)."""
    names = set()
    for args in (("diff", "--name-only", "--diff-filter=AMR", base), ("ls-files", "--others", "--exclude-standard")):
        out = git(*args, "--", "app")
        names |= set((out or "").splitlines())
    return {os.path.join(ROOT, n) for n in names if n.endswith(".h") and "/lazy/" not in n}


def compile_alone(compiler, flags, cwd, header, extra):
    rel = os.path.relpath(header, os.path.join(ROOT, "app"))
    return compile_text(compiler, flags, cwd, '#include "%s"\n' % rel, extra)


def compile_text(compiler, flags, cwd, text, extra):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as tu:
        tu.write(text)
    try:
        return subprocess.run(
            [compiler] + flags + extra + ["-fsyntax-only", "-w", "-Wno-pragma-once-outside-header", tu.name],
            cwd=cwd,
            capture_output=True,
            text=True,
        )
    finally:
        os.unlink(tu.name)


def first_error(stderr):
    line = next((l for l in stderr.splitlines() if "error:" in l), stderr.strip()[:300])
    return line.replace(ROOT + "/", "")


def build_pch(compiler, flags, cwd, headers, repo, salt):
    """The precompiled header of every `<...>` include of app/'s headers that is
    no file of this checkout; built again when the list or the flags change."""
    names = set()
    for header in headers:
        for name in ANGLED.findall(repo.text(header).decode("utf-8", "replace")):
            found = repo.resolve(name, os.path.dirname(header))
            if not found or not found.startswith(ROOT + "/"):
                names.add(name)
    listing = "".join("#include <%s>\n" % n for n in sorted(names))
    key = hashlib.sha256((salt + " ".join(PCH_FLAGS) + listing).encode()).hexdigest()[:24]
    source = os.path.join(CACHE, "system-%s.h" % key)
    pch = source + ".pch"
    # Clang refuses a precompiled header whose inputs changed since (a package
    # update): one that does not load is built again.
    if os.path.exists(pch) and compile_text(compiler, flags, cwd, "", ["-include-pch", pch]).returncode != 0:
        os.unlink(pch)
    if not os.path.exists(pch):
        with open(source, "w") as f:
            f.write(listing)
        # The templates are instantiated once here rather than again in each
        # header's check (ten times the cost of a header without it).
        command = [compiler] + flags + PCH_FLAGS + [source, "-o", pch + ".part"]
        p = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
        if p.returncode != 0:
            sys.exit("check-headers: the system headers do not compile together:\n" + first_error(p.stderr))
        os.replace(pch + ".part", pch)
    return pch


def main(argv):
    parser = argparse.ArgumentParser(description="Each header of app/ compiles on its own.")
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build-test"))
    parser.add_argument("--base", help="check the headers changed since this commit alone, without the precompiled header")
    parser.add_argument("--all", action="store_true", help="check every header alone, without the precompiled header")
    options = parser.parse_args(argv)
    os.makedirs(CACHE, exist_ok=True)

    compiler, flags, cwd = app_flags(os.path.abspath(options.build))
    include_dirs = [os.path.normpath(os.path.join(cwd, a[2:])) for a in flags if a.startswith("-I")]
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout
    salt = hashlib.sha256((version + "\0" + compiler + "\0" + "\0".join(flags)).encode()).hexdigest()
    repo = Headers(include_dirs)
    headers = app_headers()
    pch = build_pch(compiler, flags, cwd, headers, repo, salt)
    if options.all:
        alone = set(headers)
    else:
        base = base_ref(options.base)
        if not base:
            print("check-headers: not a git checkout: no header is checked alone")
        alone = changed_headers(base) & set(headers) if base else set()

    def check(job):
        header, with_pch = job
        mark = os.path.join(CACHE, repo.digest(header, ("pch:" + pch if with_pch else "alone:") + salt))
        if os.path.exists(mark):
            return header, with_pch, None, False
        extra = ["-include-pch", pch] if with_pch else []
        p = compile_alone(compiler, flags, cwd, header, extra)
        if p.returncode == 0:
            open(mark, "w").close()
            return header, with_pch, None, True
        return header, with_pch, first_error(p.stderr), True

    # Every header is checked once: alone when it changed, else after the
    # precompiled header.
    jobs = [(h, h not in alone) for h in headers]
    # The CPUs this process may run on (a pinned run has fewer than the machine).
    workers = int(os.environ.get("PARVEL_JOBS") or len(os.sched_getaffinity(0)) or 2)
    failed, compiled = [], 0
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for header, with_pch, error, ran in pool.map(check, jobs):
            compiled += ran
            if error:
                failed.append((os.path.relpath(header, ROOT), with_pch, error))
    for header, with_pch, error in failed:
        print("%s: does not compile on its own%s: %s" % (header, "" if with_pch else " (checked alone)", error))
    print(
        "check-headers: %d headers (%d changed ones alone, the others after the system headers), %d compiled, %d failed"
        % (len(headers), len(alone), compiled, len(failed))
    )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
