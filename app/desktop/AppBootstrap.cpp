#include "desktop/AppBootstrap.h"
#include "screens/arena/ArenaSetupModel.h"

#include "applock/AppLockService.h"
#include "desktop/AppInitializer.h"
#include "desktop/CloudFileNetwork.h"
#include "desktop/ControlsThemeFollower.h"
#include "desktop/DesktopTrayService.h"
#include "desktop/MacosMenuService.h"
#include "desktop/homehost/DesktopHostService.h"
#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "models/AppThemeData.h"
#include "models/ThemeModeName.h"
#include "providers/ChatSyncGate.h"
#include "providers/FolderProvider.h"
#include "providers/ThemeProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/InterruptedTurns.h"
#include "providers/settings/SettingsProvider.h"
#include "providers/transcription/TranscriptionLauncher.h"
#include "screens/ScreenServices.h"
#include "screens/community/CommunityScreenSupport.h"
#include "services/analytics/AnalyticsService.h"
#include "services/analytics/PersonaAnalyticsService.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/RemoteCloudBackend.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/deeplink/DeepLinkService.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/discovery/LmStudioDiscoveryService.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/homesync/HomeSyncService.h"
#include "services/icloud/ICloudSyncService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/logging/ErrorReportService.h"
#include "services/logging/StartupErrorTag.h"
#include "services/memory/MemoryService.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/network/NetworkStatusService.h"
#include "services/notifications/AppNotificationService.h"
#include "services/notifications/OpsAlertService.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/runtime/RestingHeapTrim.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/support/SupportTicketFlow.h"
#include "utils/AudioSessionBusyError.h"
#include "utils/BundledGoogleFonts.h"
#include "utils/DetachedTask.h"
#include "utils/NextSignal.h"
#include "widgets/CaretBlink.h"
#include "widgets/GlassEffects.h"
#include "widgets/GlassToast.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <exception>
#include <vector>

#include <qcoro/qcorotask.h>

