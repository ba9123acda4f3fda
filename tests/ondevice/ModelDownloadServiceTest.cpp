/*
 * Drives the download engine against a fake HTTP server and checks three things: the bytes on
 * disk, the job record and the requests the server saw. Most tests route an answer, call run() and
 * compare. A file at the destination path plus ".part", with a validator file beside it, carries
 * state from one run to the next. The engine is a singleton that the fixture resets for every
 * test, so they can share one job id and one destination. Tests that act in the middle of a
 * transfer start it in a coroutine and let the event loop turn until the wanted state is reached.
 */
#include "OnDeviceFixture.h"
#include "support/TestUtil.h"

#include "l10n/AppLocalizations.h"
#include "services/downloads/ModelDownloadService.h"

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
    // A partial file from an earlier run and the validator it was fetched under.
    void holdPartial(const QByteArray &bytes, const QByteArray &validator)
    {
        // The length of this file becomes the resume offset, and the validator beside it is what
        // the engine may send as If-Range.
        writeFile(dest() + u".part"_s, bytes);
        writeFile(ModelDownloadService::validatorPathFor(dest() + u".part"_s), validator);
    }
    // Returns the engine's own verdict: true once the file is in place, false for a failed run.
    // Without a checksum the content is not compared with one. All runs share the id "job", so
    // engine().job() describes the latest of them.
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
    // Fatal on purpose: the lines below dereference the optional.
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, ModelDownloadJobStatus::ready);
    EXPECT_EQ(job->progress, 1.0);
    EXPECT_EQ(job->bytesTotal, body.size());
    ASSERT_TRUE(job->completedAt);
    EXPECT_TRUE(job->completedAt->endsWith(u'Z'));
    // The job list is also kept as JSON text under this preferences key, which is what a restarted
    // engine reads back.
    EXPECT_TRUE(preferences->getString(u"model_download_jobs_v1"_s)->contains(u"\"ready\""_s));
}

TEST_F(ModelDownloadEngine, ResumesAPartialFileWithRangeAndIfRange)
{
    const QByteArray body = blob(50000);
    // With 20000 of 50000 bytes held, the server answers 206 with bytes 20000-49999.
    holdPartial(body.left(20000), "\"v1\"");
    server.route("GET", u"/file"_s, fileWithRanges(body, "\"v1\""));
    ASSERT_TRUE(run(u"/file"_s));
    EXPECT_EQ(readFile(dest()), body);
    // The content check cannot tell a resume from a full download, as both end in the same bytes.
    // Only the request headers show that the held part was used.
    EXPECT_EQ(server.lastRequest().header("range"), "bytes=20000-");
    EXPECT_EQ(server.lastRequest().header("if-range"), "\"v1\"");
}

TEST_F(ModelDownloadEngine, StartsOverWhenTheFileChangedOnTheServer)
{
    // The partial file holds bytes of an older version: If-Range makes the
    // server send the whole new file, which replaces them.
    const QByteArray newer = blob(30000, 'k');
    // The two seeds make old and new bytes differ. Old bytes joined to the tail of the new file
    // would give 10000 + 20000 = 30000 bytes, the right length, so only comparing the content
    // reveals a mix.
    holdPartial(blob(10000, 'a'), "\"old\"");
    server.route("GET", u"/file"_s, fileWithRanges(newer, "\"new\""));
    ASSERT_TRUE(run(u"/file"_s));
    EXPECT_EQ(readFile(dest()), newer);
}

