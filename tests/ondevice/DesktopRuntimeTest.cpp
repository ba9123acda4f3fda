// The llama-server child: the real program from the build with the tiny model,
// on 127.0.0.1 with a key of its own; two application instances that leave each
// other's servers alone; leftovers of ended runs reaped by their pid files only.
#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/engine/DesktopSidecarClient.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/runtime/SidecarLoadTiming.h"
#include "services/runtime/SidecarPort.h"
#include "services/storage/AppPaths.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcoronetworkreply.h>

#include <csignal>

namespace
{

// Signal 0 delivers nothing and just tests that the process exists. The guard keeps out 0 and
// negative numbers, which kill() reads as process groups, and 1, which is init. An ended child its
// parent has not collected yet still counts as alive.
bool runtimeProcessAlive(qint64 pid)
{
    return pid > 1 && ::kill(static_cast<pid_t>(pid), 0) == 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Gives field 22 of /proc/PID/stat, the start time in clock ticks since boot, or an empty string
// if the process is gone. With the pid it tells a process from a later one that got the same
// number.
QString runtimeStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QString line = QString::fromUtf8(stat.readAll());
    // The program name in brackets may itself hold blanks and brackets, so the split starts after
    // the last one. For "12 (a) b) S 1 ..." the rest is "S 1 ...": S is field 3 at index 0, which
    // puts field 22 at index 19. A line that is too short gives an empty string.
    return line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' ')).value(19);
}

class DesktopRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override { AppPaths::setRootForTesting(root.path()); }
    void TearDown() override { AppPaths::setRootForTesting(QString()); }

    void requireServer()
    {
        if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    }

    // A manager of its own on free ports.
    std::unique_ptr<DesktopRuntimeManager> manager()
    {
        auto m = DesktopRuntimeManager::createForTesting();
        // The port is looked up when the manager is made, so the two-instance test makes its
        // second manager after the first server is up.
        m->setPortRangeForTesting(LlamaServerPeer::freeLoopbackPort(), 1);
        return m;
    }

    // Parameters are taken by value because the coroutine keeps them in its frame, while
    // references to a caller's temporaries could dangle once it suspends. Without an HTTP answer
    // the result is 0, so a refused connection is not mistaken for a 401.
    static QCoro::Task<int> statusOf(QString url, QByteArray key)
    {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(url)};
        if (!key.isEmpty()) request.setRawHeader("Authorization", "Bearer " + key);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        co_await qCoro(reply.get()).waitForFinished();
        co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // Failures come out in two ways: an error chunk ends the reading and returns "error: ..." in
    // place of the text gathered so far, while an exception passes through to whoever awaits the
    // task. The manager is held by reference and must outlive the task.
    static QCoro::Task<QString> streamText(DesktopRuntimeManager &m, int maxTokens)
    {
        DesktopSidecarClient client(m);
        QString text;
        QCoro::AsyncGenerator<ChatStreamChunk> stream =
            // Greedy: the random test model's text is the same every run. Sampled,
            // it now and then forms what the server's output parser refuses.
            client.streamChat(maxTokens, {{QStringLiteral("Hello"), QStringLiteral("user")}}, 0.0, 0.9);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if ((*it).isError()) co_return QStringLiteral("error: ") + (*it).text("error");
            text += (*it).text("content");
            co_await ++it;
        }
        co_return text;
    }

    QTemporaryDir root;
};

TEST_F(DesktopRuntimeTest, TheProgramComesFromTheBuild)
{
    auto m = DesktopRuntimeManager::createForTesting();
    // The ".." stays in this string, as it does in bundledBinaryPath(). The resolved path is
    // compared in canonical form, where /b/bin/../runtime/llama-server becomes
    // /b/runtime/llama-server.
    const QString expected =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../runtime/llama-server"));
    EXPECT_EQ(m->bundledBinaryPath(), expected);
    ASSERT_TRUE(m->resolveBinaryPath()) << "the build copies llama-server to runtime/";
    EXPECT_EQ(*m->resolveBinaryPath(), QFileInfo(expected).canonicalFilePath());
    // A program in the writable support folder is never picked up.
    QDir(AppPaths::supportDir()).mkpath(QStringLiteral("runtime"));
    QFile::copy(*m->resolveBinaryPath(), QDir(AppPaths::supportDir()).filePath(QStringLiteral("runtime/llama-server")));
    EXPECT_EQ(*m->resolveBinaryPath(), QFileInfo(expected).canonicalFilePath());
}