namespace
{

// The roots attached to an engine by an entry point or on first read.
std::vector<QPointer<AppBootstrap>> &attachedRoots()
{
    static std::vector<QPointer<AppBootstrap>> roots;
    return roots;
}

void logStartupStep(const QString &name)
{
    debugPrint(QStringLiteral("🚀 Startup: ") + name);
}

// Started, not awaited: a cloud host slow to answer never holds up the first
// screen (the embedded store signs in before this returns).
QCoro::Task<void> signInAnonymouslyAtStart(CloudBackend &cloud)
{
    try {
        const QString uid = co_await cloud.signInAnonymouslyAsync();
        debugPrint(QStringLiteral("🔑 Anonymous auth: ") + uid);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("⚠️ Anonymous auth failed (non-blocking): ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

// The coroutines of the root; kept here so the header stays free of QCoro.
struct AppBootstrap::Steps {
    // An awaited step that fails unexpectedly is logged and start-up goes on:
    // a failure there must not leave the app on its splash for good.
    static QCoro::Task<void> awaitStep(QCoro::Task<void> step, QString name)
    {
        try {
            co_await std::move(step);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("⚠️ Startup: ") + name + QStringLiteral(" failed: ") +
                       QString::fromUtf8(e.what()));
        }
    }

    static QCoro::Task<void> markInterruptedTurns()
    {
        DatabaseService database;
        co_await InterruptedTurns::markAtStart(database);
    }

    // Transcriptions the last run left unfinished run again into their chats.
    static QCoro::Task<void> resumeTranscriptions(QPointer<ChatProvider> chat)
    {
        try {
            const int resumed = co_await TranscriptionLauncher::resumeInterruptedJobs(chat);
            if (resumed > 0) logStartupStep(QStringLiteral("transcriptions resumed: ") + QString::number(resumed));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("⚠️ Startup: transcriptions failed: ") + QString::fromUtf8(e.what()));
        }
    }

    static QCoro::Task<void> startDesktopTasks()
    {
        co_await awaitStep(DesktopRuntimeManager::instance().reapStaleSidecar(), QStringLiteral("runtime clean-up"));
        co_await awaitStep(DesktopTrayService::instance().initialize(), QStringLiteral("tray"));
        // Sharing comes back on here when it was on at the last exit.
        co_await awaitStep(DesktopHostService::instance().ensureLoaded(), QStringLiteral("home host"));
    }

    static QCoro::Task<void> run(QPointer<AppBootstrap> root)
    {
        installErrorHandlers();
        logStartupStep(QStringLiteral("error handlers installed"));
        BundledGoogleFonts::disableRuntimeFetching();

        root->followSecretStore();
        logStartupStep(QStringLiteral("secret store"));
        // Started, not awaited: connectivity never delays the first frame.
        QTimer::singleShot(0, root.data(), [] { NetworkStatusService::instance().initialize(); });
        logStartupStep(QStringLiteral("network status started"));
        MacosMenuService::instance().initialize();
        logStartupStep(QStringLiteral("application menu"));
        // Not awaited: the runtime's clean-up, the tray, then the home host's
        // saved state.
        startDesktopTasks();
        logStartupStep(QStringLiteral("desktop runtime tasks started"));

        co_await awaitStep(DeepLinkService::instance().initialize(), QStringLiteral("deep links"));
        if (!root) co_return;
        logStartupStep(QStringLiteral("deep links"));
        // The image picker remembers the documents folder here once it exists:
        // every stored picture (avatars, card images, sprites) resolves against it.
        ImagePickerHelper::cacheDocsDir();
        logStartupStep(QStringLiteral("documents folder"));
        // The lock state is known before the root is shown.
        co_await awaitStep(AppLockService::instance().load(), QStringLiteral("app lock"));
        if (!root) co_return;
        logStartupStep(QStringLiteral("app lock loaded"));

        root->initCloudBackend();
        logStartupStep(QStringLiteral("cloud backend ready=") +
                       (CloudBackend::ready() ? QStringLiteral("true") : QStringLiteral("false")));
        if (CloudBackend::ready()) followAccountForOpsAlerts();

        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            ThemeProvider::instance().setSystemDark(app->palette().color(QPalette::Window).lightness() < 128);
        // Before any chat is read: turns the last run left without a reply show as such.
        co_await awaitStep(markInterruptedTurns(), QStringLiteral("interrupted replies"));
        if (!root) co_return;
        root->installMemory();
        root->createStateHolders();
        logStartupStep(QStringLiteral(
            "state holders: SettingsProvider, ChatProvider, FolderProvider, ThemeProvider, AppLockService"));

        root->followThemeFont();
        root->followThemeOnControls();
        root->markRootShown();
        logStartupStep(QStringLiteral("root shown"));

        // Started after the root is shown; each load logs its own failures. The
        // notification, memory and statistics services join here as they arrive.
        QTimer::singleShot(0, root.data(), [] {
            AnalyticsService::instance().load();
            CloudApiService::instance().load();
            PersonaAnalyticsService::instance().load();
            startMemory();
        });
        bootstrapNotifications();
        resumeTranscriptions(root->chatProvider());
        logStartupStep(QStringLiteral("follow-up tasks started"));
    }

    // One sync now, then one on every change of the signed-in account id.
    static void followAccountForOpsAlerts()
    {
        OpsAlertService::instance().syncForCurrentUser();
        CloudBackend &cloud = CloudBackend::instance();
        auto lastId = std::make_shared<QString>(cloud.currentUserId().value_or(QString()));
        QObject::connect(&cloud, &CloudBackend::authStateChanged, &OpsAlertService::instance(),
                         [lastId](const QString &userId) {
                             if (userId == *lastId) return;
                             *lastId = userId;
                             OpsAlertService::instance().syncForCurrentUser();
                         });
    }

    // The store first, then the persona switches, whose one-time move writes into it.
    // A store that cannot open its file logs that and stays off; chats go on without memory.
    static QCoro::Task<void> startMemory()
    {
        co_await awaitStep(MemoryService::instance().load(), QStringLiteral("memory"));
        co_await awaitStep(PersonaMemoryService::instance().load(), QStringLiteral("persona memory"));
    }

    static QCoro::Task<void> bootstrapNotifications()
    {
        try {
            co_await AppNotificationService::instance().initialize();
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("⚠️ Notification bootstrap skipped: ") + QString::fromUtf8(e.what()));
        }
    }

    // Writes what the app still holds back: the text of replies still
    // streaming, the settings, and every secret on its way to the keyring
    // (an API key saved just before quitting). `finished` is set once all of
    // it is on disk.
    static QCoro::Task<void> flushForQuit(QPointer<ChatProvider> chat, QPointer<SettingsProvider> settings,
                                          std::shared_ptr<bool> finished, QPointer<QEventLoop> waiting)
    {
        try {
            if (chat) co_await chat->onAppPaused();
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("⚠️ Quit: replies not saved: ") + QString::fromUtf8(e.what()));
        }
        // A title or memory job still asking its model ends here; what it
        // would store lands now or never.
        if (chat) co_await chat->stopBackgroundJobs();
        if (settings) co_await settings->flushPendingSave();
        SecretStore &secrets = SecretStore::instance();
        while (secrets.hasPendingWrites())
            co_await NextSignal(&secrets, &SecretStore::entryIdle);
        *finished = true;
        if (waiting) waiting->quit();
    }
};

