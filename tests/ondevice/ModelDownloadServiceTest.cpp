#include "OnDeviceFixture.h"
#include "support/TestUtil.h"

#include "services/ondevice/ModelDownloadService.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace
{

class ModelDownloadEngine : public OnDeviceFixture
{
protected:
    ModelDownloadService &engine() { return ModelDownloadService::instance(); }
    QString dest() const { return dir.filePath(u"models/model.gguf"_s); }
    bool run(const QString &path, std::optional<QString> sha = std::nullopt)
    {
        return TestUtil::await(
            engine().runSingleFile(u"job"_s, u"Model"_s, server.url(path).toString(), dest(), {}, std::move(sha)));
    }
};

TEST_F(ModelDownloadEngine, DownloadsAFileIntoPlaceAndRecordsTheReadyJob)
{
    const QByteArray body = blob(70000);
    server.route("GET", u"/file"_s, fileWithRanges(body, "\"v1\""));
    ASSERT_TRUE(run(u"/file"_s));
    EXPECT_EQ(readFile(dest()), body);
    EXPECT_FALSE(QFileInfo::exists(dest() + u".part"_s));
    const std::optional<ModelDownloadJob> job = engine().job(u"job"_s);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, ModelDownloadJobStatus::ready);
    EXPECT_EQ(job->progress, 1.0);
    EXPECT_EQ(job->bytesTotal, body.size());
    ASSERT_TRUE(job->completedAt);
    EXPECT_TRUE(job->completedAt->endsWith(u'Z'));
    EXPECT_TRUE(preferences->getString(u"model_download_jobs_v1"_s)->contains(u"\"ready\""_s));
}

TEST_F(ModelDownloadEngine, ResumesAPartialFileWithRangeAndIfRange)
{
    const QByteArray body = blob(50000);
    writeFile(dest() + u".part"_s, body.left(20000));
    writeFile(ModelDownloadService::validatorPathFor(dest() + u".part"_s), "\"v1\"");
    server.route("GET", u"/file"_s, fileWithRanges(body, "\"v1\""));
    ASSERT_TRUE(run(u"/file"_s));
    EXPECT_EQ(readFile(dest()), body);
    EXPECT_EQ(server.lastRequest().header("range"), "bytes=20000-");
    EXPECT_EQ(server.lastRequest().header("if-range"), "\"v1\"");
}

TEST_F(ModelDownloadEngine, StartsOverWhenTheFileChangedOnTheServer)
{
    // The partial file holds bytes of an older version: If-Range makes the
    // server send the whole new file, which replaces them.
    const QByteArray newer = blob(30000, 'k');
    writeFile(dest() + u".part"_s, blob(10000, 'a'));
    writeFile(ModelDownloadService::validatorPathFor(dest() + u".part"_s), "\"old\"");
    server.route("GET", u"/file"_s, fileWithRanges(newer, "\"new\""));
    ASSERT_TRUE(run(u"/file"_s));
    EXPECT_EQ(readFile(dest()), newer);
}

TEST_F(ModelDownloadEngine, StartsOverWhenARangeAnswerComesFromAnotherVersion)
{
    // A server that ignores If-Range but names the new version in its ETag.
    const QByteArray newer = blob(30000, 'k');
    writeFile(dest() + u".part"_s, blob(10000, 'a'));
    writeFile(ModelDownloadService::validatorPathFor(dest() + u".part"_s), "\"old\"");
    server.route("GET", u"/file"_s, [newer](const FakeHttpServer::Request &request) {
        const FakeHttpServer::Handler plain = fileWithRanges(newer, "\"new\"");
        FakeHttpServer::Request withoutIfRange = request;
        withoutIfRange.headers.removeIf([](const FakeHttpServer::Header &h) { return h.name.toLower() == "if-range"; });
        return plain(withoutIfRange);
    });
    ASSERT_TRUE(run(u"/file"_s));
    EXPECT_EQ(readFile(dest()), newer);
}

TEST_F(ModelDownloadEngine, AConnectionDroppedMidFileKeepsThePartialFileAndTheNextRunResumes)
{
    const QByteArray body = blob(60000);
    FakeHttpServer::Response cut;
    cut.status = 200;
    cut.chunked = false;
    cut.header("Content-Length", QByteArray::number(body.size()));
    cut.header("ETag", "\"v1\"");
    cut.pieces = {{body.left(25000), 0}};
    server.route("GET", u"/file"_s, cut);
    EXPECT_FALSE(run(u"/file"_s));
    std::optional<ModelDownloadJob> job = engine().job(u"job"_s);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, ModelDownloadJobStatus::failed);
    EXPECT_EQ(readFile(dest() + u".part"_s), body.left(25000));

    server.route("GET", u"/file"_s, fileWithRanges(body, "\"v1\""));
    ASSERT_TRUE(run(u"/file"_s));
    EXPECT_EQ(server.lastRequest().header("range"), "bytes=25000-");
    EXPECT_EQ(readFile(dest()), body);
}

TEST_F(ModelDownloadEngine, FollowsARedirectRelativeToTheRequest)
{
    const QByteArray body = blob(4000);
    server.route("GET", u"/repo/resolve/main/model.gguf"_s,
                 FakeHttpServer::Response::withStatus(302).header("Location", "../../cdn/blob?sig=1"));
    server.route("GET", u"/repo/cdn/blob"_s, fileWithRanges(body, "\"v1\""));
    ASSERT_TRUE(run(u"/repo/resolve/main/model.gguf"_s));
    EXPECT_EQ(readFile(dest()), body);
    EXPECT_EQ(server.lastRequest().path, u"/repo/cdn/blob"_s);
    EXPECT_EQ(server.lastRequest().query, u"sig=1"_s);
}

