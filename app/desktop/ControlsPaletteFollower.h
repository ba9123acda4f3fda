#pragma once

#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// Puts the theme's colours on plain Qt Quick controls (buttons, fields, check
// boxes) in every window, now and after each change of theme.
//
// Items in a window's tree inherit the window's palette. Popups shown on the
// window's overlay (most dialogs and sheets) do not (Qt 6.4): they keep the
// style's stock colours, or those of the theme the app started in, and take a
// change of their own palette in only when they next open. So each popup gets
// the theme's colours as it opens, in every role it has not set itself.
class ControlsPaletteFollower : public QObject
{
    Q_OBJECT

public:
    // `engine` makes the probe that tells the style's stock colours.
    ControlsPaletteFollower(QQmlEngine &engine, QObject *parent = nullptr);

    // The theme's palette, for every top-level Qt Quick window and the popups
    // they open from now on.
    void apply(const QPalette &palette);

private:
    void follow(QQuickWindow *window);
    void followOverlay(const QPointer<QQuickWindow> &window, QQuickItem *overlay);
    void themePopups(QQuickItem *overlay);
    void themePopup(QQuickItem &popupItem);

    QPalette m_stock;
    QPalette m_palette;
    QList<QPointer<QQuickWindow>> m_windows;
    QList<QPointer<QQuickItem>> m_overlays;
};
