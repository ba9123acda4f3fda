// Launch at login as an XDG autostart entry.
#include "LoginItem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

// Gives empty text when the file cannot be opened, so a missing entry shows up as failed content
// checks.
QByteArray autostartFileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(LoginItem, AutostartFolderHonoursXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one both read as an empty value, so whether it was set is
    // kept apart. Without it the restore at the end could leave an empty variable where there was
    // none.
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(LoginItem::userAutostartFolder(), QStringLiteral("/somewhere/config/autostart"));
    // A relative value is not valid and is ignored, as is an empty one.
    for (const char *ignored : {"relative/config", ""}) {
        qputenv("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(LoginItem::userAutostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
    }
    if (had)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST(LoginItem, EntryIsWrittenSwitchedOffByTheUserAndRemoved)
{
    QTemporaryDir dir;
    // The test's own binary serves as the program because it surely exists; a missing program
    // gives notFound instead of notRegistered.
    const QString program = QCoreApplication::applicationFilePath();
    // Nothing has made config/autostart inside the temporary folder, so switching on has to create
    // the folders as well.
    const LoginItem item(dir.filePath(QStringLiteral("config/autostart")), program);
    EXPECT_EQ(item.entryPath(), dir.filePath(QStringLiteral("config/autostart/parvel.desktop")));
    EXPECT_EQ(item.status(), LoginItem::notRegistered);

    ASSERT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::enabled);
    const QByteArray text = autostartFileText(item.entryPath());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    // The line breaks on both sides make this match the whole Exec line, not a part of a longer
    // one.
    EXPECT_TRUE(text.contains(QByteArray("\nExec=\"" + program.toUtf8() + "\"\n"))) << text.toStdString();

    // A desktop's settings can keep the file and switch it off.
    for (const char *off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // WriteOnly empties the file first, so the entry written by setEnabled is fully replaced
        // on each round.
        QFile f(item.entryPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nExec=parvel\n" + QByteArray(off) + "\n");
        f.close();
        EXPECT_EQ(item.status(), LoginItem::notRegistered) << off;
    }

    // The status is already notRegistered here while the switched-off file still exists, so
    // switching off must remove the file whatever the status says.
    ASSERT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_EQ(item.status(), LoginItem::notRegistered);
    // Removing what is not there is no failure.
    EXPECT_EQ(item.setEnabled(false), std::nullopt);
}

TEST(LoginItem, ExecLineQuotesWhatTheFormatReserves)
{
    struct Case {
        QString path;
        QString exec;
    };
    // Two layers of escaping add up. Inside the quotes a reserved character gets a backslash, and
    // the entry's string format then doubles each backslash: $ is written as \\$, and a single
    // backslash as four. A percent sign is doubled, since it starts a field code. The C++ literals
    // double every backslash once more.
    const Case cases[] = {
        {"/opt/parvel/bin/parvel", "Exec=\"/opt/parvel/bin/parvel\""},
        {"/home/a b/parvel", "Exec=\"/home/a b/parvel\""},
        {"/tmp/100%/parvel", "Exec=\"/tmp/100%%/parvel\""},
        {"/tmp/$HOME/p\"q", "Exec=\"/tmp/\\\\$HOME/p\\\\\"q\""},
        {"/tmp/back\\slash", "Exec=\"/tmp/back\\\\\\\\slash\""},
        {"/tmp/`cmd`", "Exec=\"/tmp/\\\\`cmd\\\\`\""},
    };
    for (const Case &c : cases) {
        // Comparing whole lines also catches stray text before or after the Exec value.
        const QStringList lines = LoginItem::desktopEntry(c.path).split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(c.exec)) << LoginItem::desktopEntry(c.path).toStdString();
    }
}

TEST(LoginItem, AMissingProgramIsNotFoundAndCannotBeRegistered)
{
    QTemporaryDir dir;
    const LoginItem item(dir.filePath(QStringLiteral("autostart")), dir.filePath(QStringLiteral("gone/parvel")));
    EXPECT_EQ(item.status(), LoginItem::notFound);
    const std::optional<QString> failure = item.setEnabled(true);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(QFile::exists(item.entryPath()));

    // A path with a line break would smuggle lines into the entry.
    QTemporaryDir odd;
    const QString strange = odd.filePath(QStringLiteral("a\nExec=evil"));
    QFile program(strange);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    // The file exists and is executable, so the refusal below has to come from its name and not
    // from a missing program.
    QFile::setPermissions(strange, QFile::ReadOwner | QFile::ExeOwner);
    const LoginItem smuggled(dir.filePath(QStringLiteral("autostart")), strange);
    EXPECT_TRUE(smuggled.setEnabled(true).has_value());
    EXPECT_FALSE(QFile::exists(smuggled.entryPath()));
}

} // namespace
