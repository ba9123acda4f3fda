// A child the App starts (llama-server, the speech worker) ends when the App
// is killed outright, not only when it quits.
#include "services/runtime/EndsWithApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{

// Alive and not a zombie waiting for its parent to collect it.
bool childRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

TEST(EndsWithApp, TheChildEndsWhenTheAppIsKilled)
{
    if (qEnvironmentVariableIsSet("PARVEL_ENDS_WITH_APP_ROLE")) {
        // This process plays the App: it starts a long child, says its pid and waits to be killed.
        QProcess child;
        child.setProgram(QStringLiteral("/bin/sleep"));
        child.setArguments({QStringLiteral("600")});
        endsWithApp(child);
        child.start();
        ASSERT_TRUE(child.waitForStarted(10000));
        std::printf("child pid %lld\n", static_cast<long long>(child.processId()));
        std::fflush(stdout);
        // Until the test kills this process; should the test go first, its end
        // closes the pipe and this ends too.
        char ignored = 0;
        (void)::read(STDIN_FILENO, &ignored, 1);
        child.kill();
        child.waitForFinished(5000);
        return;
    }
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PARVEL_ENDS_WITH_APP_ROLE"), QStringLiteral("1"));
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    app.setProcessEnvironment(environment);
    app.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=EndsWithApp.TheChildEndsWhenTheAppIsKilled")});
    ASSERT_TRUE(app.waitForStarted(30000));
    qint64 childPid = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            app.waitForReadyRead(100);
            const QByteArray out = app.peek(1 << 16);
            const qsizetype at = out.indexOf("child pid ");
            const qsizetype end = out.indexOf('\n', at);
            if (at < 0 || end < 0) return false;
            childPid = out.mid(at + 10, end - at - 10).toLongLong();
            return true;
        },
        60000));
    ASSERT_GT(childPid, 0);
    EXPECT_TRUE(childRunning(childPid));
    ::kill(pid_t(app.processId()), SIGKILL);
    app.waitForFinished(10000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !childRunning(childPid); }, 10000))
        << "child " << childPid << " outlived the App";
    if (childRunning(childPid)) ::kill(pid_t(childPid), SIGKILL);
}

} // namespace
