// A process streaming a reply into a real chat_app.db is killed with SIGKILL:
// the database survives and holds the reply up to its last partial save. A
// process killed while it regenerates a reply keeps the old reply and its
// versions.
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <utility>

namespace
{

// Starts this program again as the child that runs one disabled test, writing
// into dir; the child runs its test whatever shard of the program this one is.
void startCrashChild(QProcess &child, const QString &dir, const QString &filter,
                     const QList<std::pair<QString, QString>> &extra = {})
{
    // Starts from the parent's environment so the child finds the same libraries and settings,
    // then adds what the child test reads back.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PARVEL_CRASH_DIR"), dir);
    for (const auto &[key, value] : extra)
        env.insert(key, value);
    // GoogleTest applies sharding to the filtered tests too, so with these variables kept the
    // single test could fall to another shard and the child would exit without streaming.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    child.setProcessEnvironment(env);
    // Standard output is parsed for progress lines, while standard error is kept apart for the
    // failure message.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Disabled tests run only with the extra flag, so an ordinary run passes over the child tests.
    // The call does not wait; callers check waitForStarted.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter});
}

// Used by both processes: the child saves at this interval, and the parent derives from it how
// long to let the reply stream and how much text must have survived.
constexpr int kChildPartialSaveMs = 400;

// Runs in the child process only (started by the test below with its
// environment); it streams until it is killed.
TEST(CrashDuringReplyChild, DISABLED_StreamsIntoTheDatabase)
{
    const QString dir = qEnvironmentVariable("PARVEL_CRASH_DIR");
    // Without a parent there is no directory to write to, so running the disabled tests by hand
    // stops here, before a database is opened.
    if (dir.isEmpty()) GTEST_SKIP();
    // Set before the database service is created, so that the file lands in the directory the
    // parent inspects later.
    AppPaths::setRootForTesting(dir);
    DatabaseService db;
    ChatProvider provider;
    provider.setDatabaseService(&db);
    provider.liveReply().setPartialSaveIntervalMs(kChildPartialSaveMs);
    CloudApiProvider server;
    server.id = QStringLiteral("peer");
    server.name = QStringLiteral("Peer");
    server.type = CloudApiType::openaiCompatible;
    server.baseUrl = qEnvironmentVariable("PARVEL_CRASH_URL");
    server.selectedModel = qEnvironmentVariable("PARVEL_CRASH_MODEL");
    // Captured by value, so the source has its own copy of the server. The one entry serves both
    // as the list and as the active provider.
    provider.setCloudProvidersSource([server] { return ChatProvider::CloudProviders{{server}, server}; });
    TestUtil::await(provider.createNewConversation());
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("cloud");
    settings.serverUrl = *server.baseUrl;
    settings.selectedModel = server.selectedModel;
    // Set high so that the token limit does not end the reply before the kill arrives.
    settings.maxTokens = 100000;

    // What has streamed so far, reported often enough to bound what a save may miss.
    QTimer report;
    // A QTimer fires only while an event loop runs, so the reports come out during the wait for
    // sendMessage below.
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("streamed %lld\n", static_cast<long long>(provider.openChat().partialResponseContent().size()));
        // Output to a pipe is buffered in blocks. Without the flush, lines would reach the parent
        // late, and those still buffered at the SIGKILL would be lost.
        std::fflush(stdout);
    });
    report.start(50);
    TestUtil::await(provider.sendMessage(QStringLiteral("Write forever"), settings, nullptr, nullptr));
    std::printf("finished\n");
    std::fflush(stdout);
}

