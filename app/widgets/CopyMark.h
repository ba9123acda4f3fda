#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The copied mark of a copy control: shown by every copy, cleared `interval`
// ms after it. Each copy schedules its own reset, so the first reset that
// falls due clears the mark even when later copies are still waiting; the
// waiting resets go with the control.
class CopyMark : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    // Resets scheduled and not yet due.
    Q_PROPERTY(int pendingResets READ pendingResets NOTIFY pendingResetsChanged)
public:
    using QObject::QObject;

    bool copied() const { return m_copied; }
    int interval() const { return m_interval; }
    void setInterval(int ms);
    int pendingResets() const { return m_pending; }

    // A copy: the mark shows, and its reset is scheduled.
    Q_INVOKABLE void mark();

Q_SIGNALS:
    void copiedChanged();
    void intervalChanged();
    void pendingResetsChanged();

private:
    void setCopied(bool copied);

    bool m_copied = false;
    int m_interval = 2000;
    int m_pending = 0;
};
