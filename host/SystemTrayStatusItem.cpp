/*
 * Shows the status item through QSystemTrayIcon, with a QMenu built from the host's entries.
 * setMenu() keeps each entry's action number in its QAction's data, and a click on the icon
 * searches the menu for the number of ShowWindow. The icon first appears when setLogo() gives it a
 * picture.
 */
#include "SystemTrayStatusItem.h"

#include "TrayLogo.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPalette>
#include <QPixmap>

SystemTrayStatusItem::SystemTrayStatusItem()
{
    m_icon.setContextMenu(&m_menu);
    // A click on the icon itself brings the window, as "Show Parvel" does.
    QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_menu, [this](QSystemTrayIcon::ActivationReason why) {
        if (why != QSystemTrayIcon::Trigger) return;
        const QList<QAction *> actions = m_menu.actions();
        for (QAction *action : actions) {
            // A separator has no data and reads as 0, which is None, so it cannot match ShowWindow
            // (1).
            if (action->data().toInt() == int(TrayMenuEntry::Action::ShowWindow)) action->trigger();
        }
    });
}

SystemTrayStatusItem::~SystemTrayStatusItem()
{
    m_icon.hide();
}

void SystemTrayStatusItem::setToolTip(const QString &text)
{
    m_icon.setToolTip(text);
}

void SystemTrayStatusItem::setLogo(const QImage &logo)
{
    const QPalette palette = QGuiApplication::palette();
    QPixmap pixmap = QPixmap::fromImage(
        TrayLogo::forPanel(logo, palette.color(QPalette::WindowText), palette.color(QPalette::Window)));
    // Two pixels to the point: a logo of 36 pixels counts as 18 points.
    pixmap.setDevicePixelRatio(2);
    QIcon icon(pixmap);
    icon.setIsMask(true);
    m_icon.setIcon(icon);
    m_icon.show();
}

bool SystemTrayStatusItem::isShown() const
{
    return m_icon.isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayStatusItem::setMenu(const QList<TrayMenuEntry> &entries, OnAction onAction)
{
    // This also deletes the actions the menu owns, and their connections with them, so an old
    // callback cannot fire after a rebuild.
    m_menu.clear();
    for (const TrayMenuEntry &entry : entries) {
        if (entry.isSeparator()) {
            m_menu.addSeparator();
            continue;
        }
        QAction *action = m_menu.addAction(entry.title);
        action->setEnabled(entry.enabled);
        action->setData(int(entry.action));
        if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
        if (entry.action != TrayMenuEntry::Action::None) {
            const TrayMenuEntry::Action what = entry.action;
            QObject::connect(action, &QAction::triggered, &m_menu, [onAction, what] { onAction(what); });
        }
    }
}