// Runs in the child process only: a chat with one reply and an earlier version
// of it, regenerated from a server on 127.0.0.1 that never stops streaming.
TEST(CrashDuringRegenerationChild, DISABLED_RegeneratesIntoTheDatabase)
{
    const QString dir = qEnvironmentVariable("PARVEL_CRASH_DIR");
    if (dir.isEmpty()) GTEST_SKIP();
    AppPaths::setRootForTesting(dir);
    DatabaseService db;
    ChatProvider provider;
    provider.setDatabaseService(&db);
    provider.liveReply().setPartialSaveIntervalMs(kChildPartialSaveMs);
    // Lives in the child, so the kill ends the server and the client together.
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    CloudApiProvider endpoint;
    endpoint.id = QStringLiteral("fake");
    endpoint.name = QStringLiteral("Fake");
    endpoint.type = CloudApiType::openaiCompatible;
    endpoint.baseUrl = server.baseUrlString();
    endpoint.selectedModel = QStringLiteral("m1");
    provider.setCloudProvidersSource([endpoint] { return ChatProvider::CloudProviders{{endpoint}, endpoint}; });
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("cloud");
    settings.serverUrl = *endpoint.baseUrl;
    settings.selectedModel = endpoint.selectedModel;
    // Builds a complete reply from one content event and the end marker. The text is pasted into
    // the JSON as it is, so it must not contain quotes or backslashes.
    const auto answer = [](const QByteArray &text) {
        return FakeHttpServer::Response::stream(
            {"data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\n", "data: [DONE]\n\n"}, 0,
            "text/event-stream");
    };
    TestUtil::await(provider.createNewConversation());
    server.route("POST", "/v1/chat/completions", answer("First version."));
    TestUtil::await(provider.sendMessage(QStringLiteral("Tell me about rivers"), settings, nullptr, nullptr));
    // Replaces the answer for the same path, so the regeneration yields the second text and the
    // first becomes an earlier version.
    server.route("POST", "/v1/chat/completions", answer("Second version."));
    TestUtil::await(provider.editing().regenerateLastResponse(settings, nullptr, nullptr));
    // Lets background work begun by the two finished replies end before the route changes again
    // and the regeneration to be interrupted starts.
    ASSERT_TRUE(QTest::qWaitFor([&provider] { return provider.backgroundJobs().idle(); }, 10000));

    QList<QByteArray> endless;
    // Numbered words with no [DONE] event among them, unlike the two short answers above.
    for (int i = 0; i < 5000; ++i)
        endless.append("data: {\"choices\":[{\"delta\":{\"content\":\"w" + QByteArray::number(i) + " \"}}]}\n\n");
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream(endless, 20, "text/event-stream"));
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("streamed %lld\n", static_cast<long long>(provider.openChat().partialResponseContent().size()));
        std::fflush(stdout);
    });
    // Started only now, so each report belongs to the third reply and the parent cannot mistake
    // the two finished ones for it.
    report.start(50);
    TestUtil::await(provider.editing().regenerateLastResponse(settings, nullptr, nullptr));
    std::printf("finished\n");
    std::fflush(stdout);
}

// One progress report. atMs is the time on the parent's clock when the line was read, so the child
// had streamed that length by then at the latest.
struct Sample {
    qint64 atMs;
    qint64 length;
};

// Runs SQLite's own check through a separate handle and returns the first row, which is "ok" for a
// sound file. A failed prepare or step leaves the result empty, which also fails the comparison
// with "ok".
QString integrityOf(const QString &path)
{
    sqlite3 *handle = nullptr;
    // Without the create flag a missing file is an error instead of a new, empty and therefore
    // sound database. Write access lets SQLite recover from a journal left by the killed process.
    if (sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // A failed open can still hand back a handle that has to be released; closing a null one
        // does nothing.
        sqlite3_close(handle);
        return QStringLiteral("cannot open");
    }
    sqlite3_stmt *stmt = nullptr;
    QString result;
    if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        // The text belongs to the statement, so it is copied before the finalize.
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return result;
}

