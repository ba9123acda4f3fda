#pragma once

#include "screens/AppScreen.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ChatProvider;
class LocalModelDownloadService;
class ScreenServices;
class SettingsProvider;

// The home screen's side of the Shortcuts URL actions: it runs a link the
// user confirmed through the one shortcut handler and shows what the handler
// asks for (its progress, result and error dialogs) through signals.
class ShortcutsRunnerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *chatProvider READ chatProviderObject WRITE setChatProvider NOTIFY providersChanged)
    Q_PROPERTY(QObject *settingsProvider READ settingsProviderObject WRITE setSettingsProvider NOTIFY providersChanged)
    Q_PROPERTY(ScreenServices *services READ services WRITE setServices NOTIFY providersChanged)
public:
    explicit ShortcutsRunnerModel(QObject *parent = nullptr);
    ~ShortcutsRunnerModel() override;

    QObject *chatProviderObject() const;
    void setChatProvider(QObject *provider);
    QObject *settingsProviderObject() const;
    void setSettingsProvider(QObject *provider);
    ScreenServices *services() const;
    void setServices(ScreenServices *services);

    ChatProvider *chat() const;
    SettingsProvider *settings() const;
    LocalModelDownloadService *localModels() const;

    // Runs a "parvel://shortcut/..." link (already confirmed by the user).
    Q_INVOKABLE void run(const QString &url);
    // The result dialog's "Copy".
    Q_INVOKABLE void copy(const QString &text);

Q_SIGNALS:
    void providersChanged();
    void progressShown(const QString &label);
    void progressClosed();
    void messageShown(const QString &text);
    void resultShown(const QString &title, const QString &text);
    // A chat to open in voice mode ("" for the new current one), with the
    // voice panel's starting prompt.
    void voiceChatRequested(const QString &conversationId, const QString &prompt);
    // The transcription settings (an action that needs them set up first).
    void screenRequested(AppScreen::Screen screen);

private:
    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QPointer<ScreenServices> m_services;
};
