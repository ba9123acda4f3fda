/*
 * Drives the app's home from first frame to quit: start() begins a periodic sync and an awaited
 * settings load, and settingsArrived() then attaches home sync, applies the theme and refreshes
 * the news. The end of the splash and the arrival of the settings may come in either order; both
 * call decideWelcomeWizard(), which acts once both have happened. Application state changes, the
 * quit signal and the session's end are turned into life-cycle steps that pull, pause, save or
 * stop. m_settingsLoaded gates the steps that touch the settings, so settings not read yet are
 * neither resumed nor written.
 */
#include "desktop/AppInitializer.h"

#include "desktop/AppBootstrap.h"
#include "desktop/HomeSyncWiring.h"
#include "desktop/homehost/DesktopHostService.h"
#include "providers/ThemeProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/integrations/NewsWidgetService.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/network/NetworkStatusService.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/widgets/LiveActivityService.h"
#include "utils/DetachedTask.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <exception>

#include <qcoro/qcorotask.h>

// The awaited steps are static and take QPointers by value, because the initializer or a holder
// may be destroyed while a step is suspended; a plain `this` would then dangle.
struct AppInitializer::Steps {
    static QCoro::Task<void> loadSettings(QPointer<AppInitializer> self, QPointer<SettingsProvider> settings)
    {
        try {
            co_await settings->loadSettings();
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("❌ [startup] settings load failed: ") + QString::fromUtf8(e.what()));
        }
        // The load may have outlived either object. A load that threw still gets here, so start-up
        // goes on with whatever the settings hold.
        if (!self || !settings) co_return;
        self->settingsArrived(settings->settings().selectedThemeId);
    }

    // Going to the background (hidden to the tray, minimised, the session
    // ending): what is only in memory is written now, the text of replies
    // still streaming and the settings' pending save.
    static QCoro::Task<void> saveForBackground(QPointer<ChatProvider> chat, QPointer<SettingsProvider> settings)
    {
        if (chat) co_await chat->onAppPaused();
        // Tested only after the chat's write has finished, since the settings owner may have gone
        // during that wait.
        if (settings) co_await settings->flushPendingSave();
    }

    static QCoro::Task<void> resumeSettings(QPointer<SettingsProvider> settings)
    {
        try {
            co_await settings->recoverSecretsIfNeeded();
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Key recovery failed: ") + QString::fromUtf8(e.what()));
        }
        // Runs whether or not the recovery worked.
        if (settings) co_await settings->onAppResumed();
    }
};

AppInitializer::AppInitializer(AppBootstrap &root, QObject *parent) : QObject(parent), m_root(root)
{
    m_syncTimer.setInterval(kSyncIntervalMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &AppInitializer::performSyncDown);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState s) { didChangeAppLifecycleState(lifecycleFromQt(s)); });
        connect(app, &QCoreApplication::aboutToQuit, this,
                [this] { didChangeAppLifecycleState(AppLifecycleState::detached); });
        // The desktop session is ending (log-out, shut-down): it may end the
        // process before the quit steps run.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { saveForBackground(); });
    }
}

AppInitializer::~AppInitializer()
{
    m_syncTimer.stop();
    // Home sync is attached only in settingsArrived(), right after this flag is set, so without
    // the flag there is nothing to detach.
    if (m_settingsLoaded) HomeSyncWiring::detach();
}

void AppInitializer::start()
{
    if (m_started) return;
    m_started = true;
    performSyncDown();
    startSyncTimer();
    debugPrint(QStringLiteral("🚀 Startup: home-sync timer started (every 300 s)"));
    DetachedTask::start(Steps::loadSettings(this, m_root.settingsProvider()), "the settings load at start");
}

void AppInitializer::settingsArrived(const QString &themeId)
{
    debugPrint(QStringLiteral("🚀 Startup: settings loaded"));
    m_settingsLoaded = true;
    // Set before the signals below, because welcomeWizardDue() is computed from it: loaded, first
    // run and undecided already reads true when the shell asks.
    m_firstRun = !m_root.settingsProvider()->settings().hasCompletedOnboarding;
    Q_EMIT settingsLoadedChanged();
    if (m_firstRun) Q_EMIT welcomeWizardDueChanged();
    decideWelcomeWizard();
    HomeSyncWiring::attach(m_root);
    debugPrint(QStringLiteral("🚀 Startup: home sync attached"));
    ThemeProvider &theme = ThemeProvider::instance();
    theme.load(themeId.isEmpty() ? QStringLiteral("default") : themeId);
    debugPrint(QStringLiteral("🚀 Startup: theme loaded (%1)").arg(theme.selectedThemeId()));
    NewsWidgetService::instance().refreshIfPossible();
}