TEST_F(ModelDownloadEngine, StartsOverWhenARangeAnswerComesFromAnotherVersion)
{
    // A server that ignores If-Range but names the new version in its ETag.
    const QByteArray newer = blob(30000, 'k');
    holdPartial(blob(10000, 'a'), "\"old\"");
    server.route("GET", u"/file"_s, [newer](const FakeHttpServer::Request &request) {
        const FakeHttpServer::Handler plain = fileWithRanges(newer, "\"new\"");
        // The request is const, so a copy loses its If-Range header. The plain handler then sees a
        // bare Range and answers 206 from offset 10000 with the new ETag, leaving it to the engine
        // to notice the mismatch.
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
    // Announces 60000 bytes while only 25000 follow, so the early end is recognisable as a broken
    // transfer and not as a complete short file.
    cut.header("Content-Length", QByteArray::number(body.size()));
    cut.header("ETag", "\"v1\"");
    cut.pieces = {{body.left(25000), 0}};
    server.route("GET", u"/file"_s, cut);
    EXPECT_FALSE(run(u"/file"_s));
    std::optional<ModelDownloadJob> job = engine().job(u"job"_s);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, ModelDownloadJobStatus::failed);
    EXPECT_EQ(readFile(dest() + u".part"_s), body.left(25000));

    // The same path now gives a complete answer under the same ETag, so the 25000 bytes kept from
    // the first run are still valid.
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
    // The last segment of the request path is dropped, leaving /repo/resolve/main/, and the two
    // ".." steps lead up to /repo/. Adding cdn/blob gives this route.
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
    // The first request counts too: five redirects are followed, and the sixth 302 ends the run.
    EXPECT_EQ(server.requestCount(u"/loop"_s), 6);
}

TEST_F(ModelDownloadEngine, AWrongChecksumFailsAndLeavesNoFileBehind)
{
    const QByteArray body = blob(9000);
    server.route("GET", u"/file"_s, fileWithRanges(body, "\"v1\""));
    // A well-formed SHA-256 of other data, so the run fails on the comparison and not on the
    // format of the checksum.
    const QString wrong = QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(run(u"/file"_s, wrong));
    EXPECT_EQ(engine().job(u"job"_s)->status, ModelDownloadJobStatus::failed);
    EXPECT_FALSE(QFileInfo::exists(dest()));
    // Unlike after a dropped connection, the partial file goes as well: all 9000 bytes are there
    // but wrong, and resuming from them could never give the right file.
    EXPECT_FALSE(QFileInfo::exists(dest() + u".part"_s));

    const QString right = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    // toHex() yields lower case, so the upper-case form checks that letter case does not matter in
    // the comparison.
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
    // An HTTP error says nothing about the bytes already held, so they stay for a later resume and
    // the error answer is not written over them.
    EXPECT_EQ(readFile(dest() + u".part"_s).size(), 100);
}

TEST_F(ModelDownloadEngine, CancelEndsTheRunAsCancelledAndDeletesThePartialFile)
{
    QList<QByteArray> pieces;
    // 200 pieces at 20 ms each take about four seconds, which leaves time to cancel in the middle
    // of the body.
    for (int i = 0; i < 200; ++i)
        pieces.append(blob(1000));
    auto slow = FakeHttpServer::Response::stream(pieces, 20, "application/octet-stream");
    server.route("GET", u"/file"_s, slow);
    std::optional<bool> result;
    // The values come in as parameters, not captures: a coroutine copies its parameters into its
    // own frame, while captures would die with the temporary lambda at the end of this statement.
    // The task starts at once and reports through the reference to result.
    [](std::optional<bool> &out, QString url, QString dest) -> QCoro::Task<void> {
        out = co_await ModelDownloadService::instance().runSingleFile(u"job"_s, u"Model"_s, url, dest);
    }(result, server.url(u"/file"_s).toString(), dest());
    // Waits for bytes on disk, so that the cancel meets a running transfer with a partial file to
    // delete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(dest() + u".part"_s).size() > 0; }, 10000));
    EXPECT_TRUE(engine().isTransferActive(u"job"_s));
    TestUtil::await(engine().cancel(u"job"_s));
    // The run ends in its own coroutine, so its result is awaited separately from cancel().
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_FALSE(*result);
    EXPECT_EQ(engine().job(u"job"_s)->status, ModelDownloadJobStatus::cancelled);
    // A cancel is not a failure, so the job carries no error text.
    EXPECT_FALSE(engine().job(u"job"_s)->errorMessage);
    EXPECT_FALSE(QFileInfo::exists(dest() + u".part"_s));
    EXPECT_FALSE(engine().isTransferActive(u"job"_s));
}

TEST_F(ModelDownloadEngine, BodiesLargerThanOneWriteBlockArriveWholeFreshAndResumed)
{
    // The body is written in blocks of a few MiB: sizes on, below and above a
    // block boundary, from zero and resumed mid-block.
    constexpr int kMiB = 1024 * 1024;
    struct Case {
        int size;
        // Bytes in the partial file before the run; 0 means that there is no partial file.
        int alreadyHeld;
    };
    // In the third case 4 MiB + 1 bytes are held and 5 MiB + 122 are still to come; in the fourth,
    // 3 MiB - 7 are held and 5 MiB + 12 are to come. Neither resume starts on a whole MiB.
    for (const Case c : {Case{4 * kMiB, 0}, Case{9 * kMiB + 123, 0}, Case{9 * kMiB + 123, 4 * kMiB + 1},
                         Case{8 * kMiB + 5, 3 * kMiB - 7}}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.alreadyHeld << " held");
        const QByteArray body = blob(c.size, char('a' + c.size % 7));
        // Removes the result of the case before, so the comparison below cannot pass on a leftover
        // file.
        QFile::remove(dest());
        if (c.alreadyHeld > 0) {
            holdPartial(body.left(c.alreadyHeld), "\"v1\"");
        }
        server.route("GET", u"/big"_s, fileWithRanges(body, "\"v1\""));
        std::optional<ModelDownloadJob> last;
        ASSERT_TRUE(TestUtil::await(engine().runSingleFile(u"job"_s, u"Model"_s, server.url(u"/big"_s).toString(),
                                                           dest(), [&](const ModelDownloadJob &job) { last = job; })));
        // A plain truth check keeps a failure from printing megabytes of content.
        EXPECT_TRUE(readFile(dest()) == body);
        ASSERT_TRUE(last);
        // The count includes the bytes held before the run, not just those fetched in it.
        // Otherwise the third case would end at 5 MiB + 122 instead of 9 MiB + 123.
        EXPECT_EQ(last->bytesDownloaded, c.size);
        EXPECT_EQ(last->bytesTotal, c.size);
        EXPECT_EQ(server.lastRequest().header("range"),
                  c.alreadyHeld > 0 ? "bytes=" + QByteArray::number(c.alreadyHeld) + "-" : QByteArray());
    }
}