TEST_F(DesktopRuntimeTest, StartsTheServerStreamsAndStops)
{
    requireServer();
    auto m = manager();
    // The server computes with this machine's performance cores, one left free.
    DeviceCapability device;
    // Six cores give five threads, the number looked for in the command line below. It must be set
    // before the start, as the count is passed as an argument.
    device.performanceCores = 6;
    DeviceCapabilityService::instance().setCapabilityForTesting(device);
    // Runs when an ASSERT returns early too; the service is a singleton and would otherwise keep
    // six cores for later tests.
    struct ForgetCapability {
        ~ForgetCapability() { DeviceCapabilityService::instance().setCapabilityForTesting(std::nullopt); }
    } forget;
    ASSERT_TRUE(TestUtil::await(m->ensureStarted(LlamaServerPeer::modelPath())))
        << m->lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(m->isRunning());
    EXPECT_FALSE(m->lastError());
    const qint64 pid = m->pid();
    ASSERT_TRUE(runtimeProcessAlive(pid));

    // Loopback only; the key is in no command line.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    // Linux ends each argument in this file with a NUL byte. With blanks in their place the
    // searches can include the trailing blank, so "--threads 5 " does not match 50, nor the
    // address 127.0.0.10.
    const QByteArray args = cmdline.readAll().replace('\0', ' ');
    EXPECT_TRUE(args.contains("--host 127.0.0.1 ")) << args.constData();
    EXPECT_TRUE(args.contains(" --threads 5 ")) << args.constData();
    EXPECT_FALSE(args.contains(m->apiKey().toLatin1()));
    EXPECT_GE(m->apiKey().size(), 40);
    // Only requests with this run's key are served.
    const QString models = m->baseUrl() + QStringLiteral("/v1/models");
    // The 200 for the right key on the same URL shows that both refusals come from the key and not
    // from the path.
    EXPECT_EQ(TestUtil::await(statusOf(models, {})), 401);
    EXPECT_EQ(TestUtil::await(statusOf(models, "wrong")), 401);
    EXPECT_EQ(TestUtil::await(statusOf(models, m->apiKey().toLatin1())), 200);

    const QString text = TestUtil::await(streamText(*m, 16));
    EXPECT_FALSE(text.startsWith(QStringLiteral("error: "))) << text.toStdString();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(m->_busy()); // the stream count is released

    // The same model again: the running server serves it.
    ASSERT_TRUE(TestUtil::await(m->ensureStarted(LlamaServerPeer::modelPath())));
    EXPECT_EQ(m->pid(), pid);

    TestUtil::await(m->stop());
    EXPECT_FALSE(m->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtimeProcessAlive(pid); }, 10000));
    // Without a server the failure must be thrown: an "error: ..." text returned normally would
    // not count as one for catchFailure().
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(streamText(*m, 4))), l10nText("desktopSidecarNotRunning"));
}

TEST_F(DesktopRuntimeTest, RepliesInARowEachEndCleanly)
{
    requireServer();
    auto m = manager();
    ASSERT_TRUE(TestUtil::await(m->ensureStarted(LlamaServerPeer::modelPath())))
        << m->lastError().value_or(QString()).toStdString();
    // A one-token reply ends at the server's last event while the connection
    // may still be open; the next replies follow at once, as a chat's do.
    for (const int maxTokens : {1, 16, 1, 16, 16}) {
        // The lengths cover short before long, long before short and long before long. Each reply
        // is awaited to its end, so requests follow closely but do not overlap.
        const QString text = TestUtil::await(streamText(*m, maxTokens));
        EXPECT_FALSE(text.startsWith(QStringLiteral("error: "))) << text.toStdString();
    }
    EXPECT_FALSE(m->_busy());
    TestUtil::await(m->stop());
}

TEST_F(DesktopRuntimeTest, ASecondInstanceLeavesTheFirstOnesServerAlone)
{
    requireServer();
    auto first = manager();
    ASSERT_TRUE(TestUtil::await(first->ensureStarted(LlamaServerPeer::modelPath())))
        << first->lastError().value_or(QString()).toStdString();
    const qint64 pid = first->pid();

    // The second instance starts (and reaps leftovers) and stops on its own port.
    auto second = manager();
    // Both managers live in this process and share its application pid. Reaping runs while the
    // first server is up, when a mistake would hit it.
    TestUtil::await(second->reapStaleSidecar());
    ASSERT_TRUE(TestUtil::await(second->ensureStarted(LlamaServerPeer::modelPath())))
        << second->lastError().value_or(QString()).toStdString();
    EXPECT_NE(second->pid(), pid);
    TestUtil::await(second->stop());
    // Destroyed before the checks, so that they cover the destructor as well as stop().
    second.reset();

    EXPECT_TRUE(runtimeProcessAlive(pid));
    EXPECT_TRUE(first->isRunning());
    EXPECT_FALSE(TestUtil::await(streamText(*first, 4)).startsWith(QStringLiteral("error: ")));
    TestUtil::await(first->stop());
}

