/*
 * Runs the choice of a new PIN: AppLockNewPinSteps judges each edit against the current length,
 * and this model turns the outcome into the field's value, the mismatch text or the completed
 * signal.
 */
#include "applock/AppLockSetupModel.h"

#include "applock/AppLockPolicy.h"
#include "l10n/AppLocalizations.h"

QString AppLockSetupModel::title() const
{
    return AppLocalizations::instance().text(m_steps.confirming ? QStringLiteral("appLockConfirmPin")
                                                                : QStringLiteral("appLockChooseNewPin"));
}

QString AppLockSetupModel::subtitle() const
{
    return m_mismatch ? AppLocalizations::instance().text(QStringLiteral("appLockPinsDontMatch")) : QString();
}

void AppLockSetupModel::setInitialLength(int length)
{
    m_initialLength = AppLockPolicy::normalizePinLength(length);
    m_length = m_initialLength;
    Q_EMIT changed();
}

void AppLockSetupModel::reset()
{
    // Returns to the initial length, so a length picked in an earlier opening is not carried over.
    m_length = m_initialLength;
    m_steps.restart();
    m_mismatch = false;
    setValue(QString());
}

void AppLockSetupModel::chooseLength(int length)
{
    m_length = AppLockPolicy::normalizePinLength(length);
    // A first entry made at the old length could not match one of the new length, so both entries
    // begin again.
    m_steps.restart();
    m_mismatch = false;
    setValue(QString());
}

void AppLockSetupModel::valueEdited(const QString &value)
{
    // The mismatch text lasts until the next edit.
    m_mismatch = false;
    switch (m_steps.feed(value, m_length)) {
    case AppLockNewPinSteps::Outcome::partial:
        setValue(value);
        return;
    case AppLockNewPinSteps::Outcome::matched:
        setValue(value);
        Q_EMIT completed(m_length, value);
        return;
    case AppLockNewPinSteps::Outcome::mismatched:
        m_mismatch = true;
        break;
    case AppLockNewPinSteps::Outcome::confirmNext:
        break;
    }
    // Reached after a finished first entry and after a mismatch: both need an empty field for the
    // next entry.
    setValue(QString());
}
