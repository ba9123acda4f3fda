// The host library's entry points: everything the host runs besides the
// window's first frame, which the launcher (main.cpp) draws before this
// library and the App are loaded.
#include "AppDelegate.h"
#include "DeepLinkHostChannel.h"
#include "InstanceHandOff.h"
#include "LauncherContext.h"
#include "LogindDesktopBus.h"
#include "MainShellWindow.h"
#include "SchemeHandlerEntry.h"
#include "ShellView.h"
#include "ShownItemsReport.h"
#include "StatusNotifierTrayItem.h"
#include "desktop/AppBootstrap.h"
#include "widgets/ControlsStyle.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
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
    void setShownChanged(std::function<void()> onChange) override { m_inner->setShownChanged(std::move(onChange)); }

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

// For the start-up benchmark: the first frame that shows the home screen, and
// the first that shows its conversation list with rows.
void reportHomeFrames(ShellView &view, QElapsedTimer sinceStart)
{
    auto homeShown = std::make_shared<bool>(false);
    auto listPainted = std::make_shared<bool>(false);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [sinceStart, &view, homeShown, listPainted] {
        if (*listPainted || !view.contentItem()) return;
        const QQuickItem *list = findVisualItem(view.contentItem(), QStringLiteral("homeConversationList"));
        if (!list || !list->parentItem() || !list->parentItem()->isVisible()) return;
        const long long ms = static_cast<long long>(sinceStart.elapsed());
        if (!*homeShown) {
            *homeShown = true;
            std::fprintf(stdout, "home shown after %lld ms\n", ms);
        }
        const int rows = list->property("count").toInt();
        if (list->isVisible() && rows > 0) {
            *listPainted = true;
            std::fprintf(stdout, "home list painted after %lld ms (%d rows)\n", ms, rows);
        }
        std::fflush(stdout);
    });
}

// Everything the host owns. Members are destroyed in reverse order: the
// window (and the QML engine in it) before the App's state holders it shows,
// the delegate last.
struct HostSession {
    AppDelegate delegate;
    std::unique_ptr<DeepLinkHostChannel> deepLinks;
    std::unique_ptr<AppBootstrap> appRoot;
    std::unique_ptr<ShellView> view;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<MainShellWindow> window;
};

} // namespace

extern "C" Q_DECL_EXPORT void *parvelHostStart(LauncherContext *context)
{
    // Every log line, Qt's own included, is redacted and kept, from the
    // launcher's first one on.
    AppBootstrap::installErrorHandlers();
    if (context->replayEarlyMessages) context->replayEarlyMessages();
    const QElapsedTimer sinceStart = context->sinceStart;
    // The version check, the review prompt and the logs read it.
    QCoreApplication::setApplicationVersion(QStringLiteral(PARVEL_APP_VERSION));

    auto session = std::make_unique<HostSession>();
    session->view.reset(context->view);
    ShellView &view = *session->view;
    AppDelegate &delegate = session->delegate;
    // The XEmbed tray's icon if the launcher made a widget application for it,
    // else the item on the session bus.
    const auto makeWidgetTray = context->makeWidgetTray;
    const auto makeTray = [makeWidgetTray]() -> std::unique_ptr<TrayStatusItem> {
        if (makeWidgetTray) return std::unique_ptr<TrayStatusItem>(makeWidgetTray());
        return std::make_unique<StatusNotifierTrayItem>();
    };
    if (qEnvironmentVariableIsSet("PARVEL_REPORT_TRAY"))
        delegate.setStatusItemFactory([makeTray] { return std::make_unique<ReportingStatusItem>(makeTray()); });
    else
        delegate.setStatusItemFactory(makeTray);
    delegate.setDesktopBus(std::make_unique<LogindDesktopBus>());
    delegate.setUrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
    ControlsStyle::use();
    session->engine = std::make_unique<QQmlEngine>();
    QQmlEngine &engine = *session->engine;
    session->window = std::make_unique<MainShellWindow>(view, engine, &delegate);
    MainShellWindow *window = session->window.get();
    delegate.setMainWindow(window);
    // The module folder sits beside bin/, in the build tree as in an installed layout.
    engine.addImportPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../qml")));
    // Links: the one this process was started with is the App's launch action;
    // later starts hand theirs over, and the window comes to the front.
    session->deepLinks = std::make_unique<DeepLinkHostChannel>(InstanceHandOff::linksIn(QCoreApplication::arguments()));
    if (InstanceHandOff *handOff = context->handOff) {
        DeepLinkHostChannel *links = session->deepLinks.get();
        QObject::connect(handOff, &InstanceHandOff::linkReceived, links, &DeepLinkHostChannel::deliver);
        QObject::connect(handOff, &InstanceHandOff::showRequested, &delegate, &AppDelegate::showMainWindow);
        handOff->startDelivering();
    }
    // The App's start-up runs in its engine while the window loads the root.
    session->appRoot = std::make_unique<AppBootstrap>(engine);
    session->appRoot->start();

    const bool probe = qEnvironmentVariableIsSet("PARVEL_CHANNEL_PROBE");
    if (probe) runChannelProbe(delegate);
    const bool reportTimes = qEnvironmentVariableIsSet("PARVEL_REPORT_FIRST_FRAME");
    if (reportTimes) reportHomeFrames(view, sinceStart);
    if (qEnvironmentVariableIsSet("PARVEL_REPORT_SHOWN")) new ShownItemsReport(view);

    const qint64 beforeRoot = sinceStart.elapsed();
    window->awakeFromNib();
    if (reportTimes) {
        // Where the time goes: the launcher's first frame and the host's load,
        // then the App's root.
        std::fprintf(stdout, "app object after %lld ms; root created after %lld ms\n",
                     static_cast<long long>(beforeRoot), static_cast<long long>(sinceStart.elapsed()));
        std::fflush(stdout);
    }
    auto *app = qApp;
    app->setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    delegate.applicationDidFinishLaunching();
    // Links opened elsewhere (a browser, xdg-open) start `parvel <link>`, which
    // hands them to this instance.
    if (const std::optional<QString> failed = SchemeHandlerEntry::forThisUser().install())
        qWarning().noquote() << QStringLiteral("parvel: links will not reach the app: ") + *failed;

    // For the start-time harness: leave after a while on our own.
    if (const int quitAfter = qEnvironmentVariableIntValue("PARVEL_QUIT_AFTER_MS"); quitAfter > 0) {
        QTimer::singleShot(quitAfter, app, [] { QCoreApplication::exit(0); });
    }
    if (probe) {
        // A probe that gets no answer must not hang the test run.
        QTimer::singleShot(15000, app, [] { QCoreApplication::exit(4); });
    }
    return session.release();
}

extern "C" Q_DECL_EXPORT int parvelHostFinish(void *opaque, int exitCode)
{
    std::unique_ptr<HostSession> session(static_cast<HostSession *>(opaque));
    // However the loop ended, the App's quit step runs: the settings reach the disk.
    if (session->appRoot) session->appRoot->shutDown();
    return exitCode;
}
