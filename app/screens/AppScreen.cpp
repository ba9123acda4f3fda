/*
 * Maps screen values to section keys of the settings hub, and wraps that mapping for QML, which
 * passes plain integers. Those are checked against the enum before being cast.
 */
#include "screens/AppScreen.h"

#include <QMetaEnum>

std::optional<QString> AppScreen::settingsSection(Screen screen)
{
    switch (screen) {
    case Settings:
        return QString();
    case ModelManagement:
        return QStringLiteral("models.selection");
    case ModelParameters:
        return QStringLiteral("models.parameters");
    case ImageGenerationSettings:
        return QStringLiteral("imageGeneration");
    case Appearance:
    case AppearanceFullWidth:
        return QStringLiteral("appearance");
    case Transcription:
        return QStringLiteral("transcription");
    case RemoteAccess:
        return QStringLiteral("remoteAccess");
    case FeatureRequests:
        return QStringLiteral("support.featureRequests");
    case NewPersona:
        return QStringLiteral("models.personas");
    case Chats:
    case LocalModels:
    case Providers:
    case GroupChatSetup:
    case Arena:
    case News:
    case PersonaProfile:
    case Shortcut:
        return std::nullopt;
    }
    // Reached only by a value outside the enum; with no default label above, compilers can warn
    // about an unhandled screen.
    return std::nullopt;
}

bool AppScreen::isScreen(int value)
{
    return QMetaEnum::fromType<Screen>().valueToKey(value) != nullptr;
}

bool AppScreen::isSettingsPage(int screen)
{
    return isScreen(screen) && settingsSection(Screen(screen)).has_value();
}

QString AppScreen::settingsSectionOf(int screen)
{
    // Settings and Chats both give an empty string here; isSettingsPage tells them apart, true for
    // the first and false for the second.
    return isScreen(screen) ? settingsSection(Screen(screen)).value_or(QString()) : QString();
}
