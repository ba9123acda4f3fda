// The chat screen's list: search over the open chat, the jump to a hit, and
// the scroll bookkeeping the list reports to (ChatListScroll).
#include "screens/chat/ChatScreenModel.h"

#include "l10n/L10nText.h"
#include "providers/chat/ChatProvider.h"
#include "screens/chat/ChatListScroll.h"
#include "screens/chat/ChatMessageRows.h"
#include "screens/chat/ChatSearch.h"

#include <QDateTime>

// ---------------------------------------------------------------------------
// Search

QVariantList ChatScreenModel::searchMessages(const QString &query) const
{
    QVariantList out;
    if (!m_chat) return out;
    // Taken once, so that all hits are dated against the same moment, even when the search runs
    // across midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QString yesterday = l10nText("yesterday");
    for (const ChatSearch::Hit &hit : ChatSearch::search(m_chat->currentMessages(), query)) {
        QVariantList ranges;
        // Positions count within the snippet, not the whole message: a match on "map" in "see the
        // map" gives the pair [8, 3]. The QVariant wrapper keeps each pair as one element;
        // appending the bare list would flatten it into 8 and 3.
        for (const auto &[start, length] : ChatSearch::highlightRanges(hit.snippet, query))
            ranges.append(QVariant(QVariantList{start, length}));
        // Every role other than "user" is labelled as the assistant.
        const bool isUser = hit.message.role == u"user";
        out.append(QVariantMap{
            {QStringLiteral("index"), hit.index},
            {QStringLiteral("messageId"), hit.message.id},
            {QStringLiteral("isUser"), isUser},
            {QStringLiteral("author"), l10nText(isUser ? "you" : "assistant")},
            {QStringLiteral("time"), ChatSearch::formatTime(hit.message.timestamp.toDateTime(), now, yesterday)},
            {QStringLiteral("snippet"), hit.snippet},
            {QStringLiteral("ranges"), ranges}});
    }
    return out;
}

void ChatScreenModel::scrollToMessage(int sourceIndex, const QString &messageId)
{
    // Message indexes and list rows are separate numberings, so the index is translated first. A
    // negative row means the message has none, and then nothing is highlighted or scrolled.
    const int row = m_rows->rowForSourceIndex(sourceIndex);
    if (row < 0) return;
    m_scroll->highlight(messageId);
    Q_EMIT scrollToRowRequested(row);
}

void ChatScreenModel::scrollToMessageId(const QString &messageId)
{
    if (!m_chat) return;
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    // Takes the first message with this id; an unknown id ends the loop with no effect.
    for (int i = 0; i < messages.size(); ++i) {
        if (messages.at(i).id == messageId) {
            scrollToMessage(i, messageId);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// List geometry

bool ChatScreenModel::userScrolledAway() const
{
    return m_scroll->userScrolledAway();
}

bool ChatScreenModel::showJumpToLatest() const
{
    return m_scroll->showJumpToLatest();
}

QString ChatScreenModel::highlightedMessageId() const
{
    return m_scroll->highlightedMessageId();
}

void ChatScreenModel::onListScrolled(double offset)
{
    m_scroll->onListScrolled(offset);
}

void ChatScreenModel::onUserScrolled(double offset)
{
    m_scroll->onUserScrolled(offset);
}

void ChatScreenModel::onUserMoveEnded(double offset)
{
    m_scroll->onUserMoveEnded(offset);
}

QVariantMap ChatScreenModel::onListFrame(double offset, double anchorDrift, bool userMoving)
{
    // The auto-scroll setting is handed over with every frame, so a change applies from the next
    // one.
    return m_scroll->onListFrame(m_autoScroll, offset, anchorDrift, userMoving);
}

void ChatScreenModel::jumpToLatest()
{
    // The scroll state is reset before the signal, so whoever handles it no longer finds the list
    // marked as scrolled away.
    m_scroll->setState(false, false);
    Q_EMIT scrollToBottomRequested(true);
}