TEST_F(ModelDownloadEngine, GivesUpAfterSixRedirects)
{
    server.route("GET", u"/loop"_s, FakeHttpServer::Response::withStatus(302).header("Location", "/loop"));
    EXPECT_FALSE(run(u"/loop"_s));
    EXPECT_EQ(engine().job(u"job"_s)->errorMessage, u"Too many redirects"_s);
    EXPECT_EQ(server.requestCount(u"/loop"_s), 6);
}

TEST_F(ModelDownloadEngine, AWrongChecksumFailsAndLeavesNoFileBehind)
{
    const QByteArray body = blob(9000);
    server.route("GET", u"/file"_s, fileWithRanges(body, "\"v1\""));
    const QString wrong = QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(run(u"/file"_s, wrong));
    EXPECT_EQ(engine().job(u"job"_s)->status, ModelDownloadJobStatus::failed);
    EXPECT_FALSE(QFileInfo::exists(dest()));
    EXPECT_FALSE(QFileInfo::exists(dest() + u".part"_s));

    const QString right = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(run(u"/file"_s, right.toUpper()));
    EXPECT_EQ(readFile(dest()), body);
}

TEST_F(ModelDownloadEngine, HttpErrorsFailWithTheStatusAndKeepThePartialFile)
{
    writeFile(dest() + u".part"_s, blob(100));
    // A failure whose text happens to say "cancelled" is still a failure.
    server.route("GET", u"/cancelled-model"_s, FakeHttpServer::Response::withStatus(500));
    EXPECT_FALSE(run(u"/cancelled-model"_s));
    const std::optional<ModelDownloadJob> job = engine().job(u"job"_s);
    EXPECT_EQ(job->status, ModelDownloadJobStatus::failed);
    EXPECT_EQ(job->errorMessage, u"HTTP 500 for "_s + server.url(u"/cancelled-model"_s).toString());
    EXPECT_EQ(readFile(dest() + u".part"_s).size(), 100);
}

TEST_F(ModelDownloadEngine, CancelEndsTheRunAsCancelledAndDeletesThePartialFile)
{
    QList<QByteArray> pieces;
    for (int i = 0; i < 200; ++i)
        pieces.append(blob(1000));
    auto slow = FakeHttpServer::Response::stream(pieces, 20, "application/octet-stream");
    server.route("GET", u"/file"_s, slow);
    std::optional<bool> result;
    [](std::optional<bool> &out, QString url, QString dest) -> QCoro::Task<void> {
        out = co_await ModelDownloadService::instance().runSingleFile(u"job"_s, u"Model"_s, url, dest);
    }(result, server.url(u"/file"_s).toString(), dest());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(dest() + u".part"_s).size() > 0; }, 10000));
    EXPECT_TRUE(engine().isTransferActive(u"job"_s));
    TestUtil::await(engine().cancel(u"job"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_FALSE(*result);
    EXPECT_EQ(engine().job(u"job"_s)->status, ModelDownloadJobStatus::cancelled);
    EXPECT_FALSE(engine().job(u"job"_s)->errorMessage);
    EXPECT_FALSE(QFileInfo::exists(dest() + u".part"_s));
    EXPECT_FALSE(engine().isTransferActive(u"job"_s));
}

TEST_F(ModelDownloadEngine, ARestartTurnsARunningJobIntoAnInterruptedOne)
{
    ModelDownloadJob stored;
    stored.id = u"asset"_s;
    stored.sourceUrl = u"http://127.0.0.1:1/x"_s;
    stored.destPath = dir.filePath(u"x.bin"_s);
    stored.status = ModelDownloadJobStatus::downloading;
    ModelDownloadJob done = stored;
    done.id = u"done"_s;
    done.status = ModelDownloadJobStatus::ready;
    const std::string text = "[" + stored.toJson().dump() + ",42," + done.toJson().dump() + "]";
    preferences->setString(u"model_download_jobs_v1"_s, QString::fromStdString(text));
    restart();
    TestUtil::await(engine().init());
    ASSERT_EQ(engine().jobs().size(), 2);
    EXPECT_EQ(engine().job(u"asset"_s)->status, ModelDownloadJobStatus::interrupted);
    EXPECT_EQ(engine().job(u"asset"_s)->errorMessage, u"Download was interrupted. Resuming automatically…"_s);
    EXPECT_EQ(engine().job(u"done"_s)->status, ModelDownloadJobStatus::ready);
    EXPECT_FALSE(engine().firstActiveJob());
}

TEST_F(ModelDownloadEngine, TransientDownloadsFailAfterACancelUntilTheRequestIsReset)
{
    server.route("GET", u"/file"_s, fileWithRanges(blob(100), "\"v\""));
    const QString partial = dir.filePath(u"f.part"_s);
    TestUtil::await(engine().cancel(u"mlx"_s));
    const QString failure = TestUtil::await(TestUtil::catchFailure(
        engine().downloadUrlToPartial(u"M"_s, u"mlx"_s, {}, partial, server.url(u"/file"_s).toString())));
    EXPECT_EQ(failure, u"cancelled"_s);
    engine().resetCancelRequest(u"mlx"_s);
    qint64 last = 0;
    TestUtil::await(engine().downloadUrlToPartial(
        u"M"_s, u"mlx"_s, [&](qint64 n, std::optional<qint64>, qint64) { last = n; }, partial,
        server.url(u"/file"_s).toString()));
    EXPECT_EQ(last, 100);
    EXPECT_EQ(readFile(partial).size(), 100);
}

} // namespace