AppBootstrap::AppBootstrap(QQmlEngine &engine, QObject *parent)
    : QObject(parent), m_engine(&engine), m_initializer(std::make_unique<AppInitializer>(*this))
{
    auto &roots = attachedRoots();
    std::erase_if(roots, [](const QPointer<AppBootstrap> &r) { return r.isNull() || r->m_engine.isNull(); });
    roots.emplace_back(this);
    QObject::connect(&engine, &QQmlEngine::warnings, this, [](const QList<QQmlError> &warnings) {
        for (const auto &w : warnings)
            handleToolkitError(w.toString());
    });
    // Pictures of the board load from the shared cloud host through the engine's network.
    m_engineNetwork = engine.networkAccessManagerFactory();
    m_fileNetwork = std::make_unique<CloudFileNetworkFactory>(m_engineNetwork);
    engine.setNetworkAccessManagerFactory(m_fileNetwork.get());
}

AppBootstrap::~AppBootstrap()
{
    std::erase_if(attachedRoots(), [this](const QPointer<AppBootstrap> &r) { return r.isNull() || r == this; });
    if (m_engine && m_engine->networkAccessManagerFactory() == m_fileNetwork.get())
        m_engine->setNetworkAccessManagerFactory(m_engineNetwork);
    // The holders go in the reverse order of their creation (see the members);
    // the settings holder writes a change still waiting when it goes.
    m_initializer.reset();
    // The store itself goes after the holders (see the members); from here on
    // anything still asking finds the built-in one, which keeps nothing.
    if (m_personaMemory && &PersonaMemoryService::instance() == m_personaMemory.get())
        PersonaMemoryService::setInstance(nullptr);
    if (m_memory && &MemoryService::instance() == m_memory.get()) MemoryService::setInstance(nullptr);
}

void AppBootstrap::installMemory()
{
    if (m_memory) return;
    m_memory = std::make_unique<MemoryService>(MemoryService::defaultDatabasePath());
    m_personaMemory = std::make_unique<PersonaMemoryService>();
    MemoryService::setInstance(m_memory.get());
    PersonaMemoryService::setInstance(m_personaMemory.get());
}

AppBootstrap *AppBootstrap::create(QQmlEngine *engine, QJSEngine *)
{
    AppBootstrap *root = of(engine);
    QJSEngine::setObjectOwnership(root, QJSEngine::CppOwnership);
    return root;
}

AppBootstrap *AppBootstrap::of(QQmlEngine *engine)
{
    if (!engine) return nullptr;
    for (const QPointer<AppBootstrap> &root : attachedRoots()) {
        if (root && root->m_engine == engine) return root;
    }
    // Disposed with the engine; nothing in it starts on its own.
    return new AppBootstrap(*engine, engine);
}

void AppBootstrap::installErrorHandlers()
{
    DebugLogBuffer::instance().install();
    // A failure escaping a task that nobody awaits (a started step, a button's
    // work) reaches the uncaught-error hook instead of vanishing with the task.
    DetachedTask::setUncaughtHook([](const QString &error, const QString &where) {
        handleUncaughtError(error, QStringLiteral("started by ") + where);
    });
    ErrorReportService::registerIgnorable(QStringLiteral("AudioSessionBusyError"),
                                          [](const QString &e) { return AudioSessionBusyError::matches(e); });
}

