#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppLockService;
class ChatProvider;
class FolderProvider;
class QJSEngine;
class QQmlEngine;
class SettingsProvider;
class ThemeProvider;

Q_MOC_INCLUDE("providers/SettingsProvider.h")
Q_MOC_INCLUDE("providers/ChatProvider.h")
Q_MOC_INCLUDE("providers/ThemeProvider.h")
Q_MOC_INCLUDE("pro/applock/AppLockService.h")

// What the root hands to every screen: the state holders, each created on
// first read with its plain constructor and disposed with the root, plus the
// process-wide app lock. It also derives what the root takes from them: the
// text scale (chat font size / 14), the theme mode and the locale.
//
// One scope per QML engine. The settings holder is the engine's own
// `SettingsProvider` singleton, so C++ and QML always share one instance.
class AppProviderScope : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider CONSTANT)
    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider CONSTANT)
    Q_PROPERTY(QObject *folderProvider READ folderProviderObject CONSTANT)
    Q_PROPERTY(ThemeProvider *themeProvider READ themeProvider CONSTANT)
    Q_PROPERTY(AppLockService *appLockService READ appLockService CONSTANT)
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
public:
    static constexpr double kBaseChatFontSize = 14.0;

    // No default constructor: QML must come through create() to get the engine's scope.
    explicit AppProviderScope(QQmlEngine *engine);
    ~AppProviderScope() override;
    static AppProviderScope *create(QQmlEngine *engine, QJSEngine *);
    // The scope of the most recently created root, or nullptr.
    static AppProviderScope *current();

    // Reads the holders in the root's order: settings, chat, folders, theme, app lock.
    void createStateHolders();
    // Whether start-up has created them; hooks that only ask questions never create them.
    Q_INVOKABLE bool hasStateHolders() const;

    SettingsProvider *settingsProvider();
    ChatProvider *chatProvider();
    FolderProvider *folderProvider();
    QObject *folderProviderObject();
    ThemeProvider *themeProvider();
    AppLockService *appLockService();

    // A chat font size of 14 is 1.0; sizes that are not positive numbers give 1.0.
    static double textScaleFor(double chatFontSize);
    double textScale() const { return m_textScale; }
    // The settings' language code, or empty to follow the system.
    QString locale() const { return m_locale; }

Q_SIGNALS:
    void textScaleChanged();
    void localeChanged();

private:
    void applySettings();

    QPointer<QQmlEngine> m_engine;
    QPointer<SettingsProvider> m_settings;
    ChatProvider *m_chat = nullptr;
    FolderProvider *m_folders = nullptr;
    double m_textScale = 1.0;
    QString m_locale;
    QString m_appliedThemeMode;
    bool m_localeApplied = false;
};
