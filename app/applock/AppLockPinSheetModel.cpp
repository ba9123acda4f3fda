/*
 * Collects the current PIN and checks it through AppLockService as soon as the last digit arrives.
 * The check is asynchronous: m_busy blocks input meanwhile, and m_opening ties the answer to the
 * opening that asked for it.
 */
#include "applock/AppLockPinSheetModel.h"

#include "applock/AppLockService.h"
#include "l10n/AppLocalizations.h"

#include "utils/DetachedTask.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

int AppLockPinSheetModel::length() const
{
    return AppLockService::instance().pinLength();
}

QString AppLockPinSheetModel::subtitle() const
{
    return m_wrongPin ? AppLocalizations::instance().text(QStringLiteral("appLockWrongPin")) : QString();
}

void AppLockPinSheetModel::setSheetTitle(const QString &title)
{
    m_title = title;
    Q_EMIT changed();
}

void AppLockPinSheetModel::valueEdited(const QString &value)
{
    // Typing again after a wrong PIN takes the error line away.
    m_wrongPin = false;
    setValue(value);
    if (value.size() == length()) submit(value);
}

void AppLockPinSheetModel::reset()
{
    ++m_opening;
    // An earlier check may still be running, but its answer will be dropped, so input must be
    // released here.
    m_busy = false;
    m_wrongPin = false;
    setValue(QString());
}

void AppLockPinSheetModel::submit(const QString &pin)
{
    if (m_busy) return;
    m_busy = true;
    Q_EMIT changed();
    QPointer<AppLockPinSheetModel> self(this);
    auto run = [](QPointer<AppLockPinSheetModel> self, QString pin, quint64 opening) -> QCoro::Task<void> {
        const bool ok = co_await AppLockService::instance().verifyPin(pin);
        // The sheet may have been destroyed or reset during the wait.
        if (!self || self->m_opening != opening) co_return;
        self->m_busy = false;
        if (ok) {
            Q_EMIT self->changed();
            Q_EMIT self->verified(pin);
            co_return;
        }
        self->m_wrongPin = true;
        self->setValue(QString());
    };
    DetachedTask::start(run(self, pin, m_opening), "the PIN sheet's check");
}
