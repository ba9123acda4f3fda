#pragma once

#include <QString>

namespace SelectionUtils
{

// Maps text selected in a rendered message back to its markdown source, so a copy
// keeps the marks the rendering dropped. The selection's characters (bullets read
// as "-", whitespace ignored) are matched in order against the source; when at
// least 80 % match, the source from the first to the last matched character is
// returned trimmed, otherwise the selection unchanged. Case-sensitive.
QString extractMarkdown(const QString &selectedText, const QString &markdownSource);

} // namespace SelectionUtils
