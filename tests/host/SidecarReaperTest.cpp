// The quit-time stop of llama-server: only this process's own children are
// signalled, found by pid and executable path in /proc.
#include "SidecarReaper.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace
{

// A copy of a system program under another name, so /proc shows that name.
QString programCopy(const QTemporaryDir &dir, const QString &program, const QString &name)
{
    // The link is resolved first because the system path may be a symbolic link, and the target is
    // the real file. A failed copy returns an empty string, which callers must check before
    // starting anything.
    const QString target = dir.filePath(name);
    if (!QFile::copy(QFileInfo(program).canonicalFilePath(), target)) return {};
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return target;
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the pid can be signalled. A child that ended
    // but was not yet reaped by its parent still counts as alive here.
    return ::kill(pid_t(pid), 0) == 0;
}

// A process that sleeps, started by `sh` so that its parent is not this process.
struct Grandchild {
    QProcess shell;
    qint64 pid = 0;
    explicit Grandchild(const QString &program, const QStringList &arguments)
    {
        // In `sh -c`, the program becomes $0 and its arguments "$@", so the shell does not split
        // or expand them again. `echo $!` reports the background pid, and `wait` keeps the shell
        // running as that process's parent.
        QStringList args{QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" & echo $!; wait"), program};
        args += arguments;
        shell.start(QStringLiteral("/bin/sh"), args);
        // The pid stays 0 if the shell prints nothing in time, so tests assert that it is above 1
        // before using it. Later lines on this stream come from the program itself, which shares
        // the shell's output.
        if (shell.waitForReadyRead(20000)) pid = shell.readLine().trimmed().toLongLong();
    }
    ~Grandchild()
    {
        // Killing comes first, since the shell's `wait` returns only after the program has ended.
        // The guard matters because kill() with 0 would signal this whole process group.
        if (pid > 1) ::kill(pid_t(pid), SIGKILL);
        shell.waitForFinished(20000);
    }
};

// Binding to port 0 lets the kernel choose a free port, which the script prints. The flush is
// needed because Python buffers output to a pipe, and the reader would otherwise see nothing
// during the sleep.
const char *kListenScript = "import socket,sys,time\n"
                            "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen()\n"
                            "print(s.getsockname()[1], flush=True)\n"
                            "time.sleep(120)\n";

TEST(SidecarReaper, ReportedChildNamedLlamaServerIsStopped)
{
    QTemporaryDir dir;
    const QString sleeper = programCopy(dir, QStringLiteral("/bin/sleep"), QStringLiteral("llama-server-x64"));
    ASSERT_FALSE(sleeper.isEmpty());
    QProcess child;
    child.start(sleeper, {QStringLiteral("120")});
    ASSERT_TRUE(child.waitForStarted(20000));
    const qint64 pid = child.processId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SidecarReaper::executablePath(pid) == sleeper; }, 20000));
    EXPECT_TRUE(SidecarReaper::isOwnChild(pid));
    EXPECT_TRUE(SidecarReaper::shouldKillReportedSidecar(pid));
    // A closed port means nothing can be found by listening, so the reported pid alone must lead
    // to the child.
    EXPECT_EQ(SidecarReaper::terminateLlamaSidecar(pid, TestUtil::closedPort()), QList<qint64>{pid});
    EXPECT_TRUE(child.waitForFinished(20000));
}

