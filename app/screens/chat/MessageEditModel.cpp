/*
 * Holds the edit dialog's state: the original text, the participants and the mention being typed.
 * textEdited() stores the word after "@" in m_query, suggestions() filters the participants by it,
 * and completeMention() inserts the chosen name and clears it. An unset query means no completion
 * is offered, while an empty one (a lone "@") offers every named participant.
 */
#include "screens/chat/MessageEditModel.h"

#include <QColor>
#include <QRegularExpression>

#include <cmath>

namespace
{
// Only ASCII word characters count, as in the mention pattern of the composer.
const QRegularExpression &mentionAtCaret()
{
    static const QRegularExpression re(QStringLiteral("@([A-Za-z0-9_]*)$"));
    return re;
}

constexpr quint32 kNoParticipantColour = 0xFFEEEEEE;

double linearChannel(double c)
{
    // Undoes the sRGB transfer curve so that the channels can be weighted as light; 0.5 becomes
    // about 0.21.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
} // namespace

MessageEditModel::MessageEditModel(QObject *parent) : QObject(parent) {}

void MessageEditModel::setOriginalText(const QString &text)
{
    if (m_originalText == text) return;
    m_originalText = text;
    Q_EMIT changed();
}

void MessageEditModel::setParticipants(const QVariantList &participants)
{
    m_participants = participants;
    Q_EMIT changed();
    // Without participants an open mention is dropped. Otherwise the query stays, but the
    // suggestions depend on the list and must be announced again.
    if (m_participants.isEmpty())
        setQuery(std::nullopt);
    else
        Q_EMIT mentionChanged();
}

void MessageEditModel::setQuery(std::optional<QString> query)
{
    if (m_query == query) return;
    m_query = std::move(query);
    Q_EMIT mentionChanged();
}

void MessageEditModel::textEdited(const QString &text, int caret)
{
    if (m_participants.isEmpty()) return;
    if (caret < 0) {
        setQuery(std::nullopt);
        return;
    }
    const QRegularExpressionMatch match = mentionAtCaret().match(text.left(caret));
    setQuery(match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt);
}

QVariantMap MessageEditModel::completeMention(const QString &text, int caret, const QString &name)
{
    if (caret < 0) return {{QStringLiteral("text"), text}, {QStringLiteral("caret"), caret}};
    const QString before = text.left(caret);
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("@[A-Za-z0-9_]*$")).match(before);
    // "hi @an" with the caret at 6 and the name "Anna" gives "hi @Anna " with the caret at 9.
    // Without a match the mention is inserted at the caret.
    const QString head = (match.hasMatch() ? before.left(match.capturedStart()) : before) + u'@' + name + u' ';
    setQuery(std::nullopt);
    return {{QStringLiteral("text"), QString(head + text.mid(caret))}, {QStringLiteral("caret"), int(head.size())}};
}

QVariantList MessageEditModel::suggestions() const
{
    QVariantList out;
    if (!m_query) return out;
    const QString query = m_query->toLower();
    for (const QVariant &entry : m_participants) {
        const QVariantMap p = entry.toMap();
        const QString name = p.value(QStringLiteral("name")).toString();
        if (name.isEmpty() || !name.toLower().startsWith(query)) continue;
        const QVariant colour = p.value(QStringLiteral("color"));
        // Read as 64 bits first, since an opaque ARGB value such as 0xFFEEEEEE exceeds a signed
        // 32-bit integer.
        const quint32 argb = colour.isValid() && !colour.isNull() ? quint32(colour.toLongLong()) : kNoParticipantColour;
        out.append(
            QVariantMap{{QStringLiteral("name"), name},
                        {QStringLiteral("initial"), name.left(1).toUpper()},
                        {QStringLiteral("color"), QColor::fromRgba(argb)},
                        {QStringLiteral("initialColor"), initialIsDark(argb) ? QColor(Qt::black) : QColor(Qt::white)}});
    }
    return out;
}

QString MessageEditModel::textToSave(const QString &text, bool andRegenerate) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    if (!andRegenerate && trimmed == m_originalText) return {};
    return trimmed;
}

bool MessageEditModel::initialIsDark(quint32 argb)
{
    const QColor c = QColor::fromRgba(argb);
    const double luminance =
        0.2126 * linearChannel(c.redF()) + 0.7152 * linearChannel(c.greenF()) + 0.0722 * linearChannel(c.blueF());
    // The default 0xFFEEEEEE comes to about 0.86 and gets a black initial; pure red reaches only
    // 0.21 and gets a white one.
    return luminance >= 0.5;
}
