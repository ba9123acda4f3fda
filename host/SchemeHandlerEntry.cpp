/*
 * Registers the program for its link scheme in two steps: the desktop entry is written first, then
 * mimeapps.list is edited line by line to name that entry as the default. Both go through
 * writeWhole, which leaves a file alone when its text already matches, so a repeated install
 * changes nothing on disk. The first failure ends the work and comes back as text; an empty
 * optional means success.
 */
#include "SchemeHandlerEntry.h"

#include "LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace
{

QString xdgFolder(const char *variable, const QString &fallback)
{
    // A relative value is invalid and is ignored, as the base directory rules say.
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() || !QDir::isAbsolutePath(value) ? QDir::homePath() + fallback : value;
}

std::optional<QString> writeWhole(const QString &path, const QByteArray &text)
{
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == text) return std::nullopt;
    current.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Could not create the folder for ") + path;
    // The new text takes the old file's place only in commit, so a reader finds the old text or
    // the new, not half of it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(text) != text.size() || !file.commit()) return file.errorString();
    return std::nullopt;
}

} // namespace

SchemeHandlerEntry::SchemeHandlerEntry(QString applicationsFolder, QString mimeAppsFile, QString executable)
    : m_applications(std::move(applicationsFolder)), m_mimeApps(std::move(mimeAppsFile)),
      m_executable(std::move(executable))
{
}

SchemeHandlerEntry SchemeHandlerEntry::forThisUser()
{
    return SchemeHandlerEntry(
        QDir(xdgFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"))).filePath(QStringLiteral("applications")),
        QDir(xdgFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"))).filePath(QStringLiteral("mimeapps.list")),
        QCoreApplication::applicationFilePath());
}

QString SchemeHandlerEntry::entryPath() const
{
    return QDir(m_applications).filePath(fileName);
}

QString SchemeHandlerEntry::desktopEntry(const QString &executable)
{
    // The autostart entry's Exec line with the link as its one argument.
    QString exec = LoginItem::desktopEntry(executable).section(QLatin1Char('\n'), 3, 3);
    // For /opt/parvel the fourth line reads Exec="/opt/parvel" %u. The desktop puts the link in
    // place of %u, which arg leaves alone because no digit follows the percent sign.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Parvel\n"
                          "%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=%2;\n")
        .arg(exec, mimeType);
}

std::optional<QString> SchemeHandlerEntry::install() const
{
    if (m_executable.isEmpty() || !QFileInfo(m_executable).isExecutable())
        return QStringLiteral("The Parvel program was not found at \"%1\"").arg(m_executable);
    // A line break would split the Exec line, and desktopEntry, which takes it by line number,
    // would keep only the first part.
    if (m_executable.contains(QLatin1Char('\n')) || m_executable.contains(QLatin1Char('\r')))
        return QStringLiteral("The Parvel program's path cannot be written into a desktop entry");
    if (auto failed = writeWhole(entryPath(), desktopEntry(m_executable).toUtf8())) return failed;

    // The user's own choice of handler stays; only a missing default is added.
    QFile list(m_mimeApps);
    QStringList lines;
    if (list.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
    list.close();
    // The file's final newline leaves an empty last piece. It is dropped because the join at the
    // end adds that newline again.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    const QString section = QStringLiteral("[Default Applications]");
    qsizetype sectionLine = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line == section;
            if (inSection && sectionLine < 0) sectionLine = i;
            continue;
        }
        // A line for this scheme ends the work whatever its value, in whichever section of that
        // name it stands.
        if (inSection && line.section(QLatin1Char('='), 0, 0).trimmed() == mimeType) return std::nullopt;
    }
    const QString entry = mimeType + QLatin1Char('=') + fileName;
    if (sectionLine < 0) {
        // A missing or empty file gets just the header and the entry; existing content is set
        // apart by a blank line.
        if (!lines.isEmpty()) lines.append(QString());
        lines.append(section);
        lines.append(entry);
    } else {
        // With the header at index 4 the entry goes in at 5, and the section's other lines move
        // down.
        lines.insert(sectionLine + 1, entry);
    }
    return writeWhole(m_mimeApps, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}
