#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The screens one screen can ask another area to open: the one list every
// requester (chat, home, shortcuts, the start's guidance) names and both
// layouts route, so a request for a screen nobody opens cannot be written.
// QML names them as AppScreen.Settings, AppScreen.ModelParameters, ...; C++ as
// AppScreen::Settings. Where the request needs more (the persona of a profile,
// the link of a shortcut), it goes with it as the request's argument.
class AppScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Screen {
        // The conversation list (from a link while another tab shows).
        Chats = 1,
        // The settings hub at its first page.
        Settings,
        // Pages of the settings hub.
        ModelManagement,
        ModelParameters,
        ImageGenerationSettings,
        Appearance,
        Transcription,
        RemoteAccess,
        FeatureRequests,
        // The persona list with the editor for a new persona open.
        NewPersona,
        // The appearance page with its full-width replies switch scrolled into view.
        AppearanceFullWidth,
        // Pages of their own over the list (and the chat beside it).
        LocalModels,
        Providers,
        GroupChatSetup,
        Arena,
        News,
        // The profile of the persona whose id is the argument.
        PersonaProfile,
        // The shortcut link (the argument) the user confirmed, run.
        Shortcut,
    };
    Q_ENUM(Screen)

    using QObject::QObject;

    // The settings hub's page for the screen ("" is its first page), or none
    // when the screen is not one of the hub's.
    static std::optional<QString> settingsSection(Screen screen);
    // The same for QML, which has no optional: whether it is one, and which.
    Q_INVOKABLE static bool isSettingsPage(int screen);
    Q_INVOKABLE static QString settingsSectionOf(int screen);
    // A value that names a screen of the list.
    static bool isScreen(int value);
};
