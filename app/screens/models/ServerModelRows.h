#pragma once

#include "models/PickableModel.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the server model management screen.
class ServerModelRows : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        StatusTextRole,
        IsLoadedRole,
        IsSelectedRole,
        IsPinnedRole,
        IsLoadingRole,
        SupportsVisionRole,
        SupportsReasoningRole,
        SizeLabelRole,
        FormatLabelRole,
        QuantizationLabelRole,
        ShowsActionsRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; rows whose id stays at its place change in place.
    void setRows(QList<PickableModel> rows, bool showActions);
    const QList<PickableModel> &rows() const { return m_rows; }

private:
    QList<PickableModel> m_rows;
    bool m_showActions = false;
};
