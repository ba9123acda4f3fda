#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Whether decorative motion (drifting cards, spinners, pulsing marks) may run:
// while the app has the focus, and for a short grace after it lost it, so a
// glance at another window does not freeze the screen. A window nobody looks
// at draws nothing. Items still stop themselves when hidden or minimised.
class MotionGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool allowed READ allowed NOTIFY allowedChanged)
public:
    static constexpr int kDefaultGraceMs = 5000;

    // Follows the application's state from the start (tests make their own).
    explicit MotionGate(QObject *parent = nullptr);

    static MotionGate &instance();
    static MotionGate *create(QQmlEngine *, QJSEngine *);

    bool allowed() const { return m_allowed; }
    // Follows the application's state; tests call it to stand in for focus changes.
    void setApplicationState(Qt::ApplicationState state);
    void setGraceMs(int ms) { m_grace.setInterval(ms); }

Q_SIGNALS:
    void allowedChanged();

private:
    void setAllowed(bool allowed);

    bool m_allowed = false;
    QTimer m_grace;
};
