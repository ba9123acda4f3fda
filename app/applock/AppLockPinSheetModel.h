#pragma once

#include "applock/AppLockPinEntry.h"

// The PIN sheet: checks the current PIN with the lock and reports it (verified)
// when it is right; a wrong one empties the dots and keeps the sheet open.
class AppLockPinSheetModel : public AppLockPinEntry
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sheetTitle READ title WRITE setSheetTitle NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    using AppLockPinEntry::AppLockPinEntry;

    int length() const override;
    bool inputEnabled() const override { return !m_busy; }
    bool error() const override { return m_wrongPin; }
    QString title() const override { return m_title; }
    QString subtitle() const override;
    bool busy() const { return m_busy; }
    // Every opening of the sheet starts empty: no digits of an earlier entry,
    // no wrong-PIN line. A check still running for an earlier opening is let go.
    Q_INVOKABLE void reset();
    void setSheetTitle(const QString &title);

Q_SIGNALS:
    void verified(const QString &pin);

protected:
    void valueEdited(const QString &value) override;

private:
    void submit(const QString &pin);

    QString m_title;
    bool m_busy = false;
    bool m_wrongPin = false;
    // Bumped by reset(): a check of an earlier opening reports nothing.
    quint64 m_opening = 0;
};
