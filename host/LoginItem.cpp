/*
 * Switches launch at login on and off through one small desktop entry file and reads the state
 * back from it. Nothing is cached, so a change made by the user or a settings tool shows in the
 * next status. Failures come back as text, and an empty optional means success.
 */
#include "LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace
{

// One argument of an Exec line: quoted, with the characters the desktop entry
// format reserves escaped, and then the string escapes of the value itself.
QString quotedExecArgument(const QString &argument)
{
    // Escaping first and doubling second gives a dollar sign two backslashes and a backslash four:
    // /opt/a$b ends as "/opt/a\\$b" in the file. A reader undoes the string escapes first, then
    // the quoting.
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // A lone percent sign would start a field code, so /opt/50% is written as /opt/50%%.
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

LoginItem::LoginItem(QString autostartFolder, QString executable)
    : m_folder(std::move(autostartFolder)), m_executable(std::move(executable))
{
}

QString LoginItem::userAutostartFolder()
{
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base directory rules say.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return QDir(config).filePath(QStringLiteral("autostart"));
}

LoginItem LoginItem::forThisUser()
{
    return LoginItem(userAutostartFolder(), QCoreApplication::applicationFilePath());
}

QString LoginItem::entryPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("parvel.desktop"));
}

// SchemeHandlerEntry picks the Exec line out of this text by its position, the fourth line, so a
// line added above it breaks that entry.
QString LoginItem::desktopEntry(const QString &executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Parvel\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExecArgument(executable));
}

QString LoginItem::status() const
{
    // The program is checked before the entry, so an entry left behind by a removed program reads
    // as notFound.
    if (m_executable.isEmpty() || !QFileInfo(m_executable).isExecutable()) return notFound;
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly)) return notRegistered;
    // The user (or a settings tool) can switch an entry off without removing it.
    const QList<QByteArray> lines = entry.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return notRegistered;
    }
    return enabled;
}

std::optional<QString> LoginItem::setEnabled(bool on) const
{
    // Switching off needs no executable, and an entry that is already gone counts as success.
    if (!on) {
        QFile entry(entryPath());
        if (entry.exists() && !entry.remove()) return entry.errorString();
        return std::nullopt;
    }
    if (m_executable.isEmpty() || !QFileInfo(m_executable).isExecutable())
        return QStringLiteral("The Parvel program was not found at \"%1\"").arg(m_executable);
    // The quoting leaves line breaks as they are, so one in the path would cut the Exec line in
    // two.
    if (m_executable.contains(QLatin1Char('\n')) || m_executable.contains(QLatin1Char('\r')))
        return QStringLiteral("The Parvel program's path cannot be written into an autostart entry");
    if (!QDir().mkpath(m_folder)) return QStringLiteral("Could not create the folder %1").arg(m_folder);
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const QByteArray text = desktopEntry(m_executable).toUtf8();
    // The old entry is replaced only in commit, so a failed write leaves it as it was. The reason
    // is copied before cancelWriting, which sets an error of its own.
    if (file.write(text) != text.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    return std::nullopt;
}
