/*
 * Pairs the selection with the source in one greedy pass that never backtracks.
 */
#include "SelectionUtils.h"

namespace SelectionUtils
{

namespace
{

// Characters a rendering drops or changes: markdown marks, list marks, digits
// and dots of numbered lists.
bool isRenderingMark(QChar c)
{
    return QStringView(u"*_#`~[]()<>\\$-+.").contains(c) || (c >= u'0' && c <= u'9');
}

} // namespace

QString extractMarkdown(const QString &selectedText, const QString &markdownSource)
{
    if (selectedText.isEmpty()) return selectedText;
    QString needle;
    needle.reserve(selectedText.size());
    for (const QChar c : selectedText) {
        if (c.isSpace()) continue;
        needle.append(c == u'•' || c == u'◦' || c == u'▪' ? QChar(u'-') : c);
    }
    if (needle.isEmpty()) return selectedText;

    qsizetype matched = 0;
    qsizetype start = -1;
    qsizetype end = -1;
    // The needle never skips a character, so one that the source lacks stops all later matching
    // there.
    for (qsizetype i = 0; i < markdownSource.size() && matched < needle.size(); ++i) {
        const QChar c = markdownSource[i];
        if (!c.isSpace() && c == needle[matched]) {
            ++matched;
            if (start < 0) start = i;
            end = i + 1;
        } else if (start >= 0 && (c.isSpace() || isRenderingMark(c))) {
            // This shows in the result only after a partial match: a full one sets the end itself
            // and stops the loop.
            end = i + 1;
        }
    }
    if (start < 0) return selectedText;
    // A needle of 10 characters needs 8 matches; with 7 the selection comes back.
    if (matched >= 0.8 * double(needle.size())) return markdownSource.mid(start, end - start).trimmed();
    return selectedText;
}

} // namespace SelectionUtils
