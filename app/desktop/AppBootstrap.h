#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class QJSEngine;
class QQmlEngine;

// Runs the App's start-up when the host's engine first creates the root item:
// error hooks, process-wide services, deep links, app lock, the local cloud
// back-end with its anonymous sign-in; then the root is marked shown and the
// follow-up work is started. Nothing on the way to the first frame touches
// the network: the root (splash) is drawn at once and listens for `rootReady`.
class AppBootstrap : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool started READ started CONSTANT)
    Q_PROPERTY(bool rootReady READ rootReady NOTIFY rootReadyChanged)
public:
    // No default argument: QML must use create(), which also hooks the engine's warnings.
    explicit AppBootstrap(QObject *parent);
    static AppBootstrap *create(QQmlEngine *engine, QJSEngine *);

    bool started() const { return true; }
    bool rootReady() const { return m_rootReady; }

    // The error hooks; installed once, before any service exists.
    static void installErrorHandlers();
    // The framework hook: errors raised while building, laying out or painting QML.
    static void handleToolkitError(const QString &error);
    // The error-view builder's classifier chain: the log tag of a failure the app
    // already explains (the view then shows an empty box), or nothing.
    static std::optional<QString> errorViewTag(const QString &error);
    // The uncaught-error hook: failures that escape asynchronous code.
    static void handleUncaughtError(const QString &error, const QString &stack);

Q_SIGNALS:
    void rootReadyChanged();

private:
    QCoro::Task<void> run();
    void initCloudBackend();

    bool m_rootReady = false;
};
