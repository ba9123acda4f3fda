/*
 * Translates between the fields of a HomeListRow and the roles a QML delegate reads. data() serves
 * single values, roleNames() gives the names they are bound by, and changedRoles() reports which
 * of them differ between two states of a row. A field added to the row needs an entry in all
 * three, or views will not see it or its changes.
 */
#include "screens/home/HomeConversationRows.h"

// An index without a row and an unknown role both give an invalid QVariant.
QVariant HomeConversationRows::data(const QModelIndex &index, int role) const
{
    const HomeListRow *row = rowAt(index);
    if (!row) return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row->title;
    case IdRole:
        return row->id;
    case SubtitleRole:
        return row->subtitle;
    case TimeTextRole:
        return row->timeText;
    case AvatarUrlRole:
        return row->avatarUrl;
    case AccentRole:
        return row->accent;
    case IsBranchRole:
        return row->isBranch;
    case UnreadRole:
        return row->unread;
    case IsGeneratingRole:
        return row->isGenerating;
    case IsGroupChatRole:
        return row->isGroupChat;
    case IsSelectedRole:
        return row->isSelected;
    case IsOpeningRole:
        return row->isOpening;
    case GroupMembersRole:
        return row->groupMembers;
    default:
        return {};
    }
}

// These names are what delegates bind to, so renaming one breaks the QML that uses it.
QHash<int, QByteArray> HomeConversationRows::roleNames() const
{
    return {{IdRole, "conversationId"},        {TitleRole, "title"},           {SubtitleRole, "subtitle"},
            {TimeTextRole, "timeText"},        {AvatarUrlRole, "avatarUrl"},   {AccentRole, "accent"},
            {IsBranchRole, "isBranch"},        {UnreadRole, "unread"},         {IsGeneratingRole, "isGenerating"},
            {IsGroupChatRole, "isGroupChat"},  {IsSelectedRole, "isSelected"}, {IsOpeningRole, "isOpening"},
            {GroupMembersRole, "groupMembers"}};
}

// The id is not compared, since it is the row's key. If the title and the unread flag differ, the
// result is DisplayRole, TitleRole and UnreadRole; equal rows give an empty list.
QList<int> HomeConversationRows::changedRoles(const HomeListRow &a, const HomeListRow &b) const
{
    QList<int> roles;
    // Both roles return the title, so both must be reported.
    if (a.title != b.title) roles.append({Qt::DisplayRole, TitleRole});
    if (a.subtitle != b.subtitle) roles.append(SubtitleRole);
    if (a.timeText != b.timeText) roles.append(TimeTextRole);
    if (a.avatarUrl != b.avatarUrl) roles.append(AvatarUrlRole);
    if (a.accent != b.accent) roles.append(AccentRole);
    if (a.isBranch != b.isBranch) roles.append(IsBranchRole);
    if (a.unread != b.unread) roles.append(UnreadRole);
    if (a.isGenerating != b.isGenerating) roles.append(IsGeneratingRole);
    if (a.isGroupChat != b.isGroupChat) roles.append(IsGroupChatRole);
    if (a.isSelected != b.isSelected) roles.append(IsSelectedRole);
    if (a.isOpening != b.isOpening) roles.append(IsOpeningRole);
    if (a.groupMembers != b.groupMembers) roles.append(GroupMembersRole);
    return roles;
}
