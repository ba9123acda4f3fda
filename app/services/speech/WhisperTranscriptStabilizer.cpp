/*
 * Copies are compared in a lower-case form without punctuation, so "Yes, yes" counts as a repeat,
 * while the output keeps the first copy's spelling. Cleaning collapses whole sentences first and
 * then word groups. Judging a provisional text is a separate path that compares plain words.
 * Nothing is remembered between calls.
 */
#include "services/speech/WhisperTranscriptStabilizer.h"

#include <QRegularExpression>

namespace WhisperTranscriptStabilizer
{

QString normalized(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text.toLower()) {
        if (c.isSpace()) {
            // The blank is only noted here and written before the next kept character, so none
            // leads or trails: " Well-known, - yes " gives "wellknown yes".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (!c.isLetterOrNumber()) continue;
        if (pendingSpace) out.append(u' ');
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

QStringList words(const QString &text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts);
}

QString collapseDuplicateSentences(const QString &text)
{
    static const QRegularExpression sentence(QStringLiteral("[^.!?]+[.!?]*"));
    QStringList sentences;
    for (auto it = sentence.globalMatch(text); it.hasNext();) {
        const QString s = it.next().captured(0).trimmed();
        if (!s.isEmpty()) sentences.append(s);
    }
    if (sentences.size() < 2) return text;
    QStringList kept;
    QString lastKept;
    bool haveLast = false;
    for (const QString &s : sentences) {
        const QString norm = normalized(s);
        // Only neighbours are compared: "Go. go! Stop. Go." becomes "Go. Stop. Go."
        if (!norm.isEmpty() && haveLast && norm == lastKept) continue;
        kept.append(s);
        lastKept = norm;
        haveLast = true;
    }
    return kept.join(u' ');
}

QString collapseRepeatedNgrams(const QString &text)
{
    QStringList list = words(text);
    int n = std::min(int(list.size() / 2), 8);
    while (n >= 1) {
        // One- or two-word groups need three copies in a row, so "no no" stays and "no no no"
        // becomes "no"; longer groups collapse at two.
        const int threshold = n <= 2 ? 3 : 2;
        QStringList out;
        int j = 0;
        while (j < list.size()) {
            int k = 1;
            // k counts adjacent copies of the group at j; the bound keeps the last copy inside the
            // list, which earlier passes may have shortened.
            while (j + n * (k + 1) <= list.size()) {
                bool same = true;
                for (int i = 0; i < n && same; ++i)
                    same = normalized(list.at(j + n * k + i)) == normalized(list.at(j + i));
                if (!same) break;
                ++k;
            }
            if (j + n <= list.size() && k >= threshold) {
                for (int i = 0; i < n; ++i)
                    out.append(list.at(j + i));
                j += n * k;
            } else {
                out.append(list.at(j));
                ++j;
            }
        }
        list = out;
        --n;
    }
    return list.join(u' ');
}

QString collapseRepeats(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return trimmed;
    return collapseRepeatedNgrams(collapseDuplicateSentences(trimmed));
}

bool sharePrefix(const QStringList &a, const QStringList &b, int count)
{
    if (count < 1) return true;
    if (a.size() < count || b.size() < count) return false;
    for (int i = 0; i < count; ++i)
        if (a.at(i).toLower() != b.at(i).toLower()) return false;
    return true;
}

bool shouldAcceptInterimUpdate(const QString &previous, const QString &next)
{
    const QString prev = previous.trimmed();
    const QString now = next.trimmed();
    if (now.isEmpty()) return false;
    if (prev.isEmpty()) return true;
    if (prev == now) return false;
    if (now.startsWith(prev)) return true;
    const QStringList prevWords = words(prev);
    const QStringList nowWords = words(now);
    return nowWords.size() >= prevWords.size() && sharePrefix(prevWords, nowWords, int(prevWords.size()) - 1);
}

} // namespace WhisperTranscriptStabilizer