void AppBootstrap::start()
{
    if (m_started) return;
    m_started = true;
    Steps::run(this);
}

void AppBootstrap::shutDown()
{
    if (m_shutDown) return;
    m_shutDown = true;
    flushUsageStatistics();
    if (!m_settings) return;
    debugPrint(QStringLiteral("👋 Quit: writing the settings"));
    QEventLoop waiting;
    auto finished = std::make_shared<bool>(false);
    Steps::flushForQuit(m_chat.get(), m_settings.get(), finished, &waiting);
    if (!*finished) {
        // The main loop has ended: this loop only carries the save to its end.
        QTimer::singleShot(kQuitSaveTimeoutMs, &waiting, &QEventLoop::quit);
        waiting.exec();
    }
    debugPrint(*finished
                   ? QStringLiteral("👋 Quit: settings saved")
                   : QStringLiteral("⚠️ Quit: the settings were not saved within %1 ms").arg(kQuitSaveTimeoutMs));
}

void AppBootstrap::flushUsageStatistics()
{
    // Counts made within the last write's 30 s window are written now, not lost.
    QEventLoop waiting;
    auto finished = std::make_shared<bool>(false);
    [](std::shared_ptr<bool> done, QPointer<QEventLoop> loop) -> QCoro::Task<void> {
        co_await AnalyticsService::instance().flushPending();
        *done = true;
        if (loop) loop->quit();
    }(finished, &waiting);
    if (*finished) return;
    QTimer::singleShot(kQuitSaveTimeoutMs, &waiting, &QEventLoop::quit);
    waiting.exec();
}

void AppBootstrap::followThemeFont()
{
    AppThemeData *theme = ThemeProvider::instance().theme();
    // The desktop's font as the process found it, before the theme's.
    if (!theme->hasBaseFont()) theme->setBaseFont(QGuiApplication::font());
    // Controls and text take the theme's font from the root item (Main.qml)
    // and as popups open; the application font is what items made later
    // start from.
    const auto apply = [theme] {
        const QFont font = theme->font();
        if (QGuiApplication::font() != font) QGuiApplication::setFont(font);
    };
    apply();
    connect(theme, &AppThemeData::changed, this, apply);
}

void AppBootstrap::followThemeOnControls()
{
    if (!m_engine) return;
    AppThemeData *theme = ThemeProvider::instance().theme();
    // The application palette stays the desktop's: the tray's icon and menu
    // sit on its panel.
    auto *follower = new ControlsThemeFollower(*m_engine, this);
    const auto apply = [theme, follower] { follower->apply(theme->controlsPalette(), theme->font()); };
    apply();
    connect(theme, &AppThemeData::changed, follower, apply);
    // A caret left blinking in a focused field would keep the window drawing.
    new CaretBlink(this);
}

void AppBootstrap::markRootShown()
{
    m_rootReady = true;
    Q_EMIT rootReadyChanged();
}

void AppBootstrap::handleToolkitError(const QString &error)
{
    if (auto tag = startupErrorTag(error, StartupErrorHook::toolkit)) {
        debugPrint(*tag + error);
        return;
    }
    ErrorReportService::instance().captureToolkitError(error, std::nullopt, /*silent=*/true);
}

void AppBootstrap::handleUncaughtError(const QString &error, const QString &stack)
{
    if (auto tag = startupErrorTag(error, StartupErrorHook::uncaught)) {
        debugPrint(*tag + error);
        return;
    }
    ErrorReportService::instance().capture(error, stack);
    SupportTicketFlow::instance().scheduleUncaughtPrompt();
}

