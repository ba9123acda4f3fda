#pragma once

#include "applock/AppLockPinEntry.h"

// The setup sheet: choose a length, enter a new PIN, enter it again. Two equal
// entries finish the sheet (completed); two different ones start over.
class AppLockSetupModel : public AppLockPinEntry
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int initialLength READ length WRITE setInitialLength NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(bool showLengthChoice READ showLengthChoice NOTIFY changed)
public:
    using AppLockPinEntry::AppLockPinEntry;

    int length() const override { return m_length; }
    bool inputEnabled() const override { return true; }
    bool error() const override { return m_mismatch; }
    QString title() const override;
    QString subtitle() const override;
    bool confirming() const { return m_steps.confirming; }
    bool showLengthChoice() const { return !m_steps.confirming; }

    void setInitialLength(int length);
    Q_INVOKABLE void chooseLength(int length);
    // Every opening starts at the first entry with the initial length.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void completed(int length, const QString &pin);

protected:
    void valueEdited(const QString &value) override;

private:
    int m_length = 4;
    int m_initialLength = 4;
    AppLockNewPinSteps m_steps;
    bool m_mismatch = false;
};
