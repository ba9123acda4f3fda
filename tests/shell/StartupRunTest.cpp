#include "support/HostProcess.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

namespace
{

// Starts the real executable offscreen and checks the order of the start-up
// steps from its log, through the splash to the quit step. How fast the first
// frame comes and how much memory the idle app holds are measured by
// bench/StartupBench, not here.
TEST(StartupRun, StepsRunInOrderFromStartToQuit)
{
    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    // Once the splash has ended and the shell shows, the app is asked to end.
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return host.errorSoFar().contains(QStringLiteral("🚀 Startup: splash finished, adaptive root shown")); },
        120000))
        << host.errorSoFar().toStdString();
    ASSERT_TRUE(host.terminate(60000)) << host.standardError().toStdString();
    const QString &err = host.standardError();
    EXPECT_EQ(host.exitCode(), 0) << err.toStdString();

    const QStringList order{
        QStringLiteral("🚀 Startup: error handlers installed"),
        QStringLiteral("🚀 Startup: secret store"),
        QStringLiteral("🚀 Startup: network status started"),
        QStringLiteral("🚀 Startup: application menu"),
        QStringLiteral("🚀 Startup: desktop runtime tasks started"),
        QStringLiteral("🚀 Startup: deep links"),
        QStringLiteral("🚀 Startup: documents folder"),
        QStringLiteral("🚀 Startup: app lock loaded"),
        QStringLiteral("🔑 Anonymous auth: "),
        QStringLiteral("🚀 Startup: cloud backend ready=true"),
        QStringLiteral("🚀 Startup: state holder SettingsProvider"),
        QStringLiteral("🚀 Startup: state holder ChatProvider"),
        QStringLiteral("🚀 Startup: state holder FolderProvider"),
        QStringLiteral(
            "🚀 Startup: state holders: SettingsProvider, ChatProvider, FolderProvider, ThemeProvider, AppLockService"),
        QStringLiteral("🚀 Startup: root shown"),
        QStringLiteral("🚀 Startup: follow-up tasks started"),
        QStringLiteral("🚀 Startup: home-sync timer started"),
        QStringLiteral("🚀 Startup: settings loaded"),
        QStringLiteral("🚀 Startup: home sync attached"),
        QStringLiteral("🚀 Startup: theme loaded"),
        QStringLiteral("🚀 Startup: splash finished, adaptive root shown"),
        QStringLiteral("👋 Quit: writing the settings"),
        QStringLiteral("👋 Quit: settings saved"),
    };
    qsizetype at = 0;
    for (const QString &line : order) {
        const qsizetype found = err.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << err.toStdString();
        if (found >= 0) at = found;
    }
    EXPECT_FALSE(err.contains(QStringLiteral(".qml:"))) << err.toStdString();
}

// A desktop's log-out sends SIGTERM: the app ends as Quit ends it, with its
// quit steps and exit code 0, not killed by the signal.
TEST(StartupRun, SigtermEndsTheAppAsQuitDoes)
{
    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return host.errorSoFar().contains(QStringLiteral("🚀 Startup: splash finished, adaptive root shown")); },
        120000))
        << host.errorSoFar().toStdString();
    ASSERT_TRUE(host.terminate(60000));
    const QString &err = host.standardError();
    EXPECT_FALSE(host.crashed()) << err.toStdString();
    EXPECT_EQ(host.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("👋 Quit: settings saved"))) << err.toStdString();
}

} // namespace
