#pragma once

#include "models/PickableModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>

// One row of the on-device models screen: the adapter's row, the group header
// it is filed under and the items of its menu.
struct LocalModelRow {
    PickableModel model;
    QString status;     // the store status: "notDownloaded", "downloading", "ready", "failed"
    QString groupKey;   // the model line, or "" when the screen is not grouped
    QString groupTitle; // the header shown above the group's first row
    QString groupSubtitle;
    QVariantList menu; // [{value, label}]
    bool operator==(const LocalModelRow &other) const = default;
};

// The rows of the on-device models screen, in display order.
class LocalModelRows : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        TitleRole,
        StatusTextRole,
        StatusRole,
        IsSelectedRole,
        IsLoadedRole,
        IsLoadingRole,
        IsRecommendedRole,
        SizeLabelRole,
        ProgressRole,
        CategoryRole,
        GroupKeyRole,
        GroupTitleRole,
        GroupSubtitleRole,
        MenuRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; with the same ids in the same order only changed rows notify.
    void setRows(QList<LocalModelRow> rows);
    const QList<LocalModelRow> &rows() const { return m_rows; }

private:
    QList<LocalModelRow> m_rows;
};
