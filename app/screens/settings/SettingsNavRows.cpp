#include "screens/settings/SettingsNavRows.h"

int SettingsNavRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

bool SettingsNavRows::isOpen(const Row &row) const
{
    return m_open.contains(row.groupId);
}

bool SettingsNavRows::isSelected(const Row &row) const
{
    return row.id == m_selected;
}

bool SettingsNavRows::isActive(const Row &row) const
{
    if (!row.isGroup) return isSelected(row);
    return groupIdForNavId(m_selected, m_tree) == row.id;
}

QVariant SettingsNavRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case IsGroupRole:
        return row.isGroup;
    case GroupIdRole:
        return row.groupId;
    case OpenRole:
        return isOpen(row);
    case SelectedRole:
        return isSelected(row);
    case ActiveRole:
        return isActive(row);
    case HasEntriesRole:
        return row.hasEntries;
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingsNavRows::roleNames() const
{
    return {{IdRole, "navId"},  {TitleRole, "title"},       {IsGroupRole, "isGroup"}, {GroupIdRole, "groupId"},
            {OpenRole, "open"}, {SelectedRole, "selected"}, {ActiveRole, "active"},   {HasEntriesRole, "hasEntries"}};
}

void SettingsNavRows::setTree(const QList<SettingsNavGroup> &tree)
{
    beginResetModel();
    m_tree = tree;
    m_rows.clear();
    for (const SettingsNavGroup &group : tree) {
        m_rows.append({.id = group.id,
                       .title = group.title,
                       .groupId = group.id,
                       .isGroup = true,
                       .hasEntries = !group.leaves.isEmpty()});
        for (const SettingsNavLeaf &leaf : group.leaves)
            m_rows.append({.id = leaf.id, .title = leaf.title, .groupId = group.id});
    }
    endResetModel();
}

void SettingsNavRows::setState(const QSet<QString> &openGroups, const QString &selectedId)
{
    QList<QList<QVariant>> before;
    before.reserve(m_rows.size());
    for (const Row &row : m_rows)
        before.append({isOpen(row), isSelected(row), isActive(row)});
    m_open = openGroups;
    m_selected = selectedId;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        const QList<QVariant> now{isOpen(row), isSelected(row), isActive(row)};
        if (now != before.at(i)) Q_EMIT dataChanged(index(i), index(i), {OpenRole, SelectedRole, ActiveRole});
    }
}
