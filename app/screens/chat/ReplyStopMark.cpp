/*
 * Derives two flags from the stop reason stored with one chat message. Changing the provider or
 * the message id, or a messagesChanged signal from the provider, leads to reload, which searches
 * the current messages again and compares the reason with the two known ones.
 */
#include "screens/chat/ReplyStopMark.h"

#include "providers/chat/ChatProvider.h"
#include "providers/chat/ReplySession.h"

ReplyStopMark::ReplyStopMark(QObject *parent) : QObject(parent) {}

void ReplyStopMark::setChatProvider(ChatProvider *provider)
{
    if (m_chat == provider) return;
    // Ends the old provider's updates; on the first call the connection is still empty and this
    // does nothing.
    QObject::disconnect(m_connection);
    m_chat = provider;
    if (m_chat) m_connection = connect(m_chat, &ChatProvider::messagesChanged, this, &ReplyStopMark::reload);
    Q_EMIT sourceChanged();
    reload();
}

ChatProvider *ReplyStopMark::chatProvider() const
{
    return m_chat;
}

void ReplyStopMark::setMessageId(const QString &id)
{
    if (m_messageId == id) return;
    m_messageId = id;
    Q_EMIT sourceChanged();
    reload();
}

void ReplyStopMark::reload()
{
    QString reason;
    if (m_chat && !m_messageId.isEmpty()) {
        const QList<ChatMessage> &messages = m_chat->currentMessages();
        // Replies are read near the end of the chat: look from there.
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->id != m_messageId) continue;
            if (it->stats) reason = it->stats->stop_reason.value_or(QString());
            break;
        }
    }
    const bool byRepetition = reason == StreamRepetitionGuard::stopReason();
    const bool stopped = reason == ReplySession::stoppedReason();
    // Messages can change often while the mark stays the same, so markChanged is emitted just for
    // a real difference.
    if (byRepetition == m_stoppedByRepetition && stopped == m_stopped) return;
    m_stoppedByRepetition = byRepetition;
    m_stopped = stopped;
    Q_EMIT markChanged();
}
