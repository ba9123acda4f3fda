/*
 * Presents the on-device model rows to views as a flat list, with one role per displayed value.
 * setRows() takes a complete new list and compares it with the held one: the same ids in the same
 * order update changed rows in place, anything else resets the list. data() reads only the held
 * rows, so a change becomes visible through setRows().
 */
#include "screens/models/LocalModelRows.h"

#include "services/ondevice/LocalModelSpec.h"

int LocalModelRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LocalModelRows::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const LocalModelRow &row = m_rows.at(index.row());
    const PickableModel &model = row.model;
    switch (role) {
    case IdRole:
        return model.id;
    case NameRole:
    case Qt::DisplayRole:
        // A row backed by a LocalModelSpec shows that spec's display name; other sources fall back
        // to the title.
        if (const auto *modelInfo = std::get_if<LocalModelSpec>(&model.source)) return modelInfo->displayName;
        return model.title;
    case TitleRole:
        return model.title;
    case StatusTextRole:
        return model.statusText;
    case StatusRole:
        return row.status;
    case IsSelectedRole:
        return model.isSelected;
    case IsLoadedRole:
        return model.isLoaded;
    case IsLoadingRole:
        return model.isLoading;
    case IsRecommendedRole:
        return model.isRecommended;
    case SizeLabelRole:
        return model.sizeLabel.value_or(QString());
    case ProgressRole:
        // -1 means that there is no download progress, which keeps it distinct from a download at
        // 0.
        return model.downloadProgress.value_or(-1.0);
    case CategoryRole:
        return model.availability;
    case GroupKeyRole:
        return row.groupKey;
    case GroupTitleRole:
        return row.groupTitle;
    case GroupSubtitleRole:
        return row.groupSubtitle;
    case MenuRole:
        return row.menu;
    default:
        return {};
    }
}

QHash<int, QByteArray> LocalModelRows::roleNames() const
{
    return {
        {IdRole, "modelId"},
        {NameRole, "name"},
        {TitleRole, "title"},
        {StatusTextRole, "statusText"},
        {StatusRole, "status"},
        {IsSelectedRole, "isSelected"},
        {IsLoadedRole, "isLoaded"},
        {IsLoadingRole, "isLoading"},
        {IsRecommendedRole, "isRecommended"},
        {SizeLabelRole, "sizeLabel"},
        {ProgressRole, "progress"},
        {CategoryRole, "category"},
        {GroupKeyRole, "groupKey"},
        {GroupTitleRole, "groupTitle"},
        {GroupSubtitleRole, "groupSubtitle"},
        {MenuRole, "menu"},
    };
}

void LocalModelRows::setRows(QList<LocalModelRow> rows)
{
    // Position counts too: going from [a, b] to [b, a] resets, while new progress on b alone
    // signals just row 1.
    bool sameIds = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows[i].model.id == m_rows[i].model.id;
    if (!sameIds) {
        // A new order or a new set of models is a new list.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The comparison covers every field of LocalModelRow, menu and group texts included, so
        // unchanged rows cause no repaint.
        if (rows[i] == m_rows[i]) continue;
        m_rows[i] = rows[i];
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}
