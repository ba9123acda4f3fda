#pragma once

#include "screens/settings/SettingsNavTree.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// The settings hub's side list as rows: each group header followed by its entries.
// Entries of a closed group stay in the model with `open` false, so opening and
// closing a group and moving the selection change roles, not rows.
class SettingsNavRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read SettingsHubModel.navRows")
    // The row the keyboard is on: the list's one Tab stop, moved by the
    // arrows. It follows the selection, and a row that closes hands it to its
    // group's header.
    Q_PROPERTY(int keyRow READ keyRow WRITE setKeyRow NOTIFY keyRowChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        IsGroupRole,
        GroupIdRole,
        OpenRole,
        SelectedRole,
        ActiveRole,
        HasEntriesRole
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new tree (the advanced switch or the language changed) resets the rows.
    void setTree(const QList<SettingsNavGroup> &tree);
    // Which groups are open and which id is selected; only changed roles signal.
    void setState(const QSet<QString> &openGroups, const QString &selectedId);
    const QList<SettingsNavGroup> &tree() const { return m_tree; }

    int keyRow() const { return m_keyRow; }
    // A row that is not shown (or out of range) is refused.
    void setKeyRow(int row);
    // The shown row `step` rows on from `row`, passing over the entries of
    // closed groups; `row` itself at either end.
    Q_INVOKABLE int shownRowFrom(int row, int step) const;
    // The header row of the group `row` belongs to.
    Q_INVOKABLE int groupRowOf(int row) const;

Q_SIGNALS:
    void keyRowChanged();

private:
    struct Row {
        QString id;
        QString title;
        QString groupId;
        bool isGroup = false;
        bool hasEntries = false;
    };
    bool isOpen(const Row &row) const;
    bool isSelected(const Row &row) const;
    bool isActive(const Row &row) const;
    bool isShown(int row) const;
    int rowOfId(const QString &id) const;
    void moveKeyRow(int row);

    QList<SettingsNavGroup> m_tree;
    QList<Row> m_rows;
    QSet<QString> m_open;
    QString m_selected;
    int m_keyRow = 0;
};