TEST_F(ModelDownloadEngine, ChunkedAndUnsizedBodiesArriveWhole)
{
    // Chunks of odd sizes, some larger than what one read returns; and a body
    // that simply ends with the connection.
    QList<QByteArray> pieces;
    QByteArray body;
    for (const int size : {1, 5000, 3, 300000, 17, 65536, 2})
        pieces.append(blob(size, char('a' + size % 11)));
    for (const QByteArray &piece : std::as_const(pieces))
        body += piece;
    // A chunked body marks its own end. In the second pass only the closing of the connection
    // does, and the engine must accept that as a complete file.
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "until close");
        auto answer = FakeHttpServer::Response::stream(pieces, 0, "application/octet-stream");
        answer.chunked = chunked;
        server.route("GET", u"/file"_s, answer);
        ASSERT_TRUE(run(u"/file"_s));
        EXPECT_TRUE(readFile(dest()) == body);
        // With no announced length, the count comes from the bytes received: 370559 for these
        // seven pieces.
        EXPECT_EQ(engine().job(u"job"_s)->bytesDownloaded, body.size());
    }
}

TEST_F(ModelDownloadEngine, AStoredValidatorWithALineBreakIsNotSent)
{
    // The validator file is outside input: its line break must not become a
    // header line of its own. The answer's validator differs, so the run starts over.
    const QByteArray body = blob(30000);
    holdPartial(body.left(10000), "\"v1\"\r\nX-Injected: 1");
    server.route("GET", u"/file"_s, fileWithRanges(body, "\"v1\""));
    ASSERT_TRUE(run(u"/file"_s));
    EXPECT_EQ(readFile(dest()), body);
    // Without If-Range the server answers 206 with the bytes from 10000 on, so starting over takes
    // another request. The first one is checked because it was sent while the stored validator was
    // in play.
    const FakeHttpServer::Request first = server.requests().first();
    EXPECT_EQ(first.header("range"), "bytes=10000-");
    EXPECT_TRUE(first.header("if-range").isEmpty());
    EXPECT_TRUE(first.header("x-injected").isEmpty());
}

TEST_F(ModelDownloadEngine, ProgressGrowsToTheTotalAndMeasuresTheSpeed)
{
    // Pieces spread over about a second: enough for the speed to be measured.
    QList<FakeHttpServer::Piece> pieces;
    QByteArray body;
    for (int i = 0; i < 40; ++i) {
        const QByteArray piece = blob(2000, char('a' + i % 20));
        // 40 pieces of 2000 bytes, 25 ms apart, make 80000 bytes in about one second.
        pieces.append({piece, 25});
        body += piece;
    }
    FakeHttpServer::Response slow;
    slow.chunked = false;
    slow.header("Content-Length", QByteArray::number(body.size()));
    slow.pieces = pieces;
    server.route("GET", u"/file"_s, slow);
    QList<ModelDownloadJob> reports;
    ASSERT_TRUE(TestUtil::await(engine().runSingleFile(u"job"_s, u"Model"_s, server.url(u"/file"_s).toString(), dest(),
                                                       [&](const ModelDownloadJob &job) { reports.append(job); })));
    EXPECT_EQ(readFile(dest()), body);
    qint64 previous = 0;
    bool measured = false;
    for (const ModelDownloadJob &report : std::as_const(reports)) {
        EXPECT_GE(report.bytesDownloaded, previous);
        previous = report.bytesDownloaded;
        measured = measured || report.bytesPerSecond > 0;
        // Reports from before the first byte, or with another status, are left out, as total and
        // progress are only checked during the transfer. At 20000 of 80000 bytes the progress has
        // to be 0.25.
        if (report.status == ModelDownloadJobStatus::downloading && report.bytesDownloaded > 0) {
            EXPECT_EQ(report.bytesTotal, body.size());
            EXPECT_DOUBLE_EQ(report.progress, double(report.bytesDownloaded) / double(body.size()));
        }
    }
    // One report with a speed is enough: early ones may come before there is anything to measure.
    EXPECT_TRUE(measured);
    EXPECT_EQ(reports.last().status, ModelDownloadJobStatus::ready);
    EXPECT_EQ(reports.last().bytesDownloaded, body.size());
}

