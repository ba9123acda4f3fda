#pragma once

#include <QObject>

// The App's side of the application-menu channel: the host sends "openSettings"
// when the user picks the menu's settings item.
class MacosMenuService : public QObject
{
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("parvel/macos_menu");

    static MacosMenuService &instance();

    // Sets the channel's handler; calling it again is harmless.
    void initialize();

Q_SIGNALS:
    void openSettingsRequested();

private:
    MacosMenuService() = default;
};
