#include "desktop/AppBootstrap.h"

#include "desktop/AppProviderScope.h"
#include "desktop/MacosMenuService.h"
#include "desktop/StartupHooks.h"
#include "premium/CloudBackend.h"
#include "providers/ThemeProvider.h"
#include "services/deeplink/DeepLinkService.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/logging/ErrorReportService.h"
#include "services/network/NetworkStatusService.h"
#include "utils/BundledGoogleFonts.h"
#include "utils/ConnectHostError.h"
#include "utils/GoogleFontLoadError.h"
#include "utils/LocalhostConnectionError.h"
#include "utils/ServerUnreachableError.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

namespace
{

void step(const QString &name)
{
    debugPrint(QStringLiteral("🚀 Startup: ") + name);
}

enum class Hook { toolkit, uncaught, errorView };

// The first classifier that accepts an error decides its tag. Families whose
// subsystems are not built yet (audio session, cloud storage) join here and in
// ErrorReportService as they arrive.
std::optional<QString> classify(const QString &error, Hook hook)
{
    if (GoogleFontLoadError::matches(error)) return QStringLiteral("⚠️ [font] ");
    if (ServerUnreachableError::matches(error) || (hook == Hook::uncaught && LocalhostConnectionError::matches(error)))
        return QStringLiteral("⚠️ [net] ");
    if (ConnectHostError::matches(error)) return QStringLiteral("⚠️ [connect] ");
    if (ErrorReportService::isIgnorable(error)) return QStringLiteral("⚠️ [ignored] ");
    return std::nullopt;
}

} // namespace

AppBootstrap::AppBootstrap(QObject *parent) : QObject(parent) {}

AppBootstrap *AppBootstrap::create(QQmlEngine *engine, QJSEngine *)
{
    auto *bootstrap = new AppBootstrap(nullptr);
    if (engine) {
        QObject::connect(engine, &QQmlEngine::warnings, bootstrap, [](const QList<QQmlError> &warnings) {
            for (const auto &w : warnings)
                handleToolkitError(w.toString());
        });
        // The root's provider scope exists before start-up reaches the state holders.
        const int scopeType = qmlTypeId("Parvel.App", 1, 0, "AppProviderScope");
        if (scopeType >= 0) engine->singletonInstance<AppProviderScope *>(scopeType);
    }
    bootstrap->run();
    return bootstrap;
}

std::optional<QString> AppBootstrap::errorViewTag(const QString &error)
{
    return classify(error, Hook::errorView);
}

void AppBootstrap::installErrorHandlers()
{
    DebugLogBuffer::instance().install();
}

void AppBootstrap::handleToolkitError(const QString &error)
{
    if (auto tag = classify(error, Hook::toolkit)) {
        debugPrint(*tag + error);
        return;
    }
    ErrorReportService::instance().captureToolkitError(error, std::nullopt, /*silent=*/true);
}

void AppBootstrap::handleUncaughtError(const QString &error, const QString &stack)
{
    if (auto tag = classify(error, Hook::uncaught)) {
        debugPrint(*tag + error);
        return;
    }
    ErrorReportService::instance().capture(error, stack);
}

void AppBootstrap::initCloudBackend()
{
    CloudBackend &cloud = CloudBackend::instance();
    try {
        if (!cloud.hasApp()) cloud.initializeApp();
        CloudBackend::markReady();
        debugPrint(QStringLiteral("☁️ Cloud backend initialized successfully (local)"));
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        if (text.contains(QLatin1String("duplicate-app"))) {
            debugPrint(QStringLiteral("☁️ Cloud backend was already initialized, using existing instance"));
            CloudBackend::markReady();
        } else {
            debugPrint(QStringLiteral("☁️ Cloud backend initialization failed: ") + text);
            debugPrint(QStringLiteral("Feature requests will be unavailable"));
        }
    }
    if (!CloudBackend::ready()) return;
    try {
        if (auto uid = cloud.currentUserId()) {
            debugPrint(QStringLiteral("🔑 Existing user: ") + *uid);
        } else {
            debugPrint(QStringLiteral("🔑 Anonymous auth: ") + cloud.signInAnonymously());
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("⚠️ Anonymous auth failed (non-blocking): ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> AppBootstrap::run()
{
    QPointer<AppBootstrap> self(this);
    auto &hooks = StartupHooks::instance();

    installErrorHandlers();
    step(QStringLiteral("error handlers installed"));
    BundledGoogleFonts::disableRuntimeFetching();

    if (hooks.touchSecretStore) hooks.touchSecretStore();
    step(QStringLiteral("secret store"));
    // Started, not awaited: connectivity never delays the first frame.
    QTimer::singleShot(0, qApp, [] { NetworkStatusService::instance().initialize(); });
    step(QStringLiteral("network status started"));
    MacosMenuService::instance().initialize();
    step(QStringLiteral("application menu"));
    if (hooks.startDesktopRuntimeTasks) QTimer::singleShot(0, qApp, hooks.startDesktopRuntimeTasks);
    step(QStringLiteral("desktop runtime tasks started"));

    co_await DeepLinkService::instance().initialize();
    if (!self) co_return;
    step(QStringLiteral("deep links"));
    if (hooks.cacheDocumentsFolder) hooks.cacheDocumentsFolder();
    step(QStringLiteral("documents folder"));
    // The lock state is known before the root is shown.
    if (hooks.loadAppLock) co_await hooks.loadAppLock();
    if (!self) co_return;
    step(QStringLiteral("app lock loaded"));

    initCloudBackend();
    step(QStringLiteral("cloud backend ready=") +
         (CloudBackend::ready() ? QStringLiteral("true") : QStringLiteral("false")));

    // The root's state holders, created once.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        ThemeProvider::instance().setSystemDark(app->palette().color(QPalette::Window).lightness() < 128);
    }
    if (hooks.createStateHolders) hooks.createStateHolders();
    step(
        QStringLiteral("state holders: SettingsProvider, ChatProvider, FolderProvider, ThemeProvider, AppLockService"));

    m_rootReady = true;
    Q_EMIT rootReadyChanged();
    step(QStringLiteral("root shown"));

    if (hooks.startFollowUps) QTimer::singleShot(0, qApp, hooks.startFollowUps);
    step(QStringLiteral("follow-up tasks started"));
}
