/*
 * A plain value that carries display-ready wallpaper, avatar, font and colour data to QML in one
 * piece. Its properties read and write the public members directly and have no notify signals of
 * their own, so bindings learn of a change when the owning model replaces the whole view and
 * signals that.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the chat customisation dialog shows; empty until the dialog opens a chat.
struct ChatCustomizationView {
    Q_GADGET
    QML_VALUE_TYPE(chatCustomizationView)
    // Wallpaper card.
    Q_PROPERTY(QString wallpaperUrl MEMBER wallpaperUrl)
    Q_PROPERTY(bool noWallpaper MEMBER noWallpaper)
    Q_PROPERTY(bool hasOwnWallpaper MEMBER hasOwnWallpaper)
    Q_PROPERTY(QString wallpaperStatus MEMBER wallpaperStatus)
    Q_PROPERTY(bool showClearWallpaper MEMBER showClearWallpaper)
    Q_PROPERTY(bool showUseGlobal MEMBER showUseGlobal)
    Q_PROPERTY(double overlayOpacity MEMBER overlayOpacity)
    Q_PROPERTY(QString overlayText MEMBER overlayText)
    // Avatars.
    Q_PROPERTY(QString userAvatarUrl MEMBER userAvatarUrl)
    Q_PROPERTY(bool userAvatarCustom MEMBER userAvatarCustom)
    Q_PROPERTY(QString userAvatarStatus MEMBER userAvatarStatus)
    Q_PROPERTY(QString assistantAvatarUrl MEMBER assistantAvatarUrl)
    Q_PROPERTY(bool assistantAvatarCustom MEMBER assistantAvatarCustom)
    Q_PROPERTY(QString assistantAvatarStatus MEMBER assistantAvatarStatus)
    // Font and colours ("#AARRGGBB", empty for the theme's).
    Q_PROPERTY(QString fontFamily MEMBER fontFamily)
    Q_PROPERTY(QString userBubbleColor MEMBER userBubbleColor)
    Q_PROPERTY(QString userTextColor MEMBER userTextColor)
    Q_PROPERTY(QString assistantBubbleColor MEMBER assistantBubbleColor)
    Q_PROPERTY(QString assistantTextColor MEMBER assistantTextColor)

public:
    // The names must match the MEMBER entries above, because moc generates code that accesses them
    // directly.
    QString wallpaperUrl;
    bool noWallpaper = false;
    bool hasOwnWallpaper = false;
    QString wallpaperStatus;
    bool showClearWallpaper = false;
    bool showUseGlobal = false;
    // Zero only stands until a chat is loaded; the dialog state's own default is 15.
    double overlayOpacity = 0;
    QString overlayText;
    QString userAvatarUrl;
    bool userAvatarCustom = false;
    QString userAvatarStatus;
    QString assistantAvatarUrl;
    bool assistantAvatarCustom = false;
    QString assistantAvatarStatus;
    QString fontFamily;
    // Colours are strings so that empty can mean the theme's colour; as a number, 0 would already
    // be transparent black.
    QString userBubbleColor;
    QString userTextColor;
    QString assistantBubbleColor;
    QString assistantTextColor;
};