TEST_F(ModelDownloadEngine, ACancelBeforeTheAnswerLeavesNoPartialFileBehind)
{
    // The answer comes after the cancel: the transfer must not create the
    // partial file that the cancel has just deleted.
    auto late = FakeHttpServer::Response::text(blob(5000), 200);
    late.delayMs = 300;
    server.route("GET", u"/file"_s, late);
    std::optional<bool> result;
    [](std::optional<bool> &out, QString url, QString dest) -> QCoro::Task<void> {
        out = co_await ModelDownloadService::instance().runSingleFile(u"job"_s, u"Model"_s, url, dest);
    }(result, server.url(u"/file"_s).toString(), dest());
    // Once the request has arrived, the answer is still 300 ms away, so the cancel falls between
    // the two.
    ASSERT_TRUE(server.waitForRequests(1));
    TestUtil::await(engine().cancel(u"job"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_FALSE(*result);
    EXPECT_EQ(engine().job(u"job"_s)->status, ModelDownloadJobStatus::cancelled);
    // Waits longer than the 300 ms delay, so a late answer has had its chance to create a file
    // before the checks.
    QTest::qWait(500);
    EXPECT_FALSE(QFileInfo::exists(dest() + u".part"_s));
    EXPECT_FALSE(QFileInfo::exists(dest()));
}

TEST_F(ModelDownloadEngine, FailuresAreWordedInTheChosenLanguage)
{
    // The language belongs to a singleton that outlives the test, and other tests compare English
    // texts. The destructor puts it back however the test ends.
    struct LanguageGuard {
        ~LanguageGuard() { AppLocalizations::instance().setLanguage(u"en"_s); }
    } guard;
    AppLocalizations::instance().setLanguage(u"de"_s);
    server.route("GET", u"/gone"_s, FakeHttpServer::Response::withStatus(404));
    server.route("GET", u"/loop"_s, FakeHttpServer::Response::withStatus(302).header("Location", "/loop"));
    const QString gone = server.url(u"/gone"_s).toString();
    // A local file is no download source: refused before anything is read or written.
    writeFile(dir.filePath(u"local.bin"_s), blob(100));
    const QString local = QUrl::fromLocalFile(dir.filePath(u"local.bin"_s)).toString();
    const QList<QPair<QString, QString>> cases{{gone, u"HTTP 404 für "_s + gone},
                                               {server.url(u"/loop"_s).toString(), u"Zu viele Weiterleitungen"_s},
                                               {local, u"Von "_s + local + u" kann nicht heruntergeladen werden"_s}};
    for (const auto &[url, text] : cases) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_FALSE(TestUtil::await(engine().runSingleFile(u"job"_s, u"Model"_s, url, dest())));
        EXPECT_EQ(engine().job(u"job"_s)->errorMessage, text);
    }
    EXPECT_FALSE(QFileInfo::exists(dest()));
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
    // The 42 in the middle is not a job object. It must be skipped without losing its neighbours,
    // so three entries give two jobs.
    const std::string text = "[" + stored.toJson().dump() + ",42," + done.toJson().dump() + "]";
    // Must come before restart(), which builds new preferences from the same file: the engine sees
    // the text only by way of the disk.
    preferences->setString(u"model_download_jobs_v1"_s, QString::fromStdString(text));
    restart();
    TestUtil::await(engine().init());
    ASSERT_EQ(engine().jobs().size(), 2);
    EXPECT_EQ(engine().job(u"asset"_s)->status, ModelDownloadJobStatus::interrupted);
    EXPECT_EQ(engine().job(u"asset"_s)->errorMessage, u"Download was interrupted. Resuming automatically…"_s);
    EXPECT_EQ(engine().job(u"done"_s)->status, ModelDownloadJobStatus::ready);
    // Neither an interrupted nor a ready job counts as active.
    EXPECT_FALSE(engine().firstActiveJob());
}

TEST_F(ModelDownloadEngine, TransientDownloadsFailAfterACancelUntilTheRequestIsReset)
{
    server.route("GET", u"/file"_s, fileWithRanges(blob(100), "\"v\""));
    const QString partial = dir.filePath(u"f.part"_s);
    // No transfer runs under this id yet. The cancel is remembered, and the download started next
    // fails with "cancelled" until resetCancelRequest() clears it.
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
    // This call leaves its result at the partial path it was given and does not move it elsewhere.
    EXPECT_EQ(readFile(partial).size(), 100);
}

} // namespace
