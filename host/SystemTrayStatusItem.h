#pragma once

#include "TrayStatusItem.h"

#include <QMenu>
#include <QSystemTrayIcon>

// The status item as a system tray icon (StatusNotifierItem or the X11 tray,
// whichever the desktop offers) with its context menu.
class SystemTrayStatusItem : public TrayStatusItem
{
public:
    SystemTrayStatusItem();
    ~SystemTrayStatusItem() override;

    void setToolTip(const QString &text) override;
    void setLogo(const QImage &logo) override;
    void setMenu(const QList<TrayMenuEntry> &entries, OnAction onAction) override;
    bool isShown() const override;

private:
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};
