// The launcher: shows the window's first frame (the splash's colour, then its
// gradient) before the host and the App are loaded, then loads the host library, which builds the
// App around the shown window. Only Qt is linked here, so the first frame
// waits for nothing of ours.
#include "HeapSettings.h"
#include "InstanceHandOff.h"
#include "LauncherContext.h"
#include "QuitSignals.h"
#include "ShellView.h"
#include "SplashBackdrop.h"
#include "XembedTray.h"
#include "utils/SplashPalette.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace
{

// Log lines from before the host installs its handler (which redacts and keeps
// every line) are held here, then passed on through it.
struct EarlyLine {
    QtMsgType type;
    QByteArray category, file, function;
    int line;
    QString text;
};
std::mutex g_earlyMutex;
std::vector<EarlyLine> g_early;
bool g_passOn = false;

void earlyHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        const std::lock_guard lock(g_earlyMutex);
        if (!g_passOn && type != QtFatalMsg) {
            g_early.push_back({type, context.category, context.file, context.function, context.line, message});
            return;
        }
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    std::fflush(stderr);
}

// Logs the held lines again, now through whatever handler is installed.
void replayEarlyMessages()
{
    std::vector<EarlyLine> held;
    {
        const std::lock_guard lock(g_earlyMutex);
        g_passOn = true;
        held.swap(g_early);
    }
    for (const EarlyLine &l : held) {
        const QMessageLogger logger(l.file.isEmpty() ? nullptr : l.file.constData(), l.line,
                                    l.function.isEmpty() ? nullptr : l.function.constData(),
                                    l.category.isEmpty() ? "default" : l.category.constData());
        switch (l.type) {
        case QtDebugMsg:
            logger.debug("%s", qPrintable(l.text));
            break;
        case QtInfoMsg:
            logger.info("%s", qPrintable(l.text));
            break;
        case QtWarningMsg:
            logger.warning("%s", qPrintable(l.text));
            break;
        default:
            logger.critical("%s", qPrintable(l.text));
            break;
        }
    }
}

// The host library beside bin/, in the build tree as in an installed layout.
// A library of ours in ../lib beside bin/. From the program's own path, since
// the widget module is looked for before the application exists.
QByteArray libraryPath(const char *name)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    QByteArray dir(self, length);
    dir.truncate(dir.lastIndexOf('/') + 1);
    return dir + "../lib/" + name;
}

