/*
 * Serves the folder rows to QML: data() answers for one role of a row, roleNames() gives the names
 * delegates bind to, and changedRoles() tells which roles differ between two versions of a row. A
 * new field of HomeFolderRow that the view shows needs an entry in all three.
 */
#include "screens/home/HomeFolderRows.h"

QVariant HomeFolderRows::data(const QModelIndex &index, int role) const
{
    const HomeFolderRow *row = rowAt(index);
    // An index without a row gives an invalid QVariant.
    if (!row) return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row->name;
    case IdRole:
        return row->id;
    case ColorRole:
        return row->color;
    case ImageUrlRole:
        return row->imageUrl;
    case ColorTextRole:
        return row->colorText;
    case CountRole:
        return row->count;
    case IsOpenRole:
        return row->isOpen;
    case DarkIconRole:
        return row->darkIcon;
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeFolderRows::roleNames() const
{
    return {{IdRole, "folderId"},         {NameRole, "name"},   {ColorRole, "fill"},    {ImageUrlRole, "imageUrl"},
            {ColorTextRole, "colorText"}, {CountRole, "count"}, {IsOpenRole, "isOpen"}, {DarkIconRole, "darkIcon"}};
}

// The id is not compared, since it is the key by which rowKey() identifies a row.
QList<int> HomeFolderRows::changedRoles(const HomeFolderRow &a, const HomeFolderRow &b) const
{
    QList<int> roles;
    // Both roles read the name in data(), so both have to be reported.
    if (a.name != b.name) roles.append({Qt::DisplayRole, NameRole});
    if (a.color != b.color) roles.append(ColorRole);
    if (a.imageUrl != b.imageUrl) roles.append(ImageUrlRole);
    if (a.colorText != b.colorText) roles.append(ColorTextRole);
    if (a.count != b.count) roles.append(CountRole);
    if (a.isOpen != b.isOpen) roles.append(IsOpenRole);
    if (a.darkIcon != b.darkIcon) roles.append(DarkIconRole);
    return roles;
}
