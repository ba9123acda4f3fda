#pragma once

#include "providers/chat/KeyedListModel.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What one row of the home list shows, all derived by the home screen's model.
struct HomeListRow {
    QString id;
    QString title;
    QString subtitle;
    QString timeText;
    QString avatarUrl; // a resolved image inside the documents folder, or ""
    QString accent;    // the persona colour as "#AARRGGBB", or ""
    bool isBranch = false;
    bool unread = false;
    bool isGenerating = false;
    bool isGroupChat = false;
    bool isSelected = false;
    bool isOpening = false;
    // A group chat's first three members: {color ("#AARRGGBB" or ""), avatarUrl, initial}.
    QVariantList groupMembers;

    bool operator==(const HomeListRow &) const = default;
};

// The rows of the home list; the home screen model hands in the whole list and
// this model turns the difference into inserts, removes, moves and role changes.
class HomeConversationRows : public KeyedListModel<HomeListRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by HomeScreenModel")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        TimeTextRole,
        AvatarUrlRole,
        AccentRole,
        IsBranchRole,
        UnreadRole,
        IsGeneratingRole,
        IsGroupChatRole,
        IsSelectedRole,
        IsOpeningRole,
        GroupMembersRole,
    };
    Q_ENUM(Role)

    explicit HomeConversationRows(QObject *parent = nullptr) : KeyedListModel<HomeListRow>(parent) {}

    // newList: the rows of another list, not a change to the shown one. A new
    // list that grows is reset: the view then lets go of its rows before making
    // the new ones, where an update makes a new screenful first and only then
    // pools the rows that moved away (measured: the worst keystroke of the home
    // filter dropped by a third). A shrinking one only drops rows, which an
    // update does cheaply.
    void setRows(const QList<HomeListRow> &rows, bool newList = false)
    {
        if (newList && rows.size() > rowCount())
            resetRows(rows);
        else
            applyRows(rows);
    }
    void sync() override {}

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString rowKey(const HomeListRow &row) const override { return row.id; }
    QList<int> changedRoles(const HomeListRow &before, const HomeListRow &after) const override;
};
