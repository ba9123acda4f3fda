#include "AppDelegate.h"
#include "LogindDesktopBus.h"
#include "MainShellWindow.h"
#include "SystemTrayStatusItem.h"
#include "desktop/AppBootstrap.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>
#include <memory>

namespace
{

// For the host-process tests: the status item's tooltips on standard output,
// since an offscreen session has no panel to look at.
class ReportingStatusItem : public TrayStatusItem
{
public:
    explicit ReportingStatusItem(std::unique_ptr<TrayStatusItem> inner) : m_inner(std::move(inner)) {}
    void setToolTip(const QString &text) override
    {
        std::fprintf(stdout, "tray tooltip: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        m_inner->setToolTip(text);
    }
    void setLogo(const QImage &logo) override { m_inner->setLogo(logo); }
    void setMenu(const QList<TrayMenuEntry> &entries, OnAction onAction) override
    {
        m_inner->setMenu(entries, std::move(onAction));
    }
    bool isShown() const override { return m_inner->isShown(); }

private:
    std::unique_ptr<TrayStatusItem> m_inner;
};

void reportProbeAnswer(const char *channel, const MethodResult &result)
{
    const char *kind = result.kind == MethodResult::Kind::Success     ? "success"
                       : result.kind == MethodResult::Kind::NoHandler ? "no-handler"
                                                                      : "error";
    std::fprintf(stdout, "channel %s answered: %s\n", channel, kind);
    std::fflush(stdout);
}

// Diagnostics for the start-up test: sends the menu channel's one call to the
// App and the tray's first calls to the host, prints how they were answered,
// then quits.
void runChannelProbe(AppDelegate &delegate)
{
    QObject::connect(&delegate, &AppDelegate::channelsChanged, &delegate, [&delegate] {
        if (!delegate.allChannelsPresent()) return;
        static bool sent = false;
        if (sent) return;
        sent = true;
        delegate.menuChannel()->invokeMethod(QStringLiteral("openSettings"), {}, [](MethodResult result) {
            reportProbeAnswer("parvel/macos_menu", result);
            if (!result.isSuccess()) return QCoreApplication::exit(3);
            // The tray as the App makes it at start: the real status item and its menu.
            const MethodChannel tray(AppDelegate::trayChannelName, ChannelSide::App);
            tray.invokeMethod(QStringLiteral("ensureTray"), {}, [tray](MethodResult ensured) {
                if (!ensured.isSuccess()) {
                    reportProbeAnswer("parvel/desktop_tray", ensured);
                    return QCoreApplication::exit(3);
                }
                const QVariantMap status{{QStringLiteral("sharing"), true}, {QStringLiteral("connected"), true}};
                tray.invokeMethod(QStringLiteral("setStatus"), status, [](MethodResult updated) {
                    reportProbeAnswer("parvel/desktop_tray", updated);
                    QCoreApplication::exit(updated.isSuccess() ? 0 : 3);
                });
            });
        });
    });
}

// The visual item with this object name under `item`, or null.
QQuickItem *findVisualItem(QQuickItem *item, const QString &name)
{
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findVisualItem(child, name)) return found;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Every log line, Qt's own included, is redacted and kept from the first one on.
    AppBootstrap::installErrorHandlers();
#ifdef PARVEL_QML_RUNTIME_COMPILED
    qputenv("QML_DISABLE_DISK_CACHE", "1");
#endif
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Parvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Parvel"));
    // The version check, the review prompt and the logs read it.
    QCoreApplication::setApplicationVersion(QStringLiteral(PARVEL_APP_VERSION));

    AppDelegate delegate;
    if (qEnvironmentVariableIsSet("PARVEL_REPORT_TRAY"))
        delegate.setStatusItemFactory(
            [] { return std::make_unique<ReportingStatusItem>(std::make_unique<SystemTrayStatusItem>()); });
    else
        delegate.setStatusItemFactory([] { return std::make_unique<SystemTrayStatusItem>(); });
    delegate.setDesktopBus(std::make_unique<LogindDesktopBus>());
    delegate.setUrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
    // Declared before the window, so the App's state holders outlive the engine that shows them.
    std::unique_ptr<AppBootstrap> appRoot;
    MainShellWindow window(&delegate);
    delegate.setMainWindow(&window);
    // The module folder sits beside bin/, in the build tree as in an installed layout.
    window.engine()->addImportPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../qml")));
    // The App's start-up runs in its engine while the window loads the root.
    appRoot = std::make_unique<AppBootstrap>(*window.engine());
    appRoot->start();

    const bool probe = qEnvironmentVariableIsSet("PARVEL_CHANNEL_PROBE");
    if (probe) {
        runChannelProbe(delegate);
    }

    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&sinceStart] {
        static bool first = true;
        if (first && qEnvironmentVariableIsSet("PARVEL_REPORT_FIRST_FRAME")) {
            std::fprintf(stdout, "first frame after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
        }
        first = false;
    });
    if (qEnvironmentVariableIsSet("PARVEL_REPORT_FIRST_FRAME")) {
        // For the start-up benchmark: the first frame that shows the home screen,
        // and the first that shows its conversation list with rows.
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&sinceStart, &window] {
            static bool homeShown = false;
            static bool listPainted = false;
            if (listPainted || !window.contentItem()) return;
            const QQuickItem *list = findVisualItem(window.contentItem(), QStringLiteral("homeConversationList"));
            if (!list || !list->parentItem() || !list->parentItem()->isVisible()) return;
            const long long ms = static_cast<long long>(sinceStart.elapsed());
            if (!homeShown) {
                homeShown = true;
                std::fprintf(stdout, "home shown after %lld ms\n", ms);
            }
            const int rows = list->property("count").toInt();
            if (list->isVisible() && rows > 0) {
                listPainted = true;
                std::fprintf(stdout, "home list painted after %lld ms (%d rows)\n", ms, rows);
            }
            std::fflush(stdout);
        });
    }

    if (qEnvironmentVariableIsSet("PARVEL_REPORT_FRAMES")) {
        // For the idle check and benchmark: every frame, so a screen that keeps drawing shows.
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&sinceStart] {
            std::fprintf(stdout, "frame at %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
        });
    }

    const bool reportTimes = qEnvironmentVariableIsSet("PARVEL_REPORT_FIRST_FRAME");
    const qint64 beforeRoot = sinceStart.elapsed();
    window.awakeFromNib();
    if (reportTimes) {
        // Where the time before the first frame goes: process and Qt set-up, then the App's root.
        std::fprintf(stdout, "app object after %lld ms; root created after %lld ms\n",
                     static_cast<long long>(beforeRoot), static_cast<long long>(sinceStart.elapsed()));
        std::fflush(stdout);
    }
    window.show();
    app.setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();

    // For the start-time harness: leave after a while on our own.
    if (const int quitAfter = qEnvironmentVariableIntValue("PARVEL_QUIT_AFTER_MS"); quitAfter > 0) {
        QTimer::singleShot(quitAfter, &app, [] { QCoreApplication::exit(0); });
    }
    if (probe) {
        // A probe that gets no answer must not hang the test run.
        QTimer::singleShot(15000, &app, [] { QCoreApplication::exit(4); });
    }
    const int exitCode = app.exec();
    // However the loop ended, the App's quit step runs: the settings reach the disk.
    appRoot->shutDown();
    return exitCode;
}
