#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A new PIN asked for twice: the first full entry is kept, the second must equal it.
struct AppLockNewPinSteps {
    enum class Outcome { partial, confirmNext, matched, mismatched };
    QString firstEntry;
    bool confirming = false;

    Outcome feed(const QString &value, int length);
    void restart()
    {
        firstEntry.clear();
        confirming = false;
    }
};

// What every owner of the PIN pad shares: the digits entered so far and the rules
// of the keys. The pad holds no digits itself; it reports key presses here and
// the owner decides what a full entry means (valueEdited).
class AppLockPinEntry : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString value READ value NOTIFY changed)
    Q_PROPERTY(int length READ length NOTIFY changed)
    Q_PROPERTY(bool inputEnabled READ inputEnabled NOTIFY changed)
    Q_PROPERTY(bool error READ error NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
public:
    using QObject::QObject;

    QString value() const { return m_value; }
    virtual int length() const = 0;
    virtual bool inputEnabled() const = 0;
    virtual bool error() const = 0;
    virtual QString title() const = 0;
    virtual QString subtitle() const = 0;

    // A digit is taken only while input is enabled and the entry is not full.
    Q_INVOKABLE void pressDigit(const QString &digit);
    Q_INVOKABLE void pressBackspace();
    // A hardware key: a one-character digit or Backspace is used (true); any
    // other key is left to others (false).
    Q_INVOKABLE bool handleKey(int key, const QString &text);

Q_SIGNALS:
    void changed();

protected:
    // The entry after a key press; the owner stores it (setValue) and acts on it.
    virtual void valueEdited(const QString &value) = 0;
    void setValue(const QString &value);

private:
    QString m_value;
};
