#pragma once

#include "providers/chat/KeyedListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// One row of the folders view (and an entry of the move dialog).
struct HomeFolderRow {
    QString id;
    QString name;
    QString color;     // the fill: the folder's colour, or "" for the theme's
    QString imageUrl;  // the cover inside the documents folder, or ""
    QString colorText; // as stored, for the folder dialog
    int count = 0;
    bool isOpen = false;
    bool darkIcon = false; // the fill is light enough for a dark icon

    bool operator==(const HomeFolderRow &) const = default;
};

class HomeFolderRows : public KeyedListModel<HomeFolderRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by HomeScreenModel")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        ColorRole,
        ImageUrlRole,
        ColorTextRole,
        CountRole,
        IsOpenRole,
        DarkIconRole
    };
    Q_ENUM(Role)

    explicit HomeFolderRows(QObject *parent = nullptr) : KeyedListModel<HomeFolderRow>(parent) {}

    void setRows(const QList<HomeFolderRow> &rows) { applyRows(rows); }
    void sync() override {}

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString rowKey(const HomeFolderRow &row) const override { return row.id; }
    QList<int> changedRoles(const HomeFolderRow &before, const HomeFolderRow &after) const override;
};
