/*
 * Hands out numbered turns so that sync runs never overlap: each call waits on runFinished until
 * the run before it has ended.
 */
#include "services/notifications/OpsAlertService.h"

#include <QDebug>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <exception>

OpsAlertService &OpsAlertService::instance()
{
    static OpsAlertService *service = new OpsAlertService;
    return *service;
}

OpsAlertService::OpsAlertService(QObject *parent) : QObject(parent) {}

void OpsAlertService::setSyncStep(std::function<QCoro::Task<void>()> step)
{
    m_step = std::move(step);
}

QCoro::Task<void> OpsAlertService::syncForCurrentUser()
{
    // The first call gets ticket 1 and passes at once (0 + 1 == 1); a second gets 2 and waits
    // until m_finished is 1.
    const quint64 ticket = ++m_queued;
    // Wait for every earlier run to end, whatever its outcome.
    while (m_finished + 1 != ticket)
        co_await qCoro(this, &OpsAlertService::runFinished);
    try {
        if (m_step) co_await m_step();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("🚨 OpsAlert: sync failed: ") + QString::fromUtf8(e.what());
    }
    // Counted before the signal, because woken callers re-check the count.
    ++m_finished;
    Q_EMIT runFinished();
}
