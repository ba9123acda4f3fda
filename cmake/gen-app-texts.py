#!/usr/bin/env python3
"""Writes AppTexts.h: one QObject property per plain text of the catalogue.

usage: gen-app-texts.py CATALOGUE.json OUTPUT.h

QML reads the plain texts as `AppLocalizations.texts.someKey`. A class with
its properties written out gets a metaobject moc makes at build time (read-only
data), where a property map builds one at run time for some 1,950 keys.
"""
import json
import re
import sys


def main(catalogue_path, output_path):
    with open(catalogue_path, encoding="utf-8") as f:
        catalogue = json.load(f)
    keys = sorted(k for k, v in catalogue.items() if isinstance(v, str))
    # Names QObject and this class already use would hide the text.
    taken = {"objectName", "changed", "destroyed", "deleteLater", "objectNameChanged", "setText", "count"}
    for key in keys:
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key) or key in taken:
            sys.exit(f"gen-app-texts: {key!r} is not a name QML can read as a text's property")
    lines = [
        "#pragma once",
        "",
        "// Written by cmake/gen-app-texts.py from resources/l10n/en.json; not to be edited.",
        "#include <QObject>",
        "#include <QString>",
        "",
        "#include <array>",
        "",
        "// The plain texts of the current language, one property each, all",
        "// announced by one signal when the language changes.",
        "class AppTexts : public QObject",
        "{",
        "    Q_OBJECT",
    ]
    for i, key in enumerate(keys):
        lines.append(f"    Q_PROPERTY(QString {key} READ t{i} NOTIFY changed)")
    lines += [
        "",
        "public:",
        f"    static constexpr int count = {len(keys)};",
        "    explicit AppTexts(QObject *parent = nullptr) : QObject(parent) {}",
        "    // The text of the property at `index` (counted from the first of these).",
        "    void setText(int index, const QString &text) { m_texts.at(index) = text; }",
        "",
        "Q_SIGNALS:",
        "    void changed();",
        "",
        "private:",
    ]
    for i in range(len(keys)):
        lines.append(f"    QString t{i}() const {{ return m_texts[{i}]; }}")
    lines += [
        "",
        "    std::array<QString, count> m_texts;",
        "};",
        "",
    ]
    text = "\n".join(lines)
    try:
        with open(output_path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output_path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
