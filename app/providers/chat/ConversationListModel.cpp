/*
 * Turns the conversation store into list rows and hands them to the keyed base model, which works
 * out the signals. A sync takes a fresh snapshot of the listed conversations; the base matches it
 * to the stored rows by key and asks changedRoles about a kept row that differs. Views read the
 * stored rows through data(), so a change in the store shows only after the next sync.
 */
#include "providers/chat/ConversationListModel.h"

#include "providers/chat/ConversationList.h"

#include <QDateTime>

ConversationListModel::ConversationListModel(const ConversationList &list, QObject *parent)
    : KeyedListModel<ConversationListRow>(parent), m_list(list)
{
}

QList<ConversationListRow> ConversationListModel::currentRows() const
{
    QList<ConversationListRow> out;
    for (const ChatConversation &c : m_list.listed()) {
        out.append({.id = c.id,
                    .title = c.title,
                    .updatedAt = c.updatedAt,
                    .folderId = c.folderId,
                    .isGroupChat = c.isGroupChat(),
                    .unread = m_list.isUnread(c.id),
                    .preview = m_list.assistantPreviewFor(c.id)});
    }
    return out;
}

void ConversationListModel::sync()
{
    // A direct call also covers a request still waiting on the timer, which would otherwise repeat
    // the same work.
    cancelScheduledSync();
    applyRows(currentRows());
}

QList<int> ConversationListModel::changedRoles(const ConversationListRow &before,
                                               const ConversationListRow &after) const
{
    // A new row field needs its test here: when it changes together with the title, the signal
    // would name only the title and views could keep the old value.
    QList<int> roles;
    if (before.title != after.title) roles.append(TitleRole);
    if (before.updatedAt != after.updatedAt) roles.append(UpdatedAtRole);
    if (before.folderId != after.folderId) roles.append(FolderIdRole);
    if (before.isGroupChat != after.isGroupChat) roles.append(IsGroupChatRole);
    if (before.unread != after.unread) roles.append(UnreadRole);
    if (before.preview != after.preview) roles.append(PreviewRole);
    return roles;
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    const ConversationListRow *row = rowAt(index);
    if (!row) return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row->title;
    case IdRole:
        return row->id;
    case UpdatedAtRole:
        return row->updatedAt.toDateTime();
    case FolderIdRole:
        // No folder reads as an empty string, so bindings get a string either way.
        return row->folderId.value_or(QString());
    case IsGroupChatRole:
        return row->isGroupChat;
    case UnreadRole:
        return row->unread;
    case PreviewRole:
        return row->preview.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{IdRole, "conversationId"},       {TitleRole, "title"},
            {UpdatedAtRole, "updatedAt"},     {FolderIdRole, "folderId"},
            {IsGroupChatRole, "isGroupChat"}, {UnreadRole, "unread"},
            {PreviewRole, "preview"}};
}
