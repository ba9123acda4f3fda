#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

// One line of the tray's menu, as the host builds it for a sharing state.
struct TrayMenuEntry {
    enum class Action { None, ShowWindow, OpenHost, OpenSettings, Quit };
    QString title; // empty for a separator
    Action action = Action::None;
    QString shortcut; // portable key sequence text, "" for none
    bool enabled = false;
    bool isSeparator() const { return title.isEmpty(); }
};

// The tray menu for a sharing state, in order. Its texts are the App's, sent
// over the tray channel by key ("trayShowApp", ...); a key the App has not sent
// yet shows the English text.
QList<TrayMenuEntry> trayMenuEntries(bool sharing, bool connected, bool usbConnected, const QVariantMap &labels = {});

// The host's status item in the panel: a StatusNotifierItem on the session bus,
// or, on X11 desktops whose tray is the older XEmbed kind, a system tray icon
// (which needs the widget library); tests use a recording fake.
class TrayStatusItem
{
public:
    using OnAction = std::function<void(TrayMenuEntry::Action)>;
    virtual ~TrayStatusItem() = default;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setLogo(const QImage &logo) = 0;
    virtual void setMenu(const QList<TrayMenuEntry> &entries, OnAction onAction) = 0;
    // Whether the desktop shows it: without a tray host the icon exists but
    // nobody sees it, so the window must not hide into it.
    virtual bool isShown() const = 0;
    // Called when isShown() changes after the item was made (a panel that
    // starts later, or goes away).
    virtual void setShownChanged(std::function<void()>) {}
};