void AppBootstrap::followSecretStore()
{
    SecretStore &secrets = SecretStore::instance();
    // Said once a run: while the keyring does not answer nothing that
    // depends on it is written, and the app goes on by itself once it does.
    const auto tell = [this] {
        if (m_toldSecretsNotAnswering ||
            SecretStore::instance().availability() != SecretStore::Availability::notAnswering)
            return;
        m_toldSecretsNotAnswering = true;
        debugPrint(QStringLiteral("🔐 The keyring does not answer: settings and sign-in are kept as they are"));
        GlassToast::instance().show(QStringLiteral("error"),
                                    AppLocalizations::instance().text(QStringLiteral("secretStoreNotAnswering")));
    };
    connect(&secrets, &SecretStore::availabilityChanged, this, tell);
    tell();
    connect(&secrets, &SecretStore::answeringAgain, this, [this] {
        debugPrint(QStringLiteral("🔐 The keyring answers again"));
        if (m_settings)
            DetachedTask::start(m_settings->reloadAfterSecretsAnswered(), "the settings reload after the keyring");
        // The sign-in the start left for later: the stored session, now readable.
        CloudBackend &cloud = CloudBackend::instance();
        if (CloudBackend::ready() && !cloud.currentUserId()) signInAnonymouslyAtStart(cloud);
    });
}

