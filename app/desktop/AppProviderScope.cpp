#include "desktop/AppProviderScope.h"

#include "l10n/AppLocalizations.h"
#include "models/AppThemeData.h"
#include "pro/applock/AppLockService.h"
#include "providers/ChatProvider.h"
#include "providers/FolderProvider.h"
#include "providers/SettingsProvider.h"
#include "providers/ThemeProvider.h"
#include "providers/chat/ChatSyncGate.h"
#include "services/homesync/HomeSyncService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "services/logging/DebugLogBuffer.h"

#include <QPointer>
#include <QQmlEngine>
#include <cmath>

namespace
{

QPointer<AppProviderScope> g_current;

void announce(const char *holder)
{
    debugPrint(QStringLiteral("🚀 Startup: state holder ") + QLatin1String(holder));
}

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

} // namespace

AppProviderScope::AppProviderScope(QQmlEngine *engine) : m_engine(engine)
{
    g_current = this;
}

AppProviderScope::~AppProviderScope()
{
    // The engine disposes its own settings singleton; the rest is ours.
    delete m_chat;
    delete m_folders;
}

AppProviderScope *AppProviderScope::create(QQmlEngine *engine, QJSEngine *)
{
    auto *scope = new AppProviderScope(engine);
    // Disposed with the engine, as the root's holders are disposed with the root.
    QJSEngine::setObjectOwnership(scope, QJSEngine::JavaScriptOwnership);
    return scope;
}

AppProviderScope *AppProviderScope::current()
{
    return g_current.data();
}

void AppProviderScope::createStateHolders()
{
    settingsProvider();
    chatProvider();
    folderProvider();
    themeProvider();
    appLockService();
}

bool AppProviderScope::hasStateHolders() const
{
    return m_settings && m_chat && m_folders;
}

SettingsProvider *AppProviderScope::settingsProvider()
{
    if (m_settings) return m_settings;
    if (m_engine) {
        // QML's `SettingsProvider` is the engine's singleton: take that very object.
        const int typeId = qmlTypeId("Parvel.App", 1, 0, "SettingsProvider");
        if (typeId >= 0) m_settings = m_engine->singletonInstance<SettingsProvider *>(typeId);
    }
    if (!m_settings) m_settings = new SettingsProvider(this);
    SettingsProvider::registerForQml(m_settings);
    connect(m_settings, &SettingsProvider::changed, this, &AppProviderScope::applySettings);
    announce("SettingsProvider");
    applySettings();
    return m_settings;
}

ChatProvider *AppProviderScope::chatProvider()
{
    if (!m_chat) {
        // Not parented to the scope: QML must never take ownership of it through a property read.
        m_chat = new ChatProvider();
        QJSEngine::setObjectOwnership(m_chat, QJSEngine::CppOwnership);
        SettingsProvider *settings = settingsProvider();
        m_chat->setSendSettingsProvider(settings);
        // Routing reads the provider registry through the settings owner, and
        // the low-thinking retry the reasoning values each model accepts.
        m_chat->setCloudProvidersSource([settings = QPointer<SettingsProvider>(settings)] {
            ChatProvider::CloudProviders cloud;
            if (!settings) return cloud;
            cloud.providers = settings->registeredCloudProviders();
            if (auto active = settings->registryActiveCloudProvider(); active && active->isEnabled) {
                cloud.active = std::move(active);
            }
            return cloud;
        });
        m_chat->setReasoningOptionsSource(
            [](const QString &modelId) { return ReasoningSupportService::instance().allowedOptionsSync(modelId); });
        ChatSyncGate::connect(*m_chat, HomeSyncService::instance());
        announce("ChatProvider");
    }
    return m_chat;
}

FolderProvider *AppProviderScope::folderProvider()
{
    if (!m_folders) {
        m_folders = new FolderProvider();
        QJSEngine::setObjectOwnership(m_folders, QJSEngine::CppOwnership);
        announce("FolderProvider");
    }
    return m_folders;
}

QObject *AppProviderScope::folderProviderObject()
{
    return folderProvider();
}

ThemeProvider *AppProviderScope::themeProvider()
{
    return &ThemeProvider::instance();
}

AppLockService *AppProviderScope::appLockService()
{
    return &AppLockService::instance();
}

double AppProviderScope::textScaleFor(double chatFontSize)
{
    if (!std::isfinite(chatFontSize) || chatFontSize <= 0) return 1.0;
    return chatFontSize / kBaseChatFontSize;
}

void AppProviderScope::applySettings()
{
    if (!m_settings) return;
    const AppSettings &s = m_settings->settings;

    const double scale = textScaleFor(s.chatFontSize);
    if (scale != m_textScale) {
        m_textScale = scale;
        Q_EMIT textScaleChanged();
    }
    // Every control reads its text sizes from the theme, so the scale lands there.
    ThemeProvider::instance().theme()->setTextScale(scale);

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