TEST(SidecarReaper, OtherProgramsAndOtherParentsAreLeftAlone)
{
    QTemporaryDir dir;
    const QString sleeper = programCopy(dir, QStringLiteral("/bin/sleep"), QStringLiteral("llama-server"));
    ASSERT_FALSE(sleeper.isEmpty());

    // Our child, but another program: a pid the App reported that is now reused.
    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("120")});
    ASSERT_TRUE(other.waitForStarted(20000));
    const QString sleep = QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SidecarReaper::executablePath(other.processId()) == sleep; }, 20000));
    EXPECT_FALSE(SidecarReaper::shouldKillReportedSidecar(other.processId()));
    EXPECT_TRUE(SidecarReaper::terminateLlamaSidecar(other.processId(), TestUtil::closedPort()).isEmpty());
    EXPECT_TRUE(processAlive(other.processId()));

    // A llama-server whose parent is someone else (another instance's, or
    // another user's server): not ours to stop.
    Grandchild foreign(sleeper, {QStringLiteral("120")});
    ASSERT_GT(foreign.pid, 1);
    // The shell prints the pid right after forking, when /proc may still show the shell's own
    // path. The checks below need the copy's path, so that only the parent differs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SidecarReaper::executablePath(foreign.pid) == sleeper; }, 20000));
    EXPECT_FALSE(SidecarReaper::isOwnChild(foreign.pid));
    EXPECT_FALSE(SidecarReaper::shouldKillReportedSidecar(foreign.pid));
    EXPECT_TRUE(SidecarReaper::terminateLlamaSidecar(foreign.pid, TestUtil::closedPort()).isEmpty());
    EXPECT_TRUE(processAlive(foreign.pid));

    // Pids 0 and 1, ended processes and this process itself are never signalled.
    for (const qint64 pid : {qint64(0), qint64(1), qint64(-5), qint64(::getpid()), qint64(0x7ffffff0)}) {
        // 0x7ffffff0 is 2147483632, far above the 4194304 that Linux allows as its pid limit, so
        // no process can have it.
        EXPECT_FALSE(SidecarReaper::shouldKillReportedSidecar(pid)) << pid;
        EXPECT_TRUE(SidecarReaper::terminateLlamaSidecar(pid, TestUtil::closedPort()).isEmpty()) << pid;
    }
    other.kill();
    other.waitForFinished(20000);
}

TEST(SidecarReaper, ListeningPidsComeFromTheSocketTables)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    EXPECT_EQ(SidecarReaper::pidsListening(server.serverPort()), QList<qint64>{qint64(::getpid())});
    EXPECT_TRUE(SidecarReaper::pidsListening(TestUtil::closedPort()).isEmpty());
    EXPECT_TRUE(SidecarReaper::pidsListening(0).isEmpty());
    // 70000 does not fit a 16-bit port. Cut to 16 bits it would become 4464, a different and valid
    // port.
    EXPECT_TRUE(SidecarReaper::pidsListening(70000).isEmpty());
    // This process listens there, but is no llama-server.
    EXPECT_TRUE(SidecarReaper::terminateLlamaSidecar(0, server.serverPort()).isEmpty());
}

TEST(SidecarReaper, OurLlamaServerListeningOnThePortIsStoppedOthersAreNot)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable()) GTEST_SKIP() << "no python3 to listen on a port";
    QTemporaryDir dir;
    const QString server = programCopy(dir, python, QStringLiteral("llama-server"));
    ASSERT_FALSE(server.isEmpty());

    QProcess ours;
    ours.start(server, {QStringLiteral("-c"), QString::fromLatin1(kListenScript)});
    // A read may bring part of a line, so the loop goes on until a full line is there or a wait
    // fails.
    while (!ours.canReadLine() && ours.waitForReadyRead(30000)) {
    }
    ASSERT_TRUE(ours.canReadLine()) << ours.readAllStandardError().toStdString();
    const int port = ours.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    EXPECT_EQ(SidecarReaper::pidsListening(port), QList<qint64>{ours.processId()});
    // With pid 0 there is no reported child, so the server must be found through its port.
    EXPECT_EQ(SidecarReaper::terminateLlamaSidecar(0, port), QList<qint64>{ours.processId()});
    EXPECT_TRUE(ours.waitForFinished(20000));

    Grandchild foreign(server, {QStringLiteral("-c"), QString::fromLatin1(kListenScript)});
    ASSERT_GT(foreign.pid, 1);
    // The port may have arrived together with the pid line that the constructor read. Checking the
    // buffer first avoids waiting for output that will not come.
    while (!foreign.shell.canReadLine() && foreign.shell.waitForReadyRead(30000)) {
    }
    const int foreignPort = foreign.shell.readLine().trimmed().toInt();
    ASSERT_GT(foreignPort, 0);
    EXPECT_EQ(SidecarReaper::pidsListening(foreignPort), QList<qint64>{foreign.pid});
    // The line above shows that the port does lead to this pid, so the empty result comes from its
    // parent.
    EXPECT_TRUE(SidecarReaper::terminateLlamaSidecar(0, foreignPort).isEmpty());
    EXPECT_TRUE(processAlive(foreign.pid));
}

} // namespace