void AppBootstrap::initCloudBackend()
{
    CloudBackend &cloud = CloudBackend::instance();
    try {
        if (!cloud.hasApp()) cloud.initializeApp();
        CloudBackend::markReady();
        debugPrint(dynamic_cast<RemoteCloudBackend *>(&cloud)
                       ? QStringLiteral("☁️ Cloud backend initialized successfully (shared host)")
                       : QStringLiteral("☁️ Cloud backend initialized successfully (local)"));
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
    // The board's attachments open from the shared host's own address only.
    if (auto *remote = qobject_cast<RemoteCloudBackend *>(&cloud))
        CommunityScreenSupport::setCloudFileHost(remote->baseUrl());
    if (auto uid = cloud.currentUserId()) {
        debugPrint(QStringLiteral("🔑 Existing user: ") + *uid);
        return;
    }
    signInAnonymouslyAtStart(cloud);
}

// ---- Screen services ----

ScreenServices *AppBootstrap::screenServices()
{
    if (!m_screenServices) {
        m_screenServices = composeScreenServices(this);
        QJSEngine::setObjectOwnership(m_screenServices, QJSEngine::CppOwnership);
    }
    return m_screenServices;
}

ScreenServices *AppBootstrap::composeScreenServices(QObject *parent)
{
    auto *services = new ScreenServices(parent);
    services->preferences = &Preferences::instance();
    services->localModels = &LocalModelDownloadService::instance();
    services->modelDownloads = &ModelDownloadService::instance();
    services->deviceCapability = &DeviceCapabilityService::instance();
    services->deepLinks = &DeepLinkService::instance();
    services->network = &NetworkStatusService::instance();
    services->lmStudioDiscovery = &LmStudioDiscoveryService::instance();
    services->onDeviceLlm = &OnDeviceLLMService::instance();
    return services;
}

// ---- State holders ----

void AppBootstrap::createStateHolders()
{
    settingsProvider();
    chatProvider();
    folderProvider();
    themeProvider();
    appLockService();
}

namespace
{
QCoro::Task<> storeArenaSettings(QPointer<SettingsProvider> settings, AppSettings next)
{
    if (settings) co_await settings->updateSettings(std::move(next));
}
} // namespace

SettingsProvider *AppBootstrap::settingsProvider()
{
    if (!m_settings) {
        m_settings = std::make_unique<SettingsProvider>();
        // Nothing of the defaults it starts with is written before the stored
        // record is read.
        m_settings->holdSavesUntilLoaded();
        QJSEngine::setObjectOwnership(m_settings.get(), QJSEngine::CppOwnership);
        connect(m_settings.get(), &SettingsProvider::changed, this, &AppBootstrap::applySettings);
        logStartupStep(QStringLiteral("state holder SettingsProvider"));
        // The arena set-up reads the settings and stores its sharing consent here.
        ArenaSetupModel::setAppSettingsAccess(
            [settings = QPointer<SettingsProvider>(m_settings.get())] {
                return settings ? settings->settings() : AppSettings();
            },
            [settings = QPointer<SettingsProvider>(m_settings.get())](AppSettings next) {
                return storeArenaSettings(settings, std::move(next));
            });
        applySettings();
    }
    return m_settings.get();
}

ChatProvider *AppBootstrap::chatProvider()
{
    if (!m_chat) {
        SettingsProvider *settings = settingsProvider();
        m_chat = std::make_unique<ChatProvider>();
        QJSEngine::setObjectOwnership(m_chat.get(), QJSEngine::CppOwnership);
        m_chat->setSendSettingsProvider(settings);
        // Routing reads the provider registry through the settings owner, and
        // the low-thinking retry the reasoning values each model accepts.
        m_chat->setCloudProvidersSource([settings = QPointer<SettingsProvider>(settings)] {
            ChatProvider::CloudProviders cloud;
            if (!settings) return cloud;
            cloud.providers = settings->cloudProfiles().providers();
            if (auto active = settings->cloudProfiles().activeProvider(); active && active->isEnabled) {
                cloud.active = std::move(active);
            }
            return cloud;
        });
        m_chat->readiness().setReasoningOptionsSource(
            [](const QString &modelId) { return ReasoningSupportService::instance().allowedOptionsSync(modelId); });
        ChatSyncGate::connect(*m_chat, HomeSyncService::instance());
        // The iCloud side: deletions are forgotten there, and uploads wait while a reply is generated.
        ICloudSyncService &icloud = ICloudSyncService::instance();
        m_chat->setICloudSyncService(&icloud);
        QObject::connect(m_chat.get(), &ChatProvider::syncScheduleRequested, &icloud,
                         &ICloudSyncService::scheduleSyncUp);
        QObject::connect(m_chat.get(), &ChatProvider::syncPauseRequested, &icloud,
                         &ICloudSyncService::cancelPendingSyncUp);
        // What a reply freed goes back to the system once it is over.
        m_heapTrim = std::make_unique<RestingHeapTrim>();
        QObject::connect(m_chat.get(), &ChatProvider::isSendingMessageChanged, m_heapTrim.get(),
                         [this] { m_heapTrim->setBusy(m_chat->isSendingMessage()); });
        logStartupStep(QStringLiteral("state holder ChatProvider"));
    }
    return m_chat.get();
}

FolderProvider *AppBootstrap::folderProvider()
{
    if (!m_folders) {
        m_folders = std::make_unique<FolderProvider>();
        QJSEngine::setObjectOwnership(m_folders.get(), QJSEngine::CppOwnership);
        logStartupStep(QStringLiteral("state holder FolderProvider"));
    }
    return m_folders.get();
}

QObject *AppBootstrap::folderProviderObject()
{
    return folderProvider();
}

ThemeProvider *AppBootstrap::themeProvider()
{
    return &ThemeProvider::instance();
}

AppLockService *AppBootstrap::appLockService()
{
    return &AppLockService::instance();
}

double AppBootstrap::textScaleFor(double chatFontSize)
{
    if (!std::isfinite(chatFontSize) || chatFontSize <= 0) return 1.0;
    return chatFontSize / kBaseChatFontSize;
}

void AppBootstrap::applySettings()
{
    if (!m_settings) return;
    const AppSettings &s = m_settings->settings();

    const double scale = textScaleFor(s.chatFontSize);
    if (scale != m_textScale) {
        m_textScale = scale;
        Q_EMIT textScaleChanged();
    }
    // Every control reads its text sizes from the theme, so the scale lands there.
    ThemeProvider::instance().theme()->setTextScale(scale);

    // Frosted glass follows the appearance switch and low battery mode.
    GlassEffects::instance().applySettings(s.glassEffectsEnabled, s.lowBatteryMode);

    // Only a change of the stored mode is applied, so a mode picked elsewhere
    // for this run is not undone by an unrelated settings change.
    const QString mode = themeModeName(s.themeMode);
    if (mode != m_appliedThemeMode) {
        m_appliedThemeMode = mode;
        ThemeProvider::instance().setThemeMode(mode);
    }

    const QString locale = s.locale.value_or(QString());
    if (!m_localeApplied || locale != m_locale) {
        m_localeApplied = true;
        const bool changed = locale != m_locale;
        m_locale = locale;
        AppLocalizations::instance().applyLocaleSetting(locale);
        if (changed) Q_EMIT localeChanged();
    }
}
