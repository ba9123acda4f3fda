#pragma once

#include <QObject>

#include <qcoro/qcorofwd.h>

#include <functional>

// Runs the per-account operations-alert sync, strictly one run after another
// in call order; a failing run is logged and the next one still runs.
class OpsAlertService : public QObject
{
    Q_OBJECT
public:
    static OpsAlertService &instance();
    explicit OpsAlertService(QObject *parent = nullptr);

    // The run's completion; callers need not wait for it and it never fails.
    QCoro::Task<void> syncForCurrentUser();

    // The sync step; by default it has nothing to fetch and completes at once.
    void setSyncStep(std::function<QCoro::Task<void>()> step);

Q_SIGNALS:
    void runFinished();

private:
    std::function<QCoro::Task<void>()> m_step;
    quint64 m_queued = 0;
    quint64 m_finished = 0;
};
