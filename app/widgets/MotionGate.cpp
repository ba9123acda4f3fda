#include "widgets/MotionGate.h"

#include <QGuiApplication>
#include <QQmlEngine>

MotionGate::MotionGate(QObject *parent) : QObject(parent)
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(kDefaultGraceMs);
    connect(&m_grace, &QTimer::timeout, this, [this] { setAllowed(false); });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &MotionGate::setApplicationState);
        setApplicationState(QGuiApplication::applicationState());
    }
}

MotionGate &MotionGate::instance()
{
    // Lives as long as the process, like the other QML singletons.
    static MotionGate *gate = new MotionGate;
    return *gate;
}

MotionGate *MotionGate::create(QQmlEngine *, QJSEngine *)
{
    MotionGate *gate = &instance();
    QQmlEngine::setObjectOwnership(gate, QQmlEngine::CppOwnership);
    return gate;
}

void MotionGate::setApplicationState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        m_grace.stop();
        setAllowed(true);
        return;
    }
    // Only motion that was allowed gets the grace; a hidden or suspended app stops at once.
    if (!m_allowed) return;
    if (state == Qt::ApplicationInactive) {
        if (!m_grace.isActive()) m_grace.start();
    } else {
        m_grace.stop();
        setAllowed(false);
    }
}

void MotionGate::setAllowed(bool allowed)
{
    if (m_allowed == allowed) return;
    m_allowed = allowed;
    Q_EMIT allowedChanged();
}
