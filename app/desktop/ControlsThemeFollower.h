#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// Puts the theme's colours and font on plain Qt Quick controls (buttons,
// fields, check boxes) in every window, now and after each change of theme.
//
// Items in a window's tree inherit the window's palette, and their font from
// the root item (Main.qml). Popups shown on the window's overlay (most dialogs
// and sheets) inherit neither (Qt 6.4): they keep the style's stock colours
// and font, or those of the theme the app started in, and take a change of
// their own in only when they next open. So each popup gets the theme's
// colours as it opens, in every role it has not set itself, and the theme's
// font unless it chose one of its own.
class ControlsThemeFollower : public QObject
{
    Q_OBJECT

public:
    // `engine` makes the probe that tells the style's stock colours.
    ControlsThemeFollower(QQmlEngine &engine, QObject *parent = nullptr);

    // The theme's palette, for every top-level Qt Quick window and the popups
    // they open from now on, and its font for those popups.
    void apply(const QPalette &palette, const QFont &font);

private:
    void follow(QQuickWindow *window);
    void followOverlay(const QPointer<QQuickWindow> &window, QQuickItem *overlay);
    void themePopups(QQuickItem *overlay);
    void themePopup(QQuickItem &popupItem);

    QPalette m_stock;
    QPalette m_palette;
    QFont m_stockFont;
    QFont m_font;
    QList<QPointer<QQuickWindow>> m_windows;
    QList<QPointer<QQuickItem>> m_overlays;
};
