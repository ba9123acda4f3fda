#pragma once

#include "providers/chat/ConversationListRow.h"
#include "providers/chat/KeyedListModel.h"

#include <QtQml/qqmlregistration.h>

class ConversationList;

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

    ConversationListModel(const ConversationList &list, QObject *parent);
    // The engine's notifications ask for a sync within the frame.
    using KeyedListModel<ConversationListRow>::scheduleSync;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void sync() override;

protected:
    QString rowKey(const ConversationListRow &row) const override { return row.id; }
    QList<int> changedRoles(const ConversationListRow &before, const ConversationListRow &after) const override;

private:
    QList<ConversationListRow> currentRows() const;

    const ConversationList &m_list;
};
