/*
 * Serves a list of model rows to QML as a Qt list model and swaps in new lists without disturbing
 * the view more than needed. Views look up role numbers through the names in roleNames and read
 * cells through data. Both the rows and the flag for row actions are written by setRows alone,
 * which compares ids by position to choose between a full reset and updates of single rows.
 */
#include "screens/models/ServerModelRows.h"

int ServerModelRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ServerModelRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) return {};
    const PickableModel &row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case StatusTextRole:
        return row.statusText;
    case IsLoadedRole:
        return row.isLoaded;
    case IsSelectedRole:
        return row.isSelected;
    case IsPinnedRole:
        return row.isPinned;
    case IsLoadingRole:
        return row.isLoading;
    case SupportsVisionRole:
        return row.supportsVision;
    case SupportsReasoningRole:
        return row.supportsReasoning;
    case SizeLabelRole:
        return row.sizeLabel.value_or(QString());
    case FormatLabelRole:
        return row.formatLabel.value_or(QString());
    case QuantizationLabelRole:
        return row.quantizationLabel.value_or(QString());
    case ShowsActionsRole:
        // The flag covers the whole list, yet a row whose source is not an LMStudioModel still
        // answers false.
        return m_showActions && std::holds_alternative<LMStudioModel>(row.source);
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerModelRows::roleNames() const
{
    return {
        {IdRole, "modelId"},
        {TitleRole, "title"},
        {StatusTextRole, "statusText"},
        {IsLoadedRole, "isLoaded"},
        {IsSelectedRole, "isSelected"},
        {IsPinnedRole, "isPinned"},
        {IsLoadingRole, "isLoading"},
        {SupportsVisionRole, "supportsVision"},
        {SupportsReasoningRole, "supportsReasoning"},
        {SizeLabelRole, "sizeLabel"},
        {FormatLabelRole, "formatLabel"},
        {QuantizationLabelRole, "quantizationLabel"},
        {ShowsActionsRole, "showsActions"},
    };
}

void ServerModelRows::setRows(QList<PickableModel> rows, bool showActions)
{
    bool sameIds = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIds && i < rows.size(); ++i)
        sameIds = rows[i].id == m_rows[i].id;
    // A changed count or order of ids resets the view: a, b followed by b, a lands here, while a,
    // b with only a newly loaded goes on to the loop below.
    if (!sameIds) {
        beginResetModel();
        m_rows = std::move(rows);
        m_showActions = showActions;
        endResetModel();
        return;
    }
    const bool actionsChanged = showActions != m_showActions;
    m_showActions = showActions;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The flag feeds ShowsActionsRole of the rows, so when it flips even equal rows must be
        // announced.
        if (rows[i] == m_rows[i] && !actionsChanged) continue;
        m_rows[i] = rows[i];
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}
