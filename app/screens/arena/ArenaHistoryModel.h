#pragma once

#include "services/arena/ArenaRun.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

class BenchmarkService;

// The saved runs for the history screen and the desktop arena tab, newest
// first. A read that failed says so rather than showing an empty history.
class ArenaHistoryModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)

public:
    enum Role {
        RunIdRole = Qt::UserRole + 1,
        TitleRole,
        FirstLineRole,
        SecondLineRole,
        IsBenchmarkRole,
        ContestantCountRole,
        // The desktop tab's one line: "2 models · 03/07 09:05".
        TabLineRole,
    };
    Q_ENUM(Role)

    explicit ArenaHistoryModel(QObject *parent = nullptr);
    ~ArenaHistoryModel() override;
    // Tests hand in their own service.
    void setService(BenchmarkService *service) { m_service = service; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void refresh();
    QCoro::Task<> reload();
    Q_INVOKABLE void deleteRun(const QString &runId);
    QCoro::Task<> removeRun(QString runId);
    const ArenaRun *runFor(const QString &runId) const;
    const QList<ArenaRun> &runs() const { return m_runs; }

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    QString emptyTitle() const;
    QString emptyText() const;

    static QString formatDate(const Timestamp &time);
    // The desktop tab's form: month/day hour:minute, no year.
    static QString formatTabDate(const Timestamp &time);
    static QString winnerName(const ArenaRun &run);

Q_SIGNALS:
    void stateChanged();

private:
    BenchmarkService &service() const;

    BenchmarkService *m_service = nullptr;
    QList<ArenaRun> m_runs;
    bool m_loading = false;
    bool m_failed = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
