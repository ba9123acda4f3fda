#pragma once

#include <QString>

#include <optional>

// The desktop entry that makes this executable the handler of parvel: links
// ($XDG_DATA_HOME/applications/parvel.desktop, "MimeType=x-scheme-handler/parvel"),
// and the user's default for that scheme in mimeapps.list when none is set, so
// a link opened in a browser or with xdg-open reaches `parvel <link>`.
class SchemeHandlerEntry
{
public:
    static inline const QString fileName = QStringLiteral("parvel.desktop");
    static inline const QString mimeType = QStringLiteral("x-scheme-handler/parvel");

    SchemeHandlerEntry(QString applicationsFolder, QString mimeAppsFile, QString executable);
    // This user's folders (XDG_DATA_HOME, XDG_CONFIG_HOME) and this process's executable.
    static SchemeHandlerEntry forThisUser();

    QString entryPath() const;
    static QString desktopEntry(const QString &executable);
    // Writes what is missing or out of date; the failure's description otherwise.
    std::optional<QString> install() const;

private:
    QString m_applications;
    QString m_mimeApps;
    QString m_executable;
};