// A widget application only for an XEmbed tray, whose icon and menu are
// widgets; every other desktop gets the status item over the session bus.
std::unique_ptr<QGuiApplication> makeApplication(int &argc, char **argv, bool xembedTray,
                                                 ParvelWidgetsTrayFn *widgetTray)
{
    *widgetTray = nullptr;
    if (xembedTray) {
        void *widgets = dlopen(libraryPath("libparvel-widgets.so").constData(), RTLD_NOW | RTLD_LOCAL);
        const auto make = widgets
                              ? reinterpret_cast<ParvelWidgetsApplicationFn>(dlsym(widgets, "parvelWidgetsApplication"))
                              : nullptr;
        const auto tray =
            widgets ? reinterpret_cast<ParvelWidgetsTrayFn>(dlsym(widgets, "parvelWidgetsTray")) : nullptr;
        if (make && tray) {
            *widgetTray = tray;
            return std::unique_ptr<QGuiApplication>(make(argc, argv));
        }
        qWarning("parvel: no tray icon, the widget module did not load: %s", dlerror());
    }
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    qInstallMessageHandler(earlyHandler);
#ifdef PARVEL_QML_RUNTIME_COMPILED
    qputenv("QML_DISABLE_DISK_CACHE", "1");
#endif
    // The scene graph sizes its texture atlas (small pictures and icons share
    // it) to the next power of two above the window: 8 MiB for a 1280 x 860
    // window, most of it never filled. Larger pictures get textures of their own.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH")) qputenv("QSG_ATLAS_WIDTH", "1024");
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) qputenv("QSG_ATLAS_HEIGHT", "512");
    HeapSettings::apply();
    ParvelWidgetsTrayFn widgetTray = nullptr;
    std::unique_ptr<QGuiApplication> app;
    {
        const XembedTray::Query trayQuery;
        app = makeApplication(argc, argv, trayQuery.managerRunning(), &widgetTray);
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Parvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Parvel"));
    // One instance per data folder: a later start (`parvel parvel://...` from
    // a link) hands its link to the running one and ends without a window.
    InstanceHandOff handOff(InstanceHandOff::placeForThisUser());
    switch (handOff.claimOrHandOver(InstanceHandOff::linksIn(app->arguments()))) {
    case InstanceHandOff::Outcome::handedOver:
        return 0;
    case InstanceHandOff::Outcome::failed:
        replayEarlyMessages();
        std::fprintf(stderr, "parvel: %s\n", qPrintable(handOff.failure()));
        return 1;
    case InstanceHandOff::Outcome::primary:
        break;
    }

    auto *view = new ShellView;
    view->prepareFrame();
    // A log-out's SIGTERM ends the loop as Quit does, so the quit steps run.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, view, [view] { view->quitAfterLastFrame(0); });
    const auto [top, bottom] = SplashPalette::gradientFor(QString());
    // The first frame is a clear in the gradient's middle colour: it needs no
    // shader. With a cold shader cache, building the gradient's shader takes
    // longer under software GL than the whole frame of an empty window; the
    // gradient follows in the next frame, drawn while the host loads.
    view->setColor(SplashBackdrop::middleColour(top, bottom));
    QPointer<SplashBackdrop> backdrop;
    const auto fit = [view, &backdrop] {
        if (backdrop) backdrop->setSize(view->size());
    };
    QObject::connect(view, &QWindow::widthChanged, view, fit);
    QObject::connect(view, &QWindow::heightChanged, view, fit);

    const bool reportFirst = qEnvironmentVariableIsSet("PARVEL_REPORT_FIRST_FRAME");
    QObject::connect(view, &QQuickWindow::frameSwapped, view, [sinceStart, reportFirst] {
        static bool first = true;
        if (first && reportFirst) {
            std::fprintf(stdout, "first frame after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
        }
        first = false;
    });
    if (qEnvironmentVariableIsSet("PARVEL_REPORT_FRAMES")) {
        // For the idle check and benchmark: every frame, so a screen that keeps drawing shows.
        QObject::connect(view, &QQuickWindow::frameSwapped, view, [sinceStart] {
            std::fprintf(stdout, "frame at %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
        });
    }

    LauncherContext context{argc, argv, sinceStart, view, &replayEarlyMessages, widgetTray, &handOff};
    void *session = nullptr;
    ParvelHostFinishFn finish = nullptr;
    const auto loadHost = [&] {
        void *library = dlopen(libraryPath("libparvel-host.so").constData(), RTLD_NOW | RTLD_GLOBAL);
        auto start = library ? reinterpret_cast<ParvelHostStartFn>(dlsym(library, "parvelHostStart")) : nullptr;
        finish = library ? reinterpret_cast<ParvelHostFinishFn>(dlsym(library, "parvelHostFinish")) : nullptr;
        if (!start || !finish) {
            replayEarlyMessages();
            qCritical("parvel: cannot load the host library: %s", dlerror());
            QCoreApplication::exit(1);
            return;
        }
        session = start(&context);
        // The App's root now covers the window; the first frames' stand-in goes.
        delete backdrop;
        view->setColor(ShellView::shellBackground());
    };
    // Once the first frame is on screen the gradient is added; once the frame
    // that draws it is synchronised, the host and the App load on this thread
    // while the render thread draws it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    bool loading = false;
    *connection = QObject::connect(view, &QQuickWindow::frameSwapped, view, [&, connection] {
        QObject::disconnect(*connection);
        // A second frame may have been queued before the disconnect.
        if (loading) return;
        loading = true;
        backdrop = new SplashBackdrop(top, bottom, view->contentItem());
        fit();
        auto synced = std::make_shared<QMetaObject::Connection>();
        // Emitted on the render thread while this thread waits in the sync;
        // queued, the load runs as soon as the sync has returned.
        *synced = QObject::connect(
            view, &QQuickWindow::afterSynchronizing, view,
            [&, synced] {
                if (!*synced) return;
                QObject::disconnect(*synced);
                *synced = {};
                loadHost();
            },
            Qt::QueuedConnection);
    });
    view->show();

    const int exitCode = app->exec();
    if (!session) {
        replayEarlyMessages();
        delete view;
        return exitCode;
    }
    return finish(session, exitCode);
}
