#include "support/TestPaths.h"
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace
{

QProcessEnvironment hostEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("PARVEL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    return env;
}

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression rss(QStringLiteral(R"(VmRSS:\s+(\d+) kB)"));
    const auto m = rss.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Starts the real executable offscreen and checks the order of the start-up
// steps from its log; prints first-frame time and idle memory for the record.
TEST(StartupRun, StepsRunInOrderAndTheFirstFrameIsEarly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess host;
    QProcessEnvironment env = hostEnvironment(home);
    env.insert(QStringLiteral("PARVEL_QUIT_AFTER_MS"), QStringLiteral("9000"));
    host.setProcessEnvironment(env);
    host.start(TestPaths::hostExecutable(), {});
    ASSERT_TRUE(host.waitForStarted(10000));
    // Idle memory once the splash is over and the shell is shown.
    QThread::msleep(7000);
    const qint64 rssKb = residentKb(host.processId());
    ASSERT_TRUE(host.waitForFinished(30000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    const QString err = QString::fromUtf8(host.readAllStandardError());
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
    };
    qsizetype at = 0;
    for (const QString &line : order) {
        const qsizetype found = err.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << err.toStdString();
        if (found >= 0) at = found;
    }
    EXPECT_FALSE(err.contains(QStringLiteral(".qml:"))) << err.toStdString();

    static const QRegularExpression frame(QStringLiteral(R"(first frame after (\d+) ms)"));
    const auto m = frame.match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    const int firstFrameMs = m.captured(1).toInt();
    std::printf("[perf] first frame after %d ms; idle RSS %lld MB\n", firstFrameMs, rssKb / 1024);
    // Generous bounds for a loaded CI machine; the figures above are the record.
    EXPECT_LT(firstFrameMs, 8000);
    EXPECT_LT(rssKb, 300 * 1024);
}

} // namespace
