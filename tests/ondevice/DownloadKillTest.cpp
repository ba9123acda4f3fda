// A process downloading a model file is killed with SIGKILL: the partial file
// and the job it recorded survive, and the next run resumes where it stopped.
#include "OnDeviceFixture.h"
#include "support/TestUtil.h"

#include "services/downloads/ModelDownloadService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kBodyBytes = 300000;
constexpr int kBeforeKill = 120000;

// Runs in the child process only (started by the test below with its
// environment): downloads until it is killed.
TEST(DownloadKillChild, DISABLED_DownloadsUntilKilled)
{
    const QString dir = qEnvironmentVariable("PARVEL_KILL_DIR");
    if (dir.isEmpty()) GTEST_SKIP();
    AppPaths::setRootForTesting(dir);
    Preferences preferences(dir + u"/prefs.json"_s);
    ModelDownloadService::instance().resetForTesting(&preferences);
    TestUtil::await(ModelDownloadService::instance().runSingleFile(
        u"job"_s, u"Model"_s, qEnvironmentVariable("PARVEL_KILL_URL"), dir + u"/models/model.gguf"_s));
    ADD_FAILURE() << "the download ended before the kill";
}

class DownloadKill : public OnDeviceFixture
{
protected:
    ModelDownloadService &engine() { return ModelDownloadService::instance(); }
};

TEST_F(DownloadKill, APartialFileAndItsJobResumeAfterTheProcessWasKilled)
{
    const QByteArray body = blob(kBodyBytes);
    const QString dest = dir.filePath(u"models/model.gguf"_s);
    // The first run gets part of the file, then the server goes quiet.
    FakeHttpServer::Response slow;
    slow.status = 200;
    slow.chunked = false;
    slow.header("Content-Length", QByteArray::number(body.size()));
    slow.header("ETag", "\"v1\"");
    // The rest would come long after the test has ended.
    slow.pieces = {{body.left(kBeforeKill), 0}, {body.mid(kBeforeKill), 3600000}};
    server.route("GET", u"/file"_s, slow);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PARVEL_KILL_DIR"_s, dir.path());
    env.insert(u"PARVEL_KILL_URL"_s, server.url(u"/file"_s).toString());
    // The child runs its one test whatever shard of the tests this process is.
    env.remove(u"GTEST_TOTAL_SHARDS"_s);
    env.remove(u"GTEST_SHARD_INDEX"_s);
    child.setProcessEnvironment(env);
    child.start(
        QCoreApplication::applicationFilePath(),
        {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter=DownloadKillChild.DISABLED_DownloadsUntilKilled"_s});
    ASSERT_TRUE(child.waitForStarted(30000));
    const QString partial = dest + u".part"_s;
    // The first piece is on its way (the sanitized child's start takes a minute
    // on loaded cores); once the child has written it and the rest stays away,
    // it is killed mid-file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(partial).size() > 0; }, 300000));
    (void)QTest::qWaitFor([&] { return QFileInfo(partial).size() >= kBeforeKill; }, 10000);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const qint64 kept = QFileInfo(partial).size();
    ASSERT_GT(kept, 0);
    ASSERT_LE(kept, kBeforeKill);

    // The next start finds the job interrupted and its partial file in place.
    server.route("GET", u"/file"_s, fileWithRanges(body, "\"v1\""));
    restart();
    TestUtil::await(engine().init());
    const std::optional<ModelDownloadJob> job = engine().job(u"job"_s);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, ModelDownloadJobStatus::interrupted);
    EXPECT_EQ(readFile(partial), body.left(kept));

    // Its owner runs it again: only the rest is fetched.
    ASSERT_TRUE(TestUtil::await(engine().runSingleFile(u"job"_s, u"Model"_s, job->sourceUrl, job->destPath)));
    EXPECT_EQ(server.lastRequest().header("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(readFile(dest), body);
    EXPECT_EQ(engine().job(u"job"_s)->status, ModelDownloadJobStatus::ready);
}

} // namespace
