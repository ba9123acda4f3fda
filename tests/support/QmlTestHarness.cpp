/*
 * Creates QML types by name in one engine and gathers the warnings they cause. Two paths feed the
 * same list: the engine's warnings signal and a process-wide message handler, which passes each
 * message on to the handler it replaced. Created objects belong to the harness, and items among
 * them share one window that is made on first need. Callers usually create, settle so that
 * bindings and timers run, then read the warnings.
 */
#include "support/QmlTestHarness.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace
{

// Guards g_sink, since a Qt message handler can be called from whichever thread prints.
QMutex g_mutex;
// Points into the living harness and is null when there is none. There is one sink and one saved
// handler, so only one harness may live at a time.
QStringList *g_sink = nullptr;
QtMessageHandler g_previous = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The lock ends with this block, before the message is forwarded: the mutex is not
        // recursive, so a previous handler that printed through Qt would otherwise deadlock here.
        QMutexLocker lock(&g_mutex);
        if (g_sink && type != QtDebugMsg && type != QtInfoMsg) {
            g_sink->append(message);
        }
    }
    if (g_previous) {
        g_previous(type, context, message);
    }
}

} // namespace

struct QmlTestHarness::Private {
    QQmlEngine engine;
    QStringList warnings;
    std::vector<std::unique_ptr<QObject>> objects;
    std::unique_ptr<QQuickWindow> window;
};

QmlTestHarness::QmlTestHarness() : d(std::make_unique<Private>())
{
    d->engine.addImportPath(TestPaths::qmlImportDir());
    QObject::connect(&d->engine, &QQmlEngine::warnings, &d->engine, [this](const QList<QQmlError> &errors) {
        for (const auto &e : errors)
            d->warnings.append(e.toString());
    });
    QMutexLocker lock(&g_mutex);
    g_sink = &d->warnings;
    g_previous = qInstallMessageHandler(captureMessage);
}

QmlTestHarness::~QmlTestHarness()
{
    // Objects go before the window that shows them, and both go while the handler is still
    // installed, so warnings printed during their teardown are still recorded.
    d->objects.clear();
    d->window.reset();
    QMutexLocker lock(&g_mutex);
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_sink = nullptr;
}

QQmlEngine &QmlTestHarness::engine()
{
    return d->engine;
}

QObject *QmlTestHarness::create(const QString &typeName, const QVariantMap &initialProperties, const QString &module)
{
    QQmlComponent component(&d->engine);
    // For the type Foo in Parvel.App the source is "import Parvel.App" followed by "Foo {}". The
    // URL names no real file; it is the base URL, and errors in this source are reported as
    // FooHost.qml.
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(module, typeName).toUtf8(),
                      QUrl(QStringLiteral("file:///parvel-test/%1Host.qml").arg(typeName)));
    // A component that failed to compile cannot be created; report its errors.
    QObject *object = component.isError() ? nullptr : component.createWithInitialProperties(initialProperties);
    if (!object) {
        for (const auto &e : component.errors())
            d->warnings.append(e.toString());
        return nullptr;
    }
    // Items get a real window so layout, text and effects run as they do in the app.
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        if (!d->window) {
            d->window = std::make_unique<QQuickWindow>();
            d->window->resize(1280, 860);
        }
        // This sets the visual parent only. Ownership stays with the objects list, so the pointer
        // returned to the caller is valid until the harness is destroyed.
        item->setParentItem(d->window->contentItem());
        item->setSize(d->window->size());
    }
    d->objects.emplace_back(object);
    return object;
}

void QmlTestHarness::settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Keeps processing for the whole time even when the queue is empty, so timers due within it
    // can fire. With 0 the loop body does not run.
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

const QStringList &QmlTestHarness::warnings() const
{
    return d->warnings;
}

void QmlTestHarness::clearWarnings()
{
    d->warnings.clear();
}

QList<QmlTestHarness::QmlFile> QmlTestHarness::moduleFiles()
{
    QList<QmlFile> files;
    const QString root = TestPaths::appSourceDir();
    QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // app/widgets/style/Button.qml becomes type Button with path widgets/style/Button.qml, and
        // the check below gives it the module QtQuick.Controls.
        QmlFile file{QFileInfo(path).completeBaseName(), QDir(root).relativeFilePath(path)};
        if (file.relativePath.startsWith(QLatin1String("widgets/style/")))
            file.module = QStringLiteral("QtQuick.Controls");
        files.append(file);
    }
    // The directory iterator promises no order; sorting keeps the list the same from run to run.
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.relativePath < b.relativePath; });
    return files;
}
