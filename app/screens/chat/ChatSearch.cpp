/*
 * Finds a query in the chat's messages, marks its occurrences in a text and words the time of a
 * hit. Matching lowers both the text and the query and then looks for a plain substring, so there
 * are no patterns or word boundaries. The functions share no state and work only on their
 * arguments, and an empty query finds nothing.
 */
#include "screens/chat/ChatSearch.h"

#include <QStringList>

#include <algorithm>

namespace ChatSearch
{

namespace
{
constexpr int kSnippetContext = 50;
} // namespace

QList<Hit> search(const QList<ChatMessage> &messages, const QString &query)
{
    QList<Hit> hits;
    if (query.isEmpty()) return hits;
    const QString q = query.toLower();
    const qsizetype length = query.size();
    for (int i = 0; i < messages.size(); ++i) {
        const QString &content = messages[i].content;
        const qsizetype at = content.toLower().indexOf(q);
        if (at < 0) continue;
        // Clamping keeps the cut inside the text. For a 5-unit query in 200 units, a match at 60
        // gives 10 to 115 and dots on both sides; a match at 10 gives 0 to 65 and dots only at the
        // end.
        const qsizetype start = std::clamp<qsizetype>(at - kSnippetContext, 0, content.size());
        const qsizetype end = std::clamp<qsizetype>(at + length + kSnippetContext, 0, content.size());
        QString snippet = content.mid(start, end - start);
        if (start > 0) snippet.prepend(QStringLiteral("..."));
        if (end < content.size()) snippet.append(QStringLiteral("..."));
        hits.append(Hit{.index = i, .message = messages[i], .snippet = snippet});
    }
    return hits;
}

QList<QPair<int, int>> highlightRanges(const QString &text, const QString &query)
{
    QList<QPair<int, int>> ranges;
    // Needed for the loop to end: an empty query would match at every position without moving
    // forward.
    if (query.isEmpty()) return ranges;
    const QString lowerText = text.toLower();
    const QString lowerQuery = query.toLower();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lowerText.indexOf(lowerQuery, from);
        if (at < 0) break;
        ranges.append({int(at), int(query.size())});
        // Goes on behind the match, so ranges never overlap: "aa" in "aaaa" gives (0, 2) and (2,
        // 2).
        from = at + query.size();
    }
    return ranges;
}

QString formatTime(const QDateTime &time, const QDateTime &now, const QString &yesterday)
{
    // Whole days, truncated toward zero (a future time gives 0 or a negative count).
    const qint64 days = time.msecsTo(now) / (24LL * 60 * 60 * 1000);
    if (days == 0) {
        const int hour = time.time().hour();
        // Hour 0 becomes 12, 12 stays 12 and 15 becomes 3.
        const int hour12 = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
        return QStringLiteral("%1:%2 %3")
            .arg(hour12)
            .arg(time.time().minute(), 2, 10, QLatin1Char('0'))
            .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    }
    if (days == 1) return yesterday;
    if (days < 7) {
        static const QStringList names{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                       QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                       QStringLiteral("Sun")};
        // Qt counts weekdays from 1 for Monday to 7 for Sunday, hence the subtraction.
        return names[time.date().dayOfWeek() - 1];
    }
    return QStringLiteral("%1/%2").arg(time.date().month()).arg(time.date().day());
}

} // namespace ChatSearch
