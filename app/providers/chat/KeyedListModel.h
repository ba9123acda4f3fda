#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

#include <algorithm>

// A list model over rows that carry a unique key, brought up to date from a
// new list with the smallest usual signals: removed rows, moved rows, inserted
// runs and dataChanged for the changed roles of a kept row. A reset happens
// only when asked for (a different list altogether) or when the new list
// repeats a key. A row whose key changes (a finished item replacing its
// placeholder) can be continued under the new key, so the view updates the
// row it has instead of building a new one.
template <typename Row> class KeyedListModel : public QAbstractListModel
{
public:
    // Change notifications are coalesced to one sync per frame.
    static constexpr int kFlushMs = 16;

    explicit KeyedListModel(QObject *parent = nullptr) : QAbstractListModel(parent), m_flushTimer(new QTimer(this))
    {
        m_flushTimer->setSingleShot(true);
        m_flushTimer->setInterval(kFlushMs);
        QObject::connect(m_flushTimer, &QTimer::timeout, this, [this] { sync(); });
    }

    // Brings the rows up to date now (the timer does it otherwise).
    virtual void sync() = 0;
    bool hasPendingSync() const { return m_flushTimer->isActive(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const QList<Row> &rows() const { return m_rows; }

    // The row under `toKey` goes on from the one under `fromKey`: the next
    // sync changes it in place rather than removing one row and inserting
    // another. Say so when the source swaps the rows, before the next sync.
    void continueRow(const QString &fromKey, const QString &toKey)
    {
        if (fromKey != toKey) m_continued.insert(toKey, fromKey);
    }

protected:
    // Asks for a sync within the frame; more requests before it change nothing.
    void scheduleSync()
    {
        if (!m_flushTimer->isActive()) m_flushTimer->start();
    }
    void cancelScheduledSync() { m_flushTimer->stop(); }

    virtual QString rowKey(const Row &row) const = 0;
    // The roles whose values differ between two versions of one row.
    virtual QList<int> changedRoles(const Row &before, const Row &after) const = 0;

    const Row *rowAt(const QModelIndex &index) const
    {
        if (!index.isValid() || index.parent().isValid() || index.row() >= m_rows.size()) return nullptr;
        return &m_rows[index.row()];
    }

    void resetRows(QList<Row> target)
    {
        m_continued.clear();
        beginResetModel();
        m_rows = std::move(target);
        endResetModel();
    }

    void applyRows(const QList<Row> &target)
    {
        QSet<QString> targetKeys;
        targetKeys.reserve(target.size());
        for (const Row &row : target)
            targetKeys.insert(keyOf(row));
        if (targetKeys.size() != target.size()) {
            resetRows(target);
            return;
        }

        // Removed rows, as contiguous runs from the bottom.
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (targetKeys.contains(keyOf(m_rows[i]))) continue;
            const qsizetype last = i;
            while (i > 0 && !targetKeys.contains(keyOf(m_rows[i - 1])))
                --i;
            beginRemoveRows(QModelIndex(), int(i), int(last));
            m_rows.remove(i, last - i + 1);
            endRemoveRows();
        }

        QSet<QString> presentKeys;
        presentKeys.reserve(m_rows.size());
        for (const Row &row : m_rows)
            presentKeys.insert(keyOf(row));

        for (qsizetype i = 0; i < target.size(); ++i) {
            const QString key = keyOf(target[i]);
            if (!presentKeys.contains(key)) {
                // A run of new rows goes in with one insert.
                qsizetype end = i + 1;
                while (end < target.size() && !presentKeys.contains(keyOf(target[end])))
                    ++end;
                beginInsertRows(QModelIndex(), int(i), int(end - 1));
                // One shift of the rows below per run, not one per row.
                m_rows.insert(i, end - i, Row{});
                std::copy(target.begin() + i, target.begin() + end, m_rows.begin() + i);
                endInsertRows();
                i = end - 1;
                continue;
            }
            if (keyOf(m_rows[i]) != key) {
                qsizetype from = i + 1;
                while (from < m_rows.size() && keyOf(m_rows[from]) != key)
                    ++from;
                beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
                m_rows.move(from, i);
                endMoveRows();
            }
            if (!(m_rows[i] == target[i])) {
                const QList<int> roles = changedRoles(m_rows[i], target[i]);
                m_rows[i] = target[i];
                const QModelIndex at = index(int(i));
                Q_EMIT dataChanged(at, at, roles);
            }
        }
        // A continuation ends with its row.
        for (auto it = m_continued.begin(); it != m_continued.end();) {
            if (targetKeys.contains(it.value()))
                ++it;
            else
                it = m_continued.erase(it);
        }
    }

private:
    // The key a row is followed by: its own, or the one of the row it continues.
    QString keyOf(const Row &row) const
    {
        QString key = rowKey(row);
        if (m_continued.isEmpty()) return key;
        const auto it = m_continued.constFind(key);
        return it == m_continued.cend() ? key : *it;
    }

    QList<Row> m_rows;
    QHash<QString, QString> m_continued; // new key -> the key its row keeps
    QTimer *m_flushTimer;
};
