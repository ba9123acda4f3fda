/*
 * Carries everything the appearance page displays to QML as plain values, with no link back to the
 * settings. AppearanceSettingsModel::view() fills an AppearancePageView from scratch on each read,
 * putting an AppearancePicture in it for the wallpaper and for both avatars. QML holds a copy, so
 * writing to a field changes no setting; edits go through the model's setters. The initial values
 * below last only until view() has assigned the fields.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// A picture the appearance page shows (an avatar or the wallpaper): whether the
// settings name one, and the file it resolves to (empty when none is there).
struct AppearancePicture {
    Q_GADGET
    QML_VALUE_TYPE(appearancePicture)
    Q_PROPERTY(bool stored MEMBER stored)
    Q_PROPERTY(QUrl source MEMBER source)

public:
    // False for an absent path and for an empty one. True with an empty source means the settings
    // name a picture whose file was not found.
    bool stored = false;
    QUrl source;

    // The write code that moc generates for a MEMBER property compares the old value with the new
    // one, so the AppearancePicture properties of AppearancePageView need this operator.
    friend bool operator==(const AppearancePicture &, const AppearancePicture &) = default;
};

// What the appearance page shows, read again whenever the settings or the theme change.
struct AppearancePageView {
    Q_GADGET
    QML_VALUE_TYPE(appearancePageView)
    // Theme, low battery and glass.
    Q_PROPERTY(QString themeName MEMBER themeName)
    Q_PROPERTY(QString themeDescription MEMBER themeDescription)
    Q_PROPERTY(QString themeMode MEMBER themeMode)
    Q_PROPERTY(QString themeWarning MEMBER themeWarning)
    Q_PROPERTY(bool lowBatteryMode MEMBER lowBatteryMode)
    Q_PROPERTY(bool showLowBatteryMode MEMBER showLowBatteryMode)
    Q_PROPERTY(bool glassEffects MEMBER glassEffects)
    Q_PROPERTY(bool glassEnabled MEMBER glassEnabled)
    // Wallpaper.
    Q_PROPERTY(AppearancePicture wallpaper MEMBER wallpaper)
    Q_PROPERTY(bool hasWallpaper MEMBER hasWallpaper)
    Q_PROPERTY(double wallpaperDim MEMBER wallpaperDim)
    Q_PROPERTY(QString wallpaperDimText MEMBER wallpaperDimText)
    // Avatars and expression sprites.
    Q_PROPERTY(bool hideAvatars MEMBER hideAvatars)
    Q_PROPERTY(bool showChatHeaderAvatar MEMBER showChatHeaderAvatar)
    Q_PROPERTY(bool avatarAboveMessage MEMBER avatarAboveMessage)
    Q_PROPERTY(double avatarRadius MEMBER avatarRadius)
    Q_PROPERTY(QString avatarRadiusText MEMBER avatarRadiusText)
    Q_PROPERTY(AppearancePicture userAvatar MEMBER userAvatar)
    Q_PROPERTY(AppearancePicture assistantAvatar MEMBER assistantAvatar)
    Q_PROPERTY(QString expressionSpriteMode MEMBER expressionSpriteMode)
    // Chat text and the composer.
    Q_PROPERTY(bool fullWidthAssistant MEMBER fullWidthAssistant)
    Q_PROPERTY(double fontSize MEMBER fontSize)
    Q_PROPERTY(QString fontSizeText MEMBER fontSizeText)
    Q_PROPERTY(double iconSize MEMBER iconSize)
    Q_PROPERTY(QString iconSizeText MEMBER iconSizeText)
    Q_PROPERTY(bool autoScroll MEMBER autoScroll)
    Q_PROPERTY(bool showChatStarters MEMBER showChatStarters)
    Q_PROPERTY(bool legacyComposer MEMBER legacyComposer)
    Q_PROPERTY(QString enterKeyBehavior MEMBER enterKeyBehavior)
    Q_PROPERTY(QString enterKeyDescription MEMBER enterKeyDescription)
    // Rows for experienced users; an absent level counts as advanced.
    Q_PROPERTY(bool advanced MEMBER advanced)

public:
    QString themeName;
    QString themeDescription;
    QString themeMode = QStringLiteral("system");
    // Empty when there is nothing to warn about.
    QString themeWarning;
    bool lowBatteryMode = false;
    // True where the machine has a battery, and also while the mode is on, so the switch stays
    // reachable.
    bool showLowBatteryMode = false;
    bool glassEffects = false;
    // Whether the glass switch may be used. It is false in low battery mode, when glassEffects
    // reads false too, whatever the saved choice.
    bool glassEnabled = false;
    AppearancePicture wallpaper;
    // True only when the wallpaper file resolves, so it can be false while wallpaper.stored is
    // true.
    bool hasWallpaper = false;
    // A percentage, held to 0 to 100 by view().
    double wallpaperDim = 0;
    QString wallpaperDimText;
    bool hideAvatars = false;
    bool showChatHeaderAvatar = false;
    bool avatarAboveMessage = false;
    double avatarRadius = 26;
    QString avatarRadiusText;
    AppearancePicture userAvatar;
    AppearancePicture assistantAvatar;
    QString expressionSpriteMode = QStringLiteral("both");
    bool fullWidthAssistant = false;
    double fontSize = 16;
    QString fontSizeText;
    double iconSize = 18;
    QString iconSizeText;
    bool autoScroll = false;
    bool showChatStarters = false;
    bool legacyComposer = false;
    // "auto", "send" or "newline" are the values the model's setter accepts.
    QString enterKeyBehavior = QStringLiteral("auto");
    QString enterKeyDescription;
    bool advanced = false;
};
