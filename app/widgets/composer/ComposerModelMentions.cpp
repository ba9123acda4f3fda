// The composer's "@" list of group-chat members and the warm-up of the
// on-device Apple model while the user types.
#include "models/AppSettings.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "widgets/composer/ComposerModel.h"

#include <QColor>
#include <QRegularExpression>

#include <cmath>

namespace
{

// Run on the text left of the caret, so "$" stands for the caret. "hi @An" captures "An", a bare
// "@" captures an empty string, and "@An na" does not match because the space ends the mention.
// The pattern is static, so it is compiled once and not on every keystroke.
const QRegularExpression &mentionAtCaret()
{
    static const QRegularExpression pattern(QStringLiteral("@([A-Za-z0-9_]*)$"));
    return pattern;
}

// Black reads better than white on a light member colour.
bool initialIsDark(quint32 argb)
{
    const QColor c = QColor::fromRgba(argb);
    // Undoes the sRGB gamma and weighs the channels into a relative luminance; alpha plays no
    // part. Pure yellow gives 0.2126 + 0.7152 = 0.9278 and so a dark letter, while mid grey (0x80)
    // gives about 0.22 and a white one.
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF()) >= 0.5;
}

} // namespace

// An empty list covers no chat, an ordinary chat and a group that cannot be read alike, so callers
// need only test for emptiness.
QVariantList ComposerModel::mentionMembers() const
{
    QVariantList members;
    if (!m_chat || !m_chat->isGroupChat()) return members;
    QList<GroupChatParticipant> cast;
    try {
        cast = m_chat->groupChat().participants();
    } catch (const std::exception &) {
        return members; // an unreadable list offers nobody
    }
    for (const GroupChatParticipant &p : cast) {
        QVariantMap entry{{QStringLiteral("name"), p.displayName}, {QStringLiteral("modelId"), p.modelId}};
        // The key is left out for a member without a colour; mentionSuggestions then reads an
        // invalid value and picks the white letter.
        if (p.color) entry.insert(QStringLiteral("color"), quint32(*p.color));
        members.append(entry);
    }
    return members;
}

// An unset query means the list is closed. An empty one, just after "@", is a prefix of every name
// and so offers all the named members.
QVariantList ComposerModel::mentionSuggestions() const
{
    QVariantList out;
    if (!m_mentionQuery) return out;
    const QString query = m_mentionQuery->toLower();
    for (const QVariant &entry : mentionMembers()) {
        const QVariantMap member = entry.toMap();
        const QString name = member.value(QStringLiteral("name")).toString();
        if (!name.toLower().startsWith(query)) continue;
        QVariantMap row = member;
        row.insert(QStringLiteral("initial"), name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
        const QVariant color = member.value(QStringLiteral("color"));
        row.insert(QStringLiteral("initialColor"), color.isValid() && initialIsDark(color.toUInt())
                                                       ? QStringLiteral("#000000")
                                                       : QStringLiteral("#ffffff"));
        out.append(row);
    }
    return out;
}

void ComposerModel::caretMoved(const QString &text, int caret)
{
    // Typing warms Apple's on-device model when it answers (the endpoint spaces the requests).
    if (!text.isEmpty() && m_settings && m_settings->settings().providerKind() == ProviderKind::appleIntelligence) {
        // Stays unset while no conversation is open; the warm-up is requested all the same.
        std::optional<QString> session;
        if (m_chat && m_chat->currentConversation()) session = m_chat->currentConversation()->id;
        AppleIntelligenceEndpoint::prewarm(session);
    }
    if (mentionMembers().isEmpty()) return;
    std::optional<QString> query;
    // A negative caret leaves the query unset, which closes an open list.
    if (caret >= 0) {
        const QRegularExpressionMatch match = mentionAtCaret().match(text.left(caret));
        if (match.hasMatch()) query = match.captured(1);
    }
    // An unset query and an empty one compare as different, so typing "@" alone opens the list. An
    // unchanged query sends no signal.
    if (query == m_mentionQuery) return;
    m_mentionQuery = query;
    Q_EMIT mentionChanged();
}

// With "hi @An!", the caret before "!" and the name "Anna", head is "hi @Anna ", the text becomes
// "hi @Anna !" and the caret lands at 9, after the space. Without a mention at the caret, the name
// is simply inserted there.
void ComposerModel::completeMention(const QString &text, int caret, const QString &name)
{
    if (caret < 0) return;
    const QString before = text.left(caret);
    const QString after = text.mid(caret);
    const QRegularExpressionMatch match = mentionAtCaret().match(before);
    const QString head =
        (match.hasMatch() ? before.left(match.capturedStart()) : before) + QLatin1Char('@') + name + QLatin1Char(' ');
    // The query is cleared first, so the list is already closed when the new text is announced.
    m_mentionQuery.reset();
    Q_EMIT mentionChanged();
    setDraftText(head + after);
    Q_EMIT textReplaced(head + after, int(head.size()));
    Q_EMIT focusRequested();
}
