/*
 * Collects a new PIN by asking for it twice. A full first entry is remembered and the field
 * emptied for the confirmation; an equal second entry emits completed with the length and the PIN.
 */
#include "pro/applock/AppLockSetupModel.h"

#include "l10n/AppLocalizations.h"
#include "pro/applock/AppLockPolicy.h"

QString AppLockSetupModel::title() const
{
    return AppLocalizations::instance().text(m_confirming ? QStringLiteral("appLockConfirmPin")
                                                          : QStringLiteral("appLockChooseNewPin"));
}

QString AppLockSetupModel::subtitle() const
{
    return m_mismatch ? AppLocalizations::instance().text(QStringLiteral("appLockPinsDontMatch")) : QString();
}

void AppLockSetupModel::setInitialLength(int length)
{
    m_length = AppLockPolicy::normalizePinLength(length);
    Q_EMIT changed();
}

void AppLockSetupModel::chooseLength(int length)
{
    m_length = AppLockPolicy::normalizePinLength(length);
    // A first entry of the old length could not be confirmed at the new one.
    m_firstEntry.clear();
    m_confirming = false;
    m_mismatch = false;
    setValue(QString());
}

void AppLockSetupModel::valueEdited(const QString &value)
{
    m_mismatch = false;
    if (value.size() < m_length) {
        setValue(value);
        return;
    }
    if (m_confirming && value == m_firstEntry) {
        setValue(value);
        Q_EMIT completed(m_length, value);
        return;
    }
    // With length 4, 1234 followed by 1243 ends here: both are dropped and the next entry counts
    // as a first.
    if (m_confirming) {
        m_mismatch = true;
        m_confirming = false;
        m_firstEntry.clear();
    } else {
        m_firstEntry = value;
        m_confirming = true;
    }
    setValue(QString());
}
