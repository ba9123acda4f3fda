#!/usr/bin/env python3
"""Checks that every QML module the app imports at run time is installed by a
package that scripts/deps.sh lists.

The roots are the imports of the app's and the host's QML files and the
modules app/CMakeLists.txt names as a module's IMPORTS; from there the check
follows what Qt's own modules import in turn: their qmldir's `import` and
`depends` lines and the QML files they ship (Qt's file dialog, for one, is QML
that imports Qt.labs.folderlistmodel). A module that is not installed, or that
comes from a package deps.sh does not list, fails the check.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OWN_MODULES = ("Parvel.",)
IMPORT_LINE = re.compile(r'^\s*import\s+([A-Za-z_][\w.]*)', re.M)


def qt_qml_dir():
    for tool in ("/usr/lib/qt6/bin/qtpaths6", "qtpaths6", "/usr/lib/qt6/bin/qtpaths"):
        try:
            out = subprocess.run([tool, "--query", "QT_INSTALL_QML"], capture_output=True, text=True)
        except OSError:
            continue
        if out.returncode == 0 and out.stdout.strip():
            return out.stdout.strip()
    sys.exit("check-qml-modules: Qt's QML folder not found (is qt6-base-dev-tools installed?)")


def deps_packages():
    text = open(os.path.join(ROOT, "scripts", "deps.sh"), encoding="utf-8").read()
    body = re.search(r'^PACKAGES=\((.*?)^\)', text, re.S | re.M)
    if not body:
        sys.exit("check-qml-modules: no PACKAGES list in scripts/deps.sh")
    packages = set()
    for line in body.group(1).splitlines():
        packages.update(line.split("#", 1)[0].split())
    return packages


def imports_of(path):
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return set()
    return set(IMPORT_LINE.findall(text))


def roots():
    found = {}
    for top in ("app", "host"):
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if name.endswith(".qml"):
                    path = os.path.join(folder, name)
                    for module in imports_of(path):
                        found.setdefault(module, os.path.relpath(path, ROOT))
    cmake = open(os.path.join(ROOT, "app", "CMakeLists.txt"), encoding="utf-8").read()
    for module in re.findall(r'\bIMPORTS\s+([\w.]+)', cmake):
        found.setdefault(module, "app/CMakeLists.txt")
    return {m: why for m, why in found.items() if not m.startswith(OWN_MODULES)}


def module_dir(qml_dir, module):
    return os.path.join(qml_dir, *module.split("."))


def next_modules(folder):
    """What a module's qmldir and its own QML files import."""
    out = set()
    qmldir = os.path.join(folder, "qmldir")
    files = []
    for line in open(qmldir, encoding="utf-8", errors="replace"):
        words = line.split()
        # "optional import" names a style that is loaded only when chosen;
        # "default import" is the fallback style, always there.
        if len(words) >= 2 and words[0] in ("import", "depends"):
            out.add(words[1])
        elif len(words) >= 3 and words[0] == "default" and words[1] == "import":
            out.add(words[2])
        elif len(words) >= 3 and words[-1].endswith(".qml"):
            files.append(os.path.join(folder, words[-1]))
    for path in files:
        out.update(imports_of(path))
    return out


# Modules Qt's own C++ loads at run time, which no qmldir names: the dialogs
# that have no native counterpart are QML of QtQuick.Dialogs.quickimpl.
RUNTIME_LINKS = {"QtQuick.Dialogs": ["QtQuick.Dialogs.quickimpl"]}


def owning_package(path):
    out = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return out.stdout.split(":", 1)[0].strip()


def main():
    qml_dir = qt_qml_dir()
    listed = deps_packages()
    queue = list(roots().items())
    seen = set()
    failures = []
    while queue:
        module, why = queue.pop()
        if module in seen:
            continue
        seen.add(module)
        folder = module_dir(qml_dir, module)
        qmldir = os.path.join(folder, "qmldir")
        if not os.path.isfile(qmldir):
            failures.append(f"QML module {module} (imported by {why}) is not installed; "
                            "add its Debian package to scripts/deps.sh")
            continue
        package = owning_package(qmldir)
        if package is None:
            failures.append(f"QML module {module} (imported by {why}) belongs to no Debian package")
        elif package not in listed:
            failures.append(f"QML module {module} (imported by {why}) comes from {package}, "
                            "which scripts/deps.sh does not install")
        for nxt in next_modules(folder) | set(RUNTIME_LINKS.get(module, [])):
            if nxt not in seen and not nxt.startswith(OWN_MODULES):
                queue.append((nxt, f"{module}'s files"))
    if failures:
        print("check-qml-modules: " + "\n  ".join(["the app imports modules no listed package installs:"] + failures))
        return 1
    print(f"check-qml-modules: {len(seen)} QML modules, each from a package scripts/deps.sh installs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
