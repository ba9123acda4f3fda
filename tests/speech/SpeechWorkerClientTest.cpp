/*
 * Tests the frame format spoken with the speech worker process and the client that starts, feeds
 * and ends that process. The protocol tests need no process; the client tests run the real worker,
 * mostly in its echo role, or a small shell script in its place. Replies, time limits and process
 * ends reach the client through the Qt event loop, so the tests keep that loop turning while they
 * wait. Elapsed-time bounds are chosen between two possible causes, so that passing shows which
 * one ended the wait.
 */
#include "support/SpeechRuntime.h"

#include "support/TestUtil.h"

#include "services/speech/SpeechWorkerClient.h"
#include "services/speech/SpeechWorkerProtocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>
#include <signal.h>

#include <gtest/gtest.h>

namespace
{

// Polls a condition while keeping the event loop alive, for waits that have no task to await.
template <typename F> bool waitUntilClient(F done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // processEvents returns when nothing is pending; the 20 ms only cap a long run of events, so
    // the condition is asked again at short intervals.
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition that came true in the last round counts even if the time is
    // up. It may therefore run again after returning true and should have no side effects.
    return done();
}

// Sets the runtime folder before asking for the default program, so a test that runs alone gets
// the same worker setup as one that runs after others.
QString workerProgram()
{
    SherpaOnnxLibrary::setRuntimeDirForTesting(SpeechRuntime::dir());
    return SpeechWorkerClient::defaultProgram();
}

} // namespace

TEST(SpeechWorkerProtocol, FramesSurviveAnySplitOfTheStream)
{
    namespace P = SpeechWorkerProtocol;
    // Covers a short payload, an empty one and one of 4000 bytes, so frame ends fall at uneven
    // places in the stream.
    const QByteArray stream = P::encode(7, P::kOk, "hello") + P::encode(8, P::kError, QByteArray()) +
                              P::encode(9, P::kDecode, QByteArray(4000, 'a'));
    // A step of 1 delivers the stream byte by byte, so most appends complete no frame; a step of
    // 4096 can deliver several frames in one append.
    for (int step : {1, 3, 9, 4096}) {
        P::FrameReader reader;
        QList<P::Frame> frames;
        bool broken = false;
        for (int at = 0; at < stream.size(); at += step) {
            reader.append(stream.mid(at, step));
            // One append may complete more than one frame, so the reader is drained until it has
            // nothing whole left; taking a single frame per append would leave the rest behind.
            while (auto frame = reader.next(&broken))
                frames.append(*frame);
        }
        ASSERT_FALSE(broken);
        ASSERT_EQ(frames.size(), 3) << step;
        EXPECT_EQ(frames[0].id, 7u);
        EXPECT_EQ(frames[0].kind, P::kOk);
        EXPECT_EQ(frames[0].payload, "hello");
        EXPECT_EQ(frames[1].payload, QByteArray());
        EXPECT_EQ(frames[2].payload, QByteArray(4000, 'a'));
        EXPECT_EQ(frames[2].kind, P::kDecode);
    }
}

// A wrong length cannot be skipped, since nothing after it tells where the next frame starts; the
// reader reports the stream as broken instead of returning a frame.
TEST(SpeechWorkerProtocol, ALengthNoFrameCanHaveBreaksTheStream)
{
    namespace P = SpeechWorkerProtocol;
    // 0 and 4 lie below the smallest frame, and the last value is one above the largest.
    for (quint32 length : {0u, 4u, P::kMaxFrameBytes + 1}) {
        P::FrameReader reader;
        QByteArray bytes(4, 0);
        qToLittleEndian<quint32>(length, bytes.data());
        // Sixteen bytes are more than the short lengths ask for, so the reader has no reason to
        // wait for more. For the oversized length they are far too few: it must be rejected from
        // the length alone, without waiting for the body.
        reader.append(bytes + QByteArray(16, 'x'));
        bool broken = false;
        EXPECT_FALSE(reader.next(&broken).has_value());
        EXPECT_TRUE(broken) << length;
    }
}

TEST(SpeechWorkerClient, AnswersEachRequestByItsId)
{
    SpeechWorkerClient client;
    ASSERT_TRUE(
        TestUtil::await(client.start({QStringLiteral("--role"), QStringLiteral("echo")}, 30000, workerProgram())))
        << client.lastError().toStdString();
    EXPECT_EQ(client.engineVersion(), QStringLiteral("echo"));
    // The echo role answers with the number of samples it received, so the reply shows that the
    // payload arrived in full and belongs to this request.
    const SpeechWorkerReply a = TestUtil::await(client.decode(QVector<float>(1600, 0.5f), 10000));
    const SpeechWorkerReply b = TestUtil::await(client.decode(QVector<float>(3, 0.1f), 10000));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, QStringLiteral("1600 samples"));
    EXPECT_EQ(b.text, QStringLiteral("3 samples"));
    client.shutdown();
    EXPECT_FALSE(client.isRunning());
}

