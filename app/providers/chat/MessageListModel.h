#pragma once

#include "providers/chat/KeyedListModel.h"
#include "providers/chat/MessageListRow.h"

#include <QtQml/qqmlregistration.h>

class ChatFailedTurns;
class OpenChat;

// The open chat's messages as rows for the message list. Follows the engine's
// change notifications, gathered into one update per display frame: a streamed
// delta is one dataChanged of the streaming row's content, a new message an
// insert, a removed one a remove. Opening another chat resets the rows.
class MessageListModel : public KeyedListModel<MessageListRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ChatProvider")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RoleRole,
        ContentRole,
        TimestampRole,
        ModelRole,
        ImageUrlsRole,
        GeneratedImagePathsRole,
        ComfyImageInfoRole,
        ExpressionRole,
        ParticipantIdRole,
        IsStreamingRole,
        IsFailedRole,
        // The message's stored versions and which one is shown (no value of
        // its own: a change of either says the versions' roles changed).
        VersionsRole,
        // Its statistics, token usage and model and runtime facts (likewise).
        StatisticsRole,
        // Its document attachments (likewise).
        FileAttachmentsRole,
    };
    Q_ENUM(Role)

    // The rows of the open chat's messages, with the failed marks of its failed turns.
    MessageListModel(const OpenChat &open, const ChatFailedTurns &failed, QObject *parent);
    // The engine's notifications ask for a sync within the frame.
    using KeyedListModel<MessageListRow>::scheduleSync;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync() override;

protected:
    QString rowKey(const MessageListRow &row) const override { return row.message.id; }
    QList<int> changedRoles(const MessageListRow &before, const MessageListRow &after) const override;

private:
    const OpenChat &m_open;
    const ChatFailedTurns &m_failed;
    QString m_conversationId;
};
