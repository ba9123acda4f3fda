#pragma once

#include "screens/appearance/AppearancePageView.h"

#include <QObject>
#include <QPointer>

#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The appearance page: theme mode and the theme row, low battery and glass, the
// wallpaper with its dimming, pictures, expression sprites, chat text and the
// Enter key. Every control writes one setting at once.
class AppearanceSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // What the page shows, rebuilt whenever the settings or the theme change.
    Q_PROPERTY(AppearancePageView view READ view NOTIFY changed)

public:
    explicit AppearanceSettingsModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    AppearancePageView view() const;

    Q_INVOKABLE void setThemeMode(const QString &mode);
    // lowBatteryMode, glassEffects, hideAvatars, showChatHeaderAvatar,
    // avatarAboveMessage, fullWidthAssistant, autoScroll, showChatStarters, legacyComposer.
    Q_INVOKABLE void setToggle(const QString &name, bool on);
    // avatarRadius, fontSize, iconSize, wallpaperDim.
    Q_INVOKABLE void setSlider(const QString &name, double value);
    Q_INVOKABLE void setExpressionSpriteMode(const QString &mode);
    Q_INVOKABLE void setEnterKeyBehavior(const QString &behavior);
    // A picked file for "user", "assistant" or "wallpaper": copied under the
    // documents folder and stored by its relative path. False when it is no picture.
    Q_INVOKABLE bool pickPicture(const QString &which, const QUrl &file);
    Q_INVOKABLE void removePicture(const QString &which);

    // The theme warning for a custom theme in the other brightness; empty otherwise.
    static QString themeWarning(bool builtIn, bool themeIsDark, bool effectiveDark);
    static QString enterKeyDescription(const QString &behavior);
    // Tests say whether the machine has a battery; null asks the kernel again.
    static void setBatteryProbeForTesting(std::function<bool()> probe);

Q_SIGNALS:
    void changed();

private:
    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsChanged;
    bool m_hasBattery = false; // read once, when the page opens
    bool hasBattery() const { return m_hasBattery; }
};
