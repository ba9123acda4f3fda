/*
 * Flattens the settings tree into one list in which each group header is followed by its entries,
 * and answers role reads from that list, the set of open groups and the selected id. setTree
 * rebuilds the rows inside a model reset, while setState keeps them and signals the rows whose
 * flags changed. Both then settle the keyboard row, which otherwise moves when setKeyRow names a
 * shown row.
 */
#include "screens/settings/SettingsNavRows.h"

#include <algorithm>
#include <cstdlib>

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
    // A header counts as active while one of its entries is selected: with "models.personas"
    // selected, the "models" header is active although it is not selected itself.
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
    // The old row number means nothing after a rebuild, so the keyboard row is found again from
    // the selected id. An id without a row gives -1, which becomes row 0.
    moveKeyRow(std::max(0, rowOfId(m_selected)));
}

void SettingsNavRows::setState(const QSet<QString> &openGroups, const QString &selectedId)
{
    // Taken before m_open and m_selected change, because all three flags are computed from them.
    // The loop below compares by position, so m_rows must stay untouched in between.
    QList<QList<QVariant>> before;
    before.reserve(m_rows.size());
    for (const Row &row : m_rows)
        before.append({isOpen(row), isSelected(row), isActive(row)});
    const bool newSelection = m_selected != selectedId;
    m_open = openGroups;
    m_selected = selectedId;
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        const QList<QVariant> now{isOpen(row), isSelected(row), isActive(row)};
        if (now != before.at(i)) Q_EMIT dataChanged(index(i), index(i), {OpenRole, SelectedRole, ActiveRole});
    }
    if (const int selected = rowOfId(m_selected); newSelection && selected >= 0)
        moveKeyRow(selected);
    else if (!isShown(m_keyRow))
        moveKeyRow(groupRowOf(m_keyRow));
}

bool SettingsNavRows::isShown(int row) const
{
    if (row < 0 || row >= m_rows.size()) return false;
    const Row &r = m_rows.at(row);
    return r.isGroup || isOpen(r);
}

int SettingsNavRows::rowOfId(const QString &id) const
{
    if (id.isEmpty()) return -1;
    // The first match wins. "appearance" names both a group and its entry, so the header's row is
    // returned.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id) return i;
    return -1;
}

void SettingsNavRows::moveKeyRow(int row)
{
    if (row == m_keyRow) return;
    m_keyRow = row;
    Q_EMIT keyRowChanged();
}

void SettingsNavRows::setKeyRow(int row)
{
    if (isShown(row)) moveKeyRow(row);
}

int SettingsNavRows::shownRowFrom(int row, int step) const
{
    if (step == 0) return row;
    const int direction = step > 0 ? 1 : -1;
    int at = row;
    for (int left = std::abs(step); left > 0; --left) {
        // With a closed header at row 0, its entry at 1 and a header at 2, one step from 0 lands
        // on 2. Running off either end keeps the last shown row reached.
        int next = at + direction;
        while (next >= 0 && next < m_rows.size() && !isShown(next))
            next += direction;
        if (next < 0 || next >= m_rows.size()) break;
        at = next;
    }
    return at;
}

int SettingsNavRows::groupRowOf(int row) const
{
    if (row < 0 || row >= m_rows.size()) return 0;
    for (int i = row; i >= 0; --i)
        if (m_rows.at(i).isGroup) return i;
    return 0;
}