// A request far larger than the pipe reaches the worker whole and in order
// with the one sent after it; while the worker does not read, sending never
// holds up the event loop (the request fails at its time limit, not when the
// worker ends).
TEST(SpeechWorkerClient, RequestsLargerThanThePipeNeverBlockTheSender)
{
    SpeechWorkerClient client;
    ASSERT_TRUE(
        TestUtil::await(client.start({QStringLiteral("--role"), QStringLiteral("echo")}, 30000, workerProgram())));
    // A million floats of four bytes are about 4 MB. Both requests are issued before either is
    // awaited, so the small one is queued behind a large one that is still being sent.
    auto big = client.decode(QVector<float>(1000000, 0.25f), 30000);
    auto small = client.decode(QVector<float>(7, 0.f), 30000);
    EXPECT_EQ(TestUtil::await(std::move(big)).text, QStringLiteral("1000000 samples"));
    EXPECT_EQ(TestUtil::await(std::move(small)).text, QStringLiteral("7 samples"));

    QTemporaryDir dir;
    const QString deaf = dir.filePath(QStringLiteral("deaf.sh"));
    QFile script(deaf);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes one ready-made frame, with a little-endian length of 6 in front, which is
    // enough for the start to succeed. It then never reads its input, so the pipe fills up. With
    // exec the sleep takes over the shell's process id, so a kill of the worker reaches it
    // directly.
    script.write("#!/bin/sh\nprintf '\\006\\000\\000\\000\\000\\000\\000\\000r1'\nexec sleep 6\n");
    // Closing writes out the buffered text and leaves no writer on the file when it is executed.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SpeechWorkerClient stuck;
    ASSERT_TRUE(TestUtil::await(stuck.start({}, 30000, deaf))) << stuck.lastError().toStdString();
    QElapsedTimer clock;
    clock.start();
    const SpeechWorkerReply reply = TestUtil::await(stuck.decode(QVector<float>(1000000, 0.f), 300));
    EXPECT_EQ(reply.text, QString::fromLatin1(SpeechWorkerClient::kTimeoutMessage));
    // The script lives for 6 seconds, so an answer within 4 comes from the 300 ms limit and not
    // from the worker's end.
    EXPECT_LT(clock.elapsed(), 4000);
}

TEST(SpeechWorkerClient, ARequestPastItsTimeLimitFailsAndTheWorkerIsKilled)
{
    SpeechWorkerClient client;
    // The worker delays its answer by 20 seconds, far beyond the 300 ms the request is given; the
    // 15 second bound below stays under that delay.
    ASSERT_TRUE(TestUtil::await(client.start(
        {QStringLiteral("--role"), QStringLiteral("echo"), QStringLiteral("--delay-ms"), QStringLiteral("20000")},
        30000, workerProgram())));
    QElapsedTimer clock;
    clock.start();
    const SpeechWorkerReply reply = TestUtil::await(client.decode(QVector<float>(10, 0.f), 300));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, QString::fromLatin1(SpeechWorkerClient::kTimeoutMessage));
    EXPECT_LT(clock.elapsed(), 15000);
    // The stuck worker is gone, and later requests fail at once.
    QElapsedTimer gone;
    gone.start();
    // The end of the process is noticed through the event loop, so isRunning can stay true for a
    // while after the request has failed.
    while (client.isRunning() && gone.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(client.isRunning());
    EXPECT_FALSE(TestUtil::await(client.decode(QVector<float>(10, 0.f), 1000)).ok);
}

TEST(SpeechWorkerClient, AWorkerKilledMidRequestFailsTheWaitingRequestAtOnce)
{
    SpeechWorkerClient client;
    ASSERT_TRUE(TestUtil::await(client.start(
        {QStringLiteral("--role"), QStringLiteral("echo"), QStringLiteral("--delay-ms"), QStringLiteral("20000")},
        30000, workerProgram())));
    const qint64 pid = client.pid();
    // kill with 0 or a negative id would signal a whole group of processes, the test itself
    // perhaps among them, so the test stops here without a real id.
    ASSERT_GT(pid, 0);
    // Fires from the event loop while the request below is waiting. The id is captured by value,
    // so the timer does not touch the client.
    QTimer::singleShot(200, [pid] { ::kill(pid_t(pid), SIGKILL); });
    QElapsedTimer clock;
    clock.start();
    // The limit of 60 seconds and the worker's delay of 20 both lie beyond the 15 checked below,
    // so only the kill can explain a failure in time.
    const SpeechWorkerReply reply = TestUtil::await(client.decode(QVector<float>(10, 0.f), 60000));
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.text.startsWith(QString::fromLatin1(SpeechWorkerClient::kEndedMessage)))
        << reply.text.toStdString();
    EXPECT_LT(clock.elapsed(), 15000);
}

