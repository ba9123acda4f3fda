#include "desktop/AppInitializer.h"

#include "desktop/StartupHooks.h"
#include "providers/ThemeProvider.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/network/NetworkStatusService.h"

#include <QGuiApplication>
#include <QPointer>

AppInitializer::AppInitializer(QObject *parent) : QObject(parent)
{
    m_syncTimer.setInterval(kSyncIntervalMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &AppInitializer::performSyncDown);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) { didChangeAppLifecycleState(lifecycleFromQt(s)); });
        connect(app, &QCoreApplication::aboutToQuit, this,
                [this] { didChangeAppLifecycleState(AppLifecycleState::detached); });
    }
}

AppInitializer::~AppInitializer()
{
    m_syncTimer.stop();
}

void AppInitializer::start()
{
    if (m_started) return;
    m_started = true;
    performSyncDown();
    startSyncTimer();
    debugPrint(QStringLiteral("🚀 Startup: home-sync timer started (every 300 s)"));
    auto &hooks = StartupHooks::instance();
    QPointer<AppInitializer> self(this);
    auto afterSettings = [self](const QString &themeId) {
        if (!self) return;
        debugPrint(QStringLiteral("🚀 Startup: settings loaded"));
        self->m_settingsLoaded = true;
        Q_EMIT self->settingsLoadedChanged();
        if (StartupHooks::instance().attachHomeSync) StartupHooks::instance().attachHomeSync();
        debugPrint(QStringLiteral("🚀 Startup: home sync attached"));
        ThemeProvider::instance().load(themeId.isEmpty() ? QStringLiteral("default") : themeId);
        debugPrint(QStringLiteral("🚀 Startup: theme loaded (%1)").arg(ThemeProvider::instance().selectedThemeId()));
    };
    if (hooks.loadSettings) {
        hooks.loadSettings(afterSettings);
    } else {
        afterSettings(QStringLiteral("default"));
    }
}

void AppInitializer::startSyncTimer()
{
    m_syncTimer.stop();
    m_syncTimer.start();
}

void AppInitializer::performSyncDown()
{
    auto &hooks = StartupHooks::instance();
    if (hooks.isGenerationInFlight && hooks.isGenerationInFlight()) return;
    ++m_syncDownCount;
    if (!hooks.syncDown) return;
    QPointer<AppInitializer> self(this);
    hooks.syncDown([self](bool changed) {
        if (changed && self && StartupHooks::instance().reloadAfterSync) StartupHooks::instance().reloadAfterSync();
    });
}

void AppInitializer::onSplashFinished()
{
    if (!m_showSplash) return;
    m_showSplash = false;
    Q_EMIT showSplashChanged();
    debugPrint(QStringLiteral("🚀 Startup: splash finished, adaptive root shown"));
}

void AppInitializer::didChangeAppLifecycleState(AppLifecycleState state)
{
    auto &hooks = StartupHooks::instance();
    switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        m_wasBackgrounded = true;
        break;
    default:
        break;
    }
    switch (state) {
    case AppLifecycleState::resumed: {
        performSyncDown();
        startSyncTimer();
        NetworkStatusService::instance().refresh();
        if (hooks.onResumed) hooks.onResumed();
        const bool force = m_wasBackgrounded;
        m_wasBackgrounded = false;
        if (hooks.desktopHostResumed) hooks.desktopHostResumed(force);
        break;
    }
    case AppLifecycleState::detached:
        if (hooks.onDetached) hooks.onDetached();
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::inactive:
        m_syncTimer.stop();
        if (hooks.onPaused) hooks.onPaused();
        break;
    case AppLifecycleState::hidden:
        break;
    }
}