TEST_F(DesktopRuntimeTest, LeftoversOfEndedRunsAreReapedByTheirPidFilesOnly)
{
    requireServer();
    // A process id that has ended: an application run that is over.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 deadApp = gone.processId() > 0 ? gone.processId() : 999999;

    // Its llama-server, still running, and an unrelated program named in a pid file.
    QProcess leftover;
    // A child of the test, so that its end can be seen through QProcess. It has to exist, but need
    // not have loaded its model.
    leftover.start(LlamaServerPeer::serverPath(),
                   {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                    QString::number(LlamaServerPeer::freeLoopbackPort()), QStringLiteral("-m"),
                    LlamaServerPeer::modelPath()});
    ASSERT_TRUE(leftover.waitForStarted());
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(other.waitForStarted());
    // A llama-server that no pid file names (someone else's).
    QProcess foreign;
    foreign.start(LlamaServerPeer::serverPath(),
                  {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                   QString::number(LlamaServerPeer::freeLoopbackPort()), QStringLiteral("-m"),
                   LlamaServerPeer::modelPath()});
    ASSERT_TRUE(foreign.waitForStarted());

    const QDir dir(DesktopRuntimeManager::pidFolder());
    // The content is the server's pid, a blank and its start time, for example "4711 98765". The
    // file name carries the owning application's pid and, after the dash, a number that keeps
    // names apart.
    const auto writePidFile = [&](const QString &name, qint64 pid, const QString &start) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("%1 %2\n").arg(pid).arg(start).toUtf8());
    };
    // The owner is gone, and pid and start time are those of a running llama-server, so this entry
    // is due for reaping. Both values need the process to be started already.
    writePidFile(QStringLiteral("llama-server.%1-1.pid").arg(deadApp), leftover.processId(),
                 runtimeStartTime(leftover.processId()));
    // Owner, pid and start time fit here as well; what spares this process is that its program is
    // not llama-server.
    writePidFile(QStringLiteral("llama-server.%1-2.pid").arg(deadApp), other.processId(),
                 runtimeStartTime(other.processId()));
    // A live application's file (this process) is never touched.
    writePidFile(QStringLiteral("llama-server.%1-77.pid").arg(QCoreApplication::applicationPid()), foreign.processId(),
                 runtimeStartTime(foreign.processId()));

    auto m = manager();
    TestUtil::await(m->reapStaleSidecar());
    // Waiting this way runs the event loop, which QProcess needs to notice the child's end. The
    // two states checked next are then up to date as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return leftover.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(other.state(), QProcess::Running);
    EXPECT_EQ(foreign.state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("llama-server.%1-1.pid").arg(deadApp))));
    EXPECT_TRUE(
        QFile::exists(dir.filePath(QStringLiteral("llama-server.%1-77.pid").arg(QCoreApplication::applicationPid()))));
    // kill() just sends the signal. Waiting afterwards collects the children before their QProcess
    // objects are destroyed, which would warn about running processes.
    other.kill();
    foreign.kill();
    other.waitForFinished();
    foreign.waitForFinished();
}