TEST(SpeechWorkerClient, AWorkerWithoutTheEngineLibraryReportsTheEngineUnavailable)
{
    // The worker alone in a folder: its engine library is not beside it.
    QTemporaryDir dir;
    const QString lonely = dir.filePath(QStringLiteral("parvel-speech-worker"));
    ASSERT_TRUE(QFile::copy(workerProgram(), lonely));
    SpeechWorkerClient client;
    // The model files named do not exist either, yet the error must be about the engine: the
    // library's absence has to be reported ahead of that of the files.
    EXPECT_FALSE(TestUtil::await(client.start(
        {QStringLiteral("--role"), QStringLiteral("whisper"), QStringLiteral("--encoder"), QStringLiteral("e.onnx"),
         QStringLiteral("--decoder"), QStringLiteral("d.onnx"), QStringLiteral("--tokens"), QStringLiteral("t.txt")},
        30000, lonely)));
    EXPECT_TRUE(client.lastError().startsWith(QLatin1String("speech engine unavailable")))
        << client.lastError().toStdString();
}

TEST(SpeechWorkerClient, MissingModelFilesFailTheStartWithAClearError)
{
    QTemporaryDir dir;
    QFile garbage(dir.filePath(QStringLiteral("tokens.txt")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\xff\xfe garbage\n");
    garbage.close();
    SpeechWorkerClient client;
    // Here the engine is available and the files are at fault: encoder and decoder are absent and
    // the tokens file is not valid UTF-8. The start must fail with a message, not with a dead
    // worker.
    EXPECT_FALSE(TestUtil::await(client.start(
        {QStringLiteral("--role"), QStringLiteral("whisper"), QStringLiteral("--encoder"),
         dir.filePath(QStringLiteral("missing-encoder.onnx")), QStringLiteral("--decoder"),
         dir.filePath(QStringLiteral("missing-decoder.onnx")), QStringLiteral("--tokens"), garbage.fileName()},
        60000, workerProgram())));
    EXPECT_EQ(client.lastError(), QStringLiteral("the Whisper model could not be loaded"));
}

TEST(SpeechWorkerClient, AProgramThatCannotStartFailsTheStart)
{
    QTemporaryDir dir;
    // The file is created without execute permission, so the path exists but cannot be run, unlike
    // the nonexistent one tried beside it.
    const QString notExecutable = dir.filePath(QStringLiteral("worker"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    for (const QString &program : {QStringLiteral("/nonexistent/parvel-speech-worker"), notExecutable}) {
        SCOPED_TRACE(program.toStdString());
        SpeechWorkerClient client;
        EXPECT_FALSE(TestUtil::await(client.start({}, 5000, program)));
        EXPECT_FALSE(client.lastError().isEmpty());
        // The two flags separate a program that never ran from one that ran and turned the start
        // down; the refusing worker below must give the opposite pair.
        EXPECT_TRUE(client.couldNotRun());
        EXPECT_FALSE(client.startRefused());
    }
    // A worker that ran and refused is another matter.
    SpeechWorkerClient refusing;
    EXPECT_FALSE(
        TestUtil::await(refusing.start({QStringLiteral("--role"), QStringLiteral("none")}, 30000, workerProgram())));
    EXPECT_TRUE(refusing.startRefused());
    EXPECT_FALSE(refusing.couldNotRun());
}

// Ending a worker never waits on the caller's thread: shutdown returns while
// a busy worker (deaf to the request to exit) still runs, and the worker is
// killed and reaped in the background once its moment to exit has passed.
TEST(SpeechWorkerClient, ShutdownReturnsAtOnceAndABusyWorkerEndsInTheBackground)
{
    struct Case {
        const char *what;
        QStringList arguments;
        bool busy;
    } cases[] = {
        {"busy in a request", {"--role", "echo", "--delay-ms", "20000"}, true},
        {"between requests", {"--role", "echo"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SpeechWorkerClient client;
        ASSERT_TRUE(TestUtil::await(client.start(c.arguments, 30000, workerProgram())))
            << client.lastError().toStdString();
        const pid_t pid = pid_t(client.pid());
        ASSERT_GT(pid, 0);
        std::optional<SpeechWorkerReply> answered;
        // The coroutine reaches its captures through the lambda object, so waiting, answered and
        // client must outlive it. The busy case ensures this by waiting for the answer before the
        // round ends.
        auto waiting = [&]() -> QCoro::Task<void> {
            answered = co_await client.decode(QVector<float>(10, 0.f), 60000);
        };
        // Frames are read in order: the worker sleeps in this request before
        // it can see that it should exit.
        if (c.busy) waiting();
        client.shutdown();
        EXPECT_FALSE(client.isRunning());
        if (c.busy) {
            // Signal 0 delivers nothing and only asks whether the id exists. It has to be asked
            // right after shutdown, before the event loop gets a chance to clean up the worker.
            EXPECT_EQ(::kill(pid, 0), 0) << "shutdown waited for the worker to end";
            // One second is far less than the worker's delay or the request's limit, so the
            // failure must come from shutdown itself.
            ASSERT_TRUE(waitUntilClient([&] { return answered.has_value(); }, 1000));
            EXPECT_FALSE(answered->ok);
        }
        // An ended process keeps its id until its parent reaps it, so this turns true only after
        // reaping. The 15 seconds stay below the 20 second delay: a busy worker has to be killed
        // to meet them.
        EXPECT_TRUE(waitUntilClient([&] { return ::kill(pid, 0) != 0; }, 15000)) << "the worker was never reaped";
    }
}