void AppInitializer::startSyncTimer()
{
    m_syncTimer.stop();
    m_syncTimer.start();
}

bool AppInitializer::isGenerationInFlight() const
{
    // Asking for the holders first matters: chatProvider() creates the chat on first read, and a
    // mere question must not do that.
    return m_root.hasStateHolders() && m_root.chatProvider()->openChat().isGeneratingReply();
}

void AppInitializer::performSyncDown()
{
    // A skipped pass is neither counted nor queued; the next timer tick or return to the
    // foreground tries again.
    if (isGenerationInFlight()) return;
    ++m_syncDownCount;
    // Before the settings load nothing is attached and the pass does nothing;
    // a pass that changed something reloads folders, chats and the open chat.
    HomeSyncWiring::syncDown(m_root);
}

void AppInitializer::onSplashFinished()
{
    if (!m_showSplash) return;
    m_showSplash = false;
    Q_EMIT showSplashChanged();
    debugPrint(QStringLiteral("🚀 Startup: splash finished, adaptive root shown"));
    decideWelcomeWizard();
}

void AppInitializer::decideWelcomeWizard()
{
    // Whichever of the two events comes first returns here, and the second one decides. Later
    // calls stop at m_welcomeDecided.
    if (m_welcomeDecided || m_showSplash || !m_settingsLoaded) return;
    m_welcomeDecided = true;
    SettingsProvider *settings = m_root.settingsProvider();
    if (settings->settings().hasCompletedOnboarding) {
        // Onboarding was completed between the settings' arrival and the splash's end. Deciding
        // has just turned welcomeWizardDue from true to false, so its readers must be told. When
        // the wizard is shown instead, the value stays true and needs no signal.
        if (m_firstRun) Q_EMIT welcomeWizardDueChanged();
        return;
    }
    debugPrint(QStringLiteral("🚀 Startup: first run, welcome wizard shown"));
    m_showWelcomeWizard = true;
    Q_EMIT showWelcomeWizardChanged();
}

void AppInitializer::welcomeWizardClosed()
{
    if (!m_showWelcomeWizard) return;
    m_showWelcomeWizard = false;
    Q_EMIT showWelcomeWizardChanged();
    // With the wizard closed and the decision made, both halves of welcomeWizardDue() are false,
    // which lets the shell be built.
    Q_EMIT welcomeWizardDueChanged();
}

void AppInitializer::saveForBackground()
{
    // Also keeps chatProvider() from creating a chat just to save it.
    if (!m_settingsLoaded || !m_root.hasStateHolders()) return;
    DetachedTask::start(Steps::saveForBackground(m_root.chatProvider(), m_root.settingsProvider()),
                        "the save for the background");
}

void AppInitializer::windowHidden()
{
    didChangeAppLifecycleState(AppLifecycleState::hidden);
}

void AppInitializer::didChangeAppLifecycleState(AppLifecycleState state)
{
    // Inactive does not count as background. Hidden, inactive, resumed still reports true on the
    // return, while inactive, resumed reports false; only a resume clears the flag.
    if (state == AppLifecycleState::hidden || state == AppLifecycleState::paused) m_wasBackgrounded = true;
    // The window's first activation arrives before the settings are loaded; an
    // owner that has not read its settings yet is neither resumed nor paused.
    SettingsProvider *settings = m_settingsLoaded ? m_root.settingsProvider() : nullptr;
    switch (state) {
    case AppLifecycleState::resumed:
        performSyncDown();
        // Restarts the full 300 s from this pull, so a tick that was nearly due does not repeat it
        // at once.
        startSyncTimer();
        NetworkStatusService::instance().refresh();
        if (settings) DetachedTask::start(Steps::resumeSettings(settings), "the return to the foreground");
        // The news briefing catches up when it is three hours old (never without a news prompt).
        if (settings) NewsWidgetService::instance().refreshIfPossible();
        // A return from the background reconnects the home host with force.
        if (DesktopHostService::instance().isLoaded()) DesktopHostService::instance().onAppResumed(m_wasBackgrounded);
        m_wasBackgrounded = false;
        break;
    case AppLifecycleState::detached:
        DesktopRuntimeManager::instance().stop();
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::inactive:
        m_syncTimer.stop();
        if (settings) settings->onAppPaused();
        LiveActivityService::instance().reassertIfNeeded();
        if (state == AppLifecycleState::paused) saveForBackground();
        break;
    // Unlike paused and inactive, this leaves the sync timer and the settings owner as they are
    // and only writes what is unsaved.
    case AppLifecycleState::hidden:
        saveForBackground();
        break;
    }
}