TEST_F(DesktopRuntimeTest, FailedStartsLeaveOneShortText)
{
    // The first three cases need no real server, so none is required here. They follow the steps
    // of a start: model file, program, launch.
    auto m = manager();
    EXPECT_FALSE(TestUtil::await(m->ensureStarted(QStringLiteral("/nonexistent/model.gguf"))));
    EXPECT_EQ(m->lastError(), l10nText("desktopRuntimeModelNotFound",
                                       {{QStringLiteral("path"), QStringLiteral("/nonexistent/model.gguf")}}));

    QTemporaryDir dir;
    // From here on the model file exists, so the later cases get past the first check. Its content
    // counts in the last one.
    const QString model = dir.filePath(QStringLiteral("model.gguf"));
    QFile f(model);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a model");
    f.close();
    m->setBinaryPathForTesting(std::nullopt);
    EXPECT_FALSE(TestUtil::await(m->ensureStarted(model)));
    EXPECT_EQ(m->lastError(), l10nText("desktopRuntimeMissing"));
    EXPECT_FALSE(m->isBinaryAvailable());

    // A program the system cannot run: the launch, awaited rather than blocked
    // on, fails with its own text and leaves nothing running.
    const QString notExecutable = dir.filePath(QStringLiteral("llama-server"));
    QFile program(notExecutable);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("not a program");
    program.close();
    // Set explicitly so that the umask has no say. The file exists but may not be executed, so the
    // launch itself is what fails.
    ASSERT_TRUE(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    m->setBinaryPathForTesting(notExecutable);
    EXPECT_FALSE(TestUtil::await(m->ensureStarted(model)));
    EXPECT_EQ(m->lastError(), l10nText("desktopRuntimeCouldNotStart"));
    EXPECT_FALSE(m->isRunning());
    // The starting state must be cleared too, as the last case starts again on this same manager.
    EXPECT_FALSE(m->isStarting());

    if (!LlamaServerPeer::isAvailable()) return;
    // The real program refuses a file that is no model: its own error text, with the code.
    m->setBinaryPathForTesting(LlamaServerPeer::serverPath());
    EXPECT_FALSE(TestUtil::await(m->ensureStarted(model)));
    ASSERT_TRUE(m->lastError());
    EXPECT_TRUE(m->lastError()->contains(QStringLiteral("(code "))) << m->lastError()->toStdString();
    EXPECT_FALSE(m->isRunning());
}

TEST(SidecarRulesTest, PortsCommandsTimingsAndExitTexts)
{
    // Blanks and line breaks both separate numbers. The 1, the 0 and the word are dropped, which
    // leaves 123 and 456.
    EXPECT_EQ(SidecarPort::parseLsofPids(QStringLiteral("123\n456 1\n0 word")), (QSet<qint64>{123, 456}));
    const struct {
        // An absent command is a case apart from an empty one, and both give false. Path, quotes,
        // arguments, the .exe ending and letter case do not matter, but the program name must
        // match as a whole.
        std::optional<QString> command;
        bool isServer;
    } commands[] = {
        {QStringLiteral("/opt/app/runtime/llama-server"), true},
        {QStringLiteral("\"C:\\Program Files\\Parvel\\llama-server.exe\" --port 1"), true},
        {QStringLiteral("LLAMA-SERVER"), true},
        {QStringLiteral("llama-server-old"), false},
        {QStringLiteral(""), false},
        {std::nullopt, false},
    };
    for (const auto &c : commands)
        EXPECT_EQ(SidecarPort::commandIsLlamaServer(c.command), c.isServer)
            << c.command.value_or(QStringLiteral("<none>")).toStdString();

    const qint64 gib = 1024LL * 1024 * 1024;
    // The values fit 45 seconds plus 20 per GiB: 4 GiB gives 45 + 80 = 125. By that rule 20 GiB
    // would give 445, so 360 is a ceiling. An unknown or zero size gets the base time.
    EXPECT_EQ(SidecarLoadTiming::timeoutForModelBytes(4 * gib).count(), 125000);
    EXPECT_EQ(SidecarLoadTiming::timeoutForModelBytes(20 * gib).count(), 360000);
    EXPECT_EQ(SidecarLoadTiming::timeoutForModelBytes(std::nullopt).count(), 45000);
    EXPECT_EQ(SidecarLoadTiming::timeoutForModelBytes(0).count(), 45000);

    EXPECT_EQ(DesktopRuntimeManager::_formatExitError(QString(), 3),
              l10nText("desktopRuntimeExitedWithCode", {{QStringLiteral("code"), 3}}));
    EXPECT_EQ(DesktopRuntimeManager::_formatExitError(QStringLiteral("  "), std::nullopt), QString());
    // The two failure lines are kept in order and joined with a blank; the warning, the progress
    // line and the stack frame fall away.
    EXPECT_EQ(
        DesktopRuntimeManager::_formatExitError(
            QStringLiteral("warning: old\nloading\n0 libggml 0x1234 frame\nfailed to load model\nmain: error x"), 1),
        l10nText("desktopRuntimeErrorWithCode",
                 {{QStringLiteral("error"), QStringLiteral("failed to load model main: error x")},
                  {QStringLiteral("code"), 1}}));
    EXPECT_EQ(DesktopRuntimeManager::_formatExitError(QStringLiteral("just\nsome\nlines\nhere"), std::nullopt),
              QStringLiteral("just some lines"));
    // 6 + 400 = 406 characters are cut to 278, the last being the ellipsis, so 277 of the original
    // remain.
    const QString longLine = QStringLiteral("error ") + QString(400, QLatin1Char('x'));
    const QString cut = DesktopRuntimeManager::_formatExitError(longLine, std::nullopt);
    EXPECT_EQ(cut.size(), 278);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));

    // The server's threads: llama-server's own choice when the cores are
    // unknown, every core on a small machine, one core left over on a larger one.
    const struct {
        // Zero or less gives 0. Up to 4 cores are all used and from 5 on one is left over, so 4
        // and 5 cores both give 4 threads.
        int cores;
        int threads;
    } threadCases[] = {{0, 0}, {-1, 0}, {1, 1}, {4, 4}, {5, 4}, {6, 5}, {16, 15}};
    for (const auto &c : threadCases)
        EXPECT_EQ(DeviceCapabilityService::generationThreads(c.cores), c.threads) << c.cores << " cores";
}

} // namespace
