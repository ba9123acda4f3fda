/*
 * Finds the mention word that ends at the caret and replaces it by a chosen name. Both public
 * functions rely on mentionStart(), so a completion succeeds exactly where queryAt() reports a
 * word, even an empty one.
 */
#include "screens/chat/MessageMentions.h"

namespace MessageMentions
{

namespace
{
bool isMentionWordChar(QChar c)
{
    // ASCII letters, digits and underscore only.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Index of the "@" that starts the mention word ending at the caret, or -1.
qsizetype mentionStart(const QString &text, int caret)
{
    // A caret past the end counts as the end of the text.
    qsizetype i = qMin<qsizetype>(caret, text.size());
    while (i > 0 && isMentionWordChar(text[i - 1]))
        --i;
    if (i > 0 && text[i - 1] == u'@') return i - 1;
    return -1;
}
} // namespace

std::optional<QString> queryAt(const QString &text, int caret)
{
    if (caret < 0) return std::nullopt;
    const qsizetype at = mentionStart(text, caret);
    if (at < 0) return std::nullopt;
    const qsizetype end = qMin<qsizetype>(caret, text.size());
    // For "hi @an" with the caret at 6, "@" is at 3 and the two characters from 4 on are returned.
    return text.mid(at + 1, end - at - 1);
}

std::optional<Completed> complete(const QString &text, int caret, const QString &name)
{
    if (caret < 0) return std::nullopt;
    const qsizetype end = qMin<qsizetype>(caret, text.size());
    const qsizetype at = mentionStart(text, int(end));
    if (at < 0) return std::nullopt;
    const QString before = text.left(at) + u'@' + name + u' ';
    return Completed{.text = before + text.mid(end), .caret = int(before.size())};
}

} // namespace MessageMentions
