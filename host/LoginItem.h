#pragma once

#include <QString>

#include <optional>

// Launch at login on a Linux desktop: an XDG autostart entry for the host
// executable, ~/.config/autostart/parvel.desktop (or under $XDG_CONFIG_HOME).
class LoginItem
{
public:
    static inline const QString notRegistered = QStringLiteral("notRegistered");
    static inline const QString enabled = QStringLiteral("enabled");
    static inline const QString requiresApproval = QStringLiteral("requiresApproval");
    static inline const QString notFound = QStringLiteral("notFound");

    LoginItem(QString autostartFolder, QString executable);
    // The autostart folder of this user and this process's own executable.
    static LoginItem forThisUser();
    static QString userAutostartFolder();

    QString entryPath() const;
    // "enabled", "notRegistered", or "notFound" when the executable is missing.
    QString status() const;
    // Writes or removes the entry; the failure's description otherwise.
    std::optional<QString> setEnabled(bool on) const;

    // The entry's text for that executable.
    static QString desktopEntry(const QString &executable);

private:
    QString m_folder;
    QString m_executable;
};