TEST(CrashDuringReply, AKilledStreamLeavesASoundDatabaseAndTheSavedPartialReply)
{
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();

    // Each round has its own directory and child, so the kill can hit a different moment of the
    // write cycle. The llama server is shared by all three.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Declared after the directory and so destroyed first: if an assertion returns early,
        // QProcess ends the child before its files are removed.
        QProcess child;
        startCrashChild(child, dir.path(), QStringLiteral("CrashDuringReplyChild.DISABLED_StreamsIntoTheDatabase"),
                        {{QStringLiteral("PARVEL_CRASH_URL"), peer.baseUrl().toString()},
                         {QStringLiteral("PARVEL_CRASH_MODEL"), peer.modelAlias()}});
        ASSERT_TRUE(child.waitForStarted());

        QElapsedTimer clock;
        clock.start();
        QList<Sample> samples;
        QByteArray pending;
        // A read from the pipe can stop in the middle of a line, so only text up to a line break
        // is parsed and the rest waits in pending. Otherwise "streamed 12" followed by "34" would
        // count as 12. Other test output is dropped.
        const auto readSamples = [&] {
            pending += child.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(nl);
                pending.remove(0, nl + 1);
                if (line.startsWith("streamed ")) samples.append({clock.elapsed(), line.mid(9).toLongLong()});
            }
        };
        // Kill it well into the reply, after several partial saves.
        qint64 streamingSince = -1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                readSamples();
                // Reports of length 0 come before the first text and do not start the clock.
                if (streamingSince < 0 && !samples.isEmpty() && samples.last().length > 0) {
                    streamingSince = samples.last().atMs;
                }
                // Four intervals of 400 ms, so the kill comes more than 1600 ms after the first
                // text was seen.
                return streamingSince >= 0 && clock.elapsed() - streamingSince > 4 * kChildPartialSaveMs;
            },
            120000))
            << child.readAllStandardError().right(2000).constData();
        readSamples();
        // Taken just before the signal, so no sample carries a later time.
        const qint64 killedAt = clock.elapsed();
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        // The process must be gone before its database is opened here.
        ASSERT_TRUE(child.waitForFinished(10000));
        // Shows that the signal ended the child; one that had finished its reply by itself would
        // report a normal exit.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        // What had streamed one save interval (plus the time a report takes
        // to arrive) before the kill must be in the stored partial reply.
        qint64 mustHave = 0;
        // Samples are in time order, so the last one old enough wins. With a kill at 5000 ms, the
        // newest that counts was read at 3600 ms or before.
        for (const Sample &s : std::as_const(samples)) {
            if (s.atMs <= killedAt - kChildPartialSaveMs - 1000) mustHave = s.length;
        }
        AppPaths::setRootForTesting(dir.path());
        // Drops any connection this process still has, so the next one is opened under the root
        // just set.
        DatabaseService::closeForTesting();
        // Checked before DatabaseService opens the file, so the result describes what the kill
        // left behind.
        EXPECT_EQ(integrityOf(DatabaseService::databasePath()), QStringLiteral("ok"));
        DatabaseService db;
        const QList<ChatConversation> conversations = TestUtil::await(db.getAllConversations());
        ASSERT_EQ(conversations.size(), 1);
        const QList<ChatMessage> rows = TestUtil::await(db.getMessagesForConversation(conversations[0].id));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].content, QStringLiteral("Write forever"));
        // The prefix tells an interrupted reply from a finished one.
        EXPECT_TRUE(rows[1].id.startsWith(QLatin1String("partial_")));
        EXPECT_GE(rows[1].content.size(), mustHave);
        // mustHave stays 0 if no sample was old enough, and then the check above would accept an
        // empty reply.
        EXPECT_GT(rows[1].content.size(), 0);
        // Closed and pointed elsewhere before the temporary directory is deleted at the end of the
        // round.
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(QString());
    }
}

TEST(CrashDuringReply, AProcessKilledWhileItRegeneratesKeepsTheOldReplyAndItsVersions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    startCrashChild(child, dir.path(),
                    QStringLiteral("CrashDuringRegenerationChild.DISABLED_RegeneratesIntoTheDatabase"));
    ASSERT_TRUE(child.waitForStarted());

    // Kill it well into the new reply, after several partial saves.
    QElapsedTimer clock;
    clock.start();
    qint64 streamingSince = -1;
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            if (streamingSince < 0) {
                // Only the start of the text matters here, so the newest report is enough. If its
                // line break has not arrived, end is -1 and the next poll looks again, so a
                // half-read number is not used.
                const qsizetype at = output.lastIndexOf("streamed ");
                const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
                if (end > at && output.mid(at + 9, end - at - 9).toLongLong() > 0) streamingSince = clock.elapsed();
            }
            return streamingSince >= 0 && clock.elapsed() - streamingSince > 4 * kChildPartialSaveMs;
        },
        60000))
        << child.readAllStandardError().right(2000).constData();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    AppPaths::setRootForTesting(dir.path());
    DatabaseService::closeForTesting();
    EXPECT_EQ(integrityOf(DatabaseService::databasePath()), QStringLiteral("ok"));
    {
        DatabaseService db;
        const QList<ChatConversation> conversations = TestUtil::await(db.getAllConversations());
        ASSERT_EQ(conversations.size(), 1);
        const QList<ChatMessage> rows = TestUtil::await(db.getMessagesForConversation(conversations[0].id));
        // The turn, the reply being replaced (shown as its second version,
        // the first kept beside it), and what the new reply had streamed.
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0].content, QStringLiteral("Tell me about rivers"));
        EXPECT_EQ(rows[1].content, QStringLiteral("Second version."));
        // Stops the test here if there are no versions, since the lines below read through the
        // optional and then index the list.
        ASSERT_TRUE(rows[1].alternatives.has_value());
        ASSERT_EQ(rows[1].alternatives->size(), 1);
        EXPECT_EQ(rows[1].alternatives->at(0).content, QStringLiteral("First version."));
        EXPECT_TRUE(rows[2].id.startsWith(QLatin1String("partial_")));
        EXPECT_GT(rows[2].content.size(), 0);
    }
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting(QString());
}

} // namespace
