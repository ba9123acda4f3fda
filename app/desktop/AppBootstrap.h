#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

class AppInitializer;
class AppLockService;
class ChatProvider;
class FolderProvider;
class MemoryService;
class PersonaMemoryService;
class QJSEngine;
class QQmlEngine;
class RestingHeapTrim;
class ScreenServices;
class SettingsProvider;
class ThemeProvider;

Q_MOC_INCLUDE("desktop/AppInitializer.h")
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
Q_MOC_INCLUDE("providers/ThemeProvider.h")
Q_MOC_INCLUDE("applock/AppLockService.h")
Q_MOC_INCLUDE("screens/ScreenServices.h")

// The App's composition root and the host's one way in. One root serves one QML
// engine: it runs the start-up steps in their fixed order (error hooks, the
// process-wide services, deep links, app lock, the local cloud back-end with its
// anonymous sign-in, the state holders; then the root is marked shown and the
// follow-up work is started), owns the state holders and the app initialiser,
// derives what the root view takes from the settings (text scale, theme mode,
// locale), and runs the quit step that waits for the settings' pending save.
//
// QML reaches the root as the singleton `AppBootstrap`; its factory only looks
// the root up. An engine that no entry point attached a root to (tests,
// previews) gets an idle one on first read: its holders are created on first
// read, and no start-up step ever runs in it.
class AppBootstrap : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool rootReady READ rootReady NOTIFY rootReadyChanged)
    Q_PROPERTY(AppInitializer *initializer READ initializer CONSTANT)
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider CONSTANT)
    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider CONSTANT)
    Q_PROPERTY(QObject *folderProvider READ folderProviderObject CONSTANT)
    Q_PROPERTY(ThemeProvider *themeProvider READ themeProvider CONSTANT)
    Q_PROPERTY(AppLockService *appLockService READ appLockService CONSTANT)
    // What the screen models work with: the screens hand it to their models.
    Q_PROPERTY(ScreenServices *screenServices READ screenServices CONSTANT)
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
public:
    static constexpr double kBaseChatFontSize = 14.0;
    // How long quitting waits for the settings to reach the disk.
    static constexpr int kQuitSaveTimeoutMs = 5000;

    // The root of the App in `engine`. No default constructor: QML must come
    // through create() to find the root of its engine.
    explicit AppBootstrap(QQmlEngine &engine, QObject *parent = nullptr);
    ~AppBootstrap() override;

    static AppBootstrap *create(QQmlEngine *engine, QJSEngine *);
    // The root attached to `engine`; an idle one, owned by the engine, when none is.
    static AppBootstrap *of(QQmlEngine *engine);

    // ---- Entry point (the host calls these, in this order) ----
    // The error hooks; installed once, before any service exists.
    static void installErrorHandlers();
    // Starts the start-up steps; awaited steps run on as the event loop turns.
    void start();
    // The quit step, run once the main loop has ended: waits (at most
    // kQuitSaveTimeoutMs) until the settings' pending save and the usage
    // statistics not written yet are on disk.
    void shutDown();

    bool rootReady() const { return m_rootReady; }
    AppInitializer *initializer() const { return m_initializer.get(); }

    // The state holders, each created on first read and disposed with the root.
    SettingsProvider *settingsProvider();
    ChatProvider *chatProvider();
    FolderProvider *folderProvider();
    QObject *folderProviderObject();
    ThemeProvider *themeProvider();
    AppLockService *appLockService();
    // The process-wide services of the screen models, composed once per root.
    ScreenServices *screenServices();
    // The process-wide services, composed for an owner of their own (tests of
    // screens that run without a root).
    static ScreenServices *composeScreenServices(QObject *parent);
    // Reads the holders in the root's order: settings, chat, folders, theme, app lock.
    void createStateHolders();
    // Whether start-up (or a reader) has created them; questions never create them.
    Q_INVOKABLE bool hasStateHolders() const { return m_settings && m_chat && m_folders; }

    // A chat font size of 14 is 1.0; sizes that are not positive numbers give 1.0.
    static double textScaleFor(double chatFontSize);
    double textScale() const { return m_textScale; }
    // The settings' language code, or empty to follow the system.
    QString locale() const { return m_locale; }

    // The framework hook: errors raised while building, laying out or painting QML.
    static void handleToolkitError(const QString &error);
    // The uncaught-error hook: failures that escape asynchronous code.
    static void handleUncaughtError(const QString &error, const QString &stack);

Q_SIGNALS:
    void rootReadyChanged();
    void textScaleChanged();
    void localeChanged();

private:
    struct Steps;
    friend struct Steps;

    void initCloudBackend();
    // Tells the user once when the keyring stops answering, and reads the
    // settings and the cloud session again when it answers again.
    void followSecretStore();
    void markRootShown();
    // Text made from now on starts from the theme's font (family and size).
    void followThemeFont();
    // Plain controls take the theme's colours and font, in the window and in
    // its popups.
    void followThemeOnControls();
    void applySettings();
    void flushUsageStatistics();
    // Makes the long-term memory store over "memory.db" the process-wide one.
    void installMemory();

    QPointer<QQmlEngine> m_engine;
    // The engine's network with the cloud host's stored files added (see CloudFileNetwork).
    std::unique_ptr<class CloudFileNetworkFactory> m_fileNetwork;
    class QQmlNetworkAccessManagerFactory *m_engineNetwork = nullptr;
    // Declared before the holders, so the store outlives the chat that reads it.
    std::unique_ptr<MemoryService> m_memory;
    std::unique_ptr<PersonaMemoryService> m_personaMemory;
    std::unique_ptr<SettingsProvider> m_settings;
    std::unique_ptr<ChatProvider> m_chat;
    std::unique_ptr<RestingHeapTrim> m_heapTrim;
    std::unique_ptr<FolderProvider> m_folders;
    ScreenServices *m_screenServices = nullptr;
    // Declared last, so it is gone before the holders it reads.
    std::unique_ptr<AppInitializer> m_initializer;
    bool m_started = false;
    bool m_shutDown = false;
    // The user was told that the keyring does not answer (once a run).
    bool m_toldSecretsNotAnswering = false;
    bool m_rootReady = false;
    double m_textScale = 1.0;
    QString m_locale;
    QString m_appliedThemeMode;
    bool m_localeApplied = false;
};
