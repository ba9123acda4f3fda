#pragma once

#include <QString>

// Syntax highlighting of code blocks with GNU source-highlight, in the Atom One
// Dark and Atom One Light palettes. Produces rich text made only of escaped
// code and colour spans; unknown languages come back as plain escaped text.
// source-highlight comes with the module libparvel-highlight.so, loaded on the
// first use; without it every language is shown as plain escaped text.
namespace CodeHighlighter
{

// The grammar used for a language as written ("JS" -> "javascript"; "" -> "plaintext").
QString grammarFor(const QString &language);
// Whether the highlighter has a grammar for it.
bool hasGrammar(const QString &language);
// Whether a result is kept for the next call with the same code. A block
// still streaming asks with new code at every step and never again with the
// same: kept, its prefixes would fill the cache and push out finished blocks.
enum class Keep { Yes, No };
// The highlighted code as <pre> rich text; tabs shown as 8 spaces.
QString toHtml(const QString &code, const QString &language, bool dark, Keep keep = Keep::Yes);
// How many results are kept, and the characters they hold with their keys.
qsizetype keptCount();
qsizetype keptCharacters();

} // namespace CodeHighlighter
