#pragma once

#include <QString>

// Chat titles are plain text: a model (or a pasted first message) often writes
// them as Markdown ("## Setting up the build **now**").
namespace MarkdownTitle
{

// The title without Markdown marks: leading heading hashes, quote and bullet
// marks; emphasis, strike-through and code marks around words; links and
// pictures reduced to their text. Marks that do not delimit anything ("C#",
// "2 * 3", "snake_case") stay. Blank runs become one space; the result is trimmed.
QString strip(const QString &title);

} // namespace MarkdownTitle
