#pragma once

#include "providers/chat/ConversationListRow.h"
#include "providers/chat/KeyedListModel.h"

#include <QtQml/qqmlregistration.h>

class ChatProvider;

// The listed conversations (empty drafts left out, newest first) as rows for
// the conversation list. Follows the engine's change notifications, gathered
// into one update per display frame; a moved conversation is a row move and a
// new title or preview a dataChanged of those roles.
class ConversationListModel : public KeyedListModel<ConversationListRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ChatProvider")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        UpdatedAtRole,
        FolderIdRole,
        IsGroupChatRole,
        UnreadRole,
        PreviewRole,
    };
    Q_ENUM(Role)

    explicit ConversationListModel(ChatProvider *provider);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync() override;

protected:
    QString rowKey(const ConversationListRow &row) const override { return row.id; }
    QList<int> changedRoles(const ConversationListRow &before, const ConversationListRow &after) const override;

private:
    QList<ConversationListRow> currentRows() const;

    ChatProvider *m_provider;
};
