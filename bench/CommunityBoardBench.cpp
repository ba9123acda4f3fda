// The community board on the multi-user cloud host: the program's own
// throwaway PostgreSQL cluster and parvel-cloud as a child process on
// 127.0.0.1.
//  - The popular list of 1,000 open requests as the board reads it (HTTPS,
//    the access rules, JSON, the records), beside the same SQL statement run
//    straight through libpq in the same run, also in alternating rounds
//    ("ratio" of the medians). Target: at most 2x.
//  - A 200 MB video attachment uploaded through the board's attachment
//    service, beside a bare QNetworkAccessManager loop of the same piece
//    requests. Targets: at least 0.8x the throughput, and a peak memory
//    growth ("peak_growth_mb") within twice the piece size.
//  - A second account's vote reaching the first account's live popular list
//    (median), beside the bare NOTIFY round trip of the database.
// PARVEL_BENCH_VIDEO_MB sets another video size (the sanitizer build is slow).
#include "BenchMedian.h"
#include "BenchMemory.h"

#include "cloud/PgCluster.h"

#include "services/cloud/CloudDocument.h"
#include "services/cloud/RemoteCloudBackend.h"
#include "services/community/FeatureAttachmentService.h"
#include "services/community/FeatureRecords.h"
#include "services/community/FeatureRequestService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <poll.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace
{

constexpr int kOpenRequests = 1000;
constexpr qint64 kPieceBytes = RemoteCloudBackend::kUploadPieceBytes;

QString g_conninfo;
QTemporaryDir *g_dir = nullptr;
std::unique_ptr<QProcess> g_host;
int g_port = 0;
std::unique_ptr<RemoteCloudBackend> g_client;
// A second account for the vote that should reach the first one's list.
std::unique_ptr<RemoteCloudBackend> g_voter;
QString g_uid;
QString g_video;

qint64 videoBytes()
{
    const int mb = qEnvironmentVariableIntValue("PARVEL_BENCH_VIDEO_MB");
    return (mb > 0 ? mb : 200) * 1024LL * 1024LL;
}

QUrl hostUrl(const QString &path)
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(g_port) + path);
}

// The host (parvel-cloud, as deployed: a process of its own, so the app's
// figures are the app's alone) over a fresh database of the cluster, with
// 1,000 open requests written straight into its table.
bool startHost()
{
    PgCluster &cluster = PgCluster::shared();
    g_conninfo = cluster.createDatabase();
    const nlohmann::ordered_json config = {{"listen", "127.0.0.1"},
                                           {"port", 0},
                                           {"certificate", cluster.certificateFile().toStdString()},
                                           {"key", cluster.keyFile().toStdString()},
                                           {"database", g_conninfo.toStdString()},
                                           {"files", g_dir->filePath(QStringLiteral("objects")).toStdString()}};
    const QString configFile = g_dir->filePath(QStringLiteral("host.json"));
    QFile write(configFile);
    if (!write.open(QIODevice::WriteOnly) || write.write(QByteArray::fromStdString(config.dump())) < 0) return false;
    write.close();
    g_host = std::make_unique<QProcess>();
    g_host->setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/parvel-cloud"));
    g_host->setArguments({configFile});
    g_host->setProcessChannelMode(QProcess::MergedChannels);
    g_host->start();
    // The host says its port once the database is ready.
    QByteArray said;
    while (!said.contains('\n')) {
        if (!g_host->waitForReadyRead(60000)) return false;
        said += g_host->readAll();
    }
    const QByteArray prefix = "listening on port ";
    const qsizetype at = said.indexOf(prefix);
    if (at < 0) return false;
    g_port = said.mid(at + prefix.size()).split('\n').value(0).trimmed().toInt();
    if (g_port <= 0) return false;

    PGconn *db = PQconnectdb(g_conninfo.toUtf8().constData());
    const char *seed = "INSERT INTO documents (collection, id, data, version) "
                       "SELECT 'feature_requests', 'r' || lpad(n::text, 4, '0'), jsonb_build_object("
                       "'userId', 'seed', 'title', 'Request ' || n, 'description', 'Something to make better', "
                       "'category', 'newFeature', "
                       "'status', (ARRAY['pending','underReview','planned','inProgress','testing'])[1 + n % 5], "
                       "'voteCount', 1 + n % 97, 'voterIds', jsonb_build_array('seed'), 'commentCount', n % 7, "
                       "'createdAt', '2026-07-01T12:00:00.000', 'updatedAt', '2026-07-01T12:00:00.000'), 1 "
                       "FROM generate_series(1, 1000) AS n";
    PGresult *result = PQexec(db, seed);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(db);
    return ok;
}

bool makeVideo()
{
    g_video = g_dir->filePath(QStringLiteral("clip.mp4"));
    QFile file(g_video);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1024 * 1024, '\0');
    for (int i = 0; i < block.size(); ++i) {
        block[i] = char((i * 131) ^ (i >> 7));
    }
    for (qint64 written = 0; written < videoBytes(); written += block.size()) {
        if (file.write(block) != block.size()) return false;
    }
    return true;
}

// Sleeps on the event loop until `done`. (processEvents with a time limit
// drops WaitForMoreEvents and spins, taking a core from the host and the
// database; the timer bounds each sleep instead.)
void waitUntil(const std::function<bool()> &done)
{
    QTimer tick;
    tick.start(50);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// One popular list as the board reads it, true when it held the 1,000 open requests.
bool boardListOnce(FeatureRequestService &service)
{
    QObject owner;
    FeatureFeed *feed = service.getPopularRequests(&owner);
    waitUntil([feed] { return feed->hasValue() || feed->error().has_value(); });
    return !feed->error() && feed->requests().size() == kOpenRequests;
}

void BM_PopularList_Board(benchmark::State &state)
{
    FeatureRequestService service(g_client.get());
    for (auto _ : state) {
        if (!boardListOnce(service)) {
            state.SkipWithError("the popular list was not the 1,000 open requests");
            break;
        }
    }
}

// The same query through the cloud client alone, without the board's
// records: where the time of the board's list goes.
QCoro::Task<int> queryOpenRequests()
{
    try {
        CloudQuery query{.collection = QStringLiteral("feature_requests"),
                         .orderBy = QStringLiteral("voteCount"),
                         .descending = true,
                         .filters = {CloudFilter{.field = QStringLiteral("status"),
                                                 .op = CloudFilter::Op::in,
                                                 .value = FeatureStatuses::openNames()}}};
        QCoro::Task<QList<CloudDocument>> pending = g_client->queryDocuments(std::move(query));
        const QList<CloudDocument> documents = co_await std::move(pending);
        co_return int(documents.size());
    } catch (const std::exception &) {
        co_return -1;
    }
}

void BM_PopularList_CloudClientOnly(benchmark::State &state)
{
    for (auto _ : state) {
        if (QCoro::waitFor(queryOpenRequests()) != kOpenRequests) {
            state.SkipWithError("the query did not find the 1,000 open requests");
            break;
        }
    }
}

// The statement the host runs for that query, its values bound the same way:
// the number of rows it found.
int rawSqlOnce(PGconn *db)
{
    const char *sql = "SELECT id, data::text FROM documents WHERE collection = $1 "
                      "AND data -> $2 IN (SELECT jsonb_array_elements($3::jsonb)) AND data ? $4 "
                      "ORDER BY data -> $4 DESC, id COLLATE \"C\" ASC";
    const QByteArray statuses = QByteArray::fromStdString(FeatureStatuses::openNames().dump());
    const char *values[] = {"feature_requests", "status", statuses.constData(), "voteCount"};
    PGresult *result = PQexecParams(db, sql, 4, nullptr, values, nullptr, nullptr, 0);
    qint64 bytes = 0;
    for (int row = 0; row < PQntuples(result); ++row) {
        bytes += PQgetlength(result, row, 1);
    }
    benchmark::DoNotOptimize(bytes);
    const int rows = PQntuples(result);
    PQclear(result);
    return rows;
}

void BM_PopularList_RawSqlLibpq(benchmark::State &state)
{
    PGconn *db = PQconnectdb(g_conninfo.toUtf8().constData());
    for (auto _ : state) {
        if (rawSqlOnce(db) != kOpenRequests) {
            state.SkipWithError("the statement did not find the 1,000 open requests");
            break;
        }
    }
    PQfinish(db);
}

// The board's list and the bare statement in alternating rounds, so a busy
// machine slows both alike: the ratio of their medians is the figure.
void BM_PopularList_RatioOfMedians(benchmark::State &state)
{
    FeatureRequestService service(g_client.get());
    PGconn *db = PQconnectdb(g_conninfo.toUtf8().constData());
    std::vector<double> board;
    std::vector<double> raw;
    for (auto _ : state) {
        for (int round = 0; round < 21; ++round) {
            QElapsedTimer clock;
            clock.start();
            const bool listed = boardListOnce(service);
            board.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
            const int rows = rawSqlOnce(db);
            raw.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (!listed || rows != kOpenRequests) {
                state.SkipWithError("a round did not find the 1,000 open requests");
                PQfinish(db);
                return;
            }
        }
        state.SetIterationTime(benchMedian(board) / 1e3);
    }
    PQfinish(db);
    state.counters["board_median_ms"] = benchMedian(board);
    state.counters["raw_sql_median_ms"] = benchMedian(raw);
    state.counters["ratio"] = benchMedian(board) / benchMedian(raw);
}

// A second account's vote (or its withdrawal, so the five-vote budget never
// runs out), through the board's own transaction.
QCoro::Task<bool> voteAsSecondAccount(FeatureRequestService *service, QString requestId, bool add)
{
    try {
        if (add) {
            co_await service->voteForRequest(std::move(requestId));
        } else {
            co_await service->removeVote(std::move(requestId));
        }
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

qint64 votesOf(const FeatureFeed *feed, const QString &requestId)
{
    for (const FeatureRequest &request : feed->requests()) {
        if (request.id == requestId) return request.voteCount;
    }
    return -1;
}

// From another account's vote to the reader's live popular list showing it.
void BM_PopularList_AfterVote(benchmark::State &state)
{
    FeatureRequestService reader(g_client.get());
    QObject owner;
    FeatureFeed *feed = reader.getPopularRequests(&owner);
    waitUntil([feed] { return feed->hasValue() || feed->error().has_value(); });
    if (feed->error()) {
        state.SkipWithError("the popular list failed");
        return;
    }
    FeatureRequestService voter(g_voter.get());
    const QString target = QStringLiteral("r0500");
    qint64 votes = votesOf(feed, target);
    bool add = true;
    // From the tap (the vote's own reads and commit included), and from the
    // commit's answer.
    std::vector<double> delays;
    std::vector<double> afterCommit;
    for (auto _ : state) {
        const qint64 expected = votes + (add ? 1 : -1);
        QElapsedTimer clock;
        clock.start();
        if (!QCoro::waitFor(voteAsSecondAccount(&voter, target, add))) {
            state.SkipWithError("the vote was refused");
            return;
        }
        const double committedMs = double(clock.nsecsElapsed()) / 1e6;
        QElapsedTimer patience;
        patience.start();
        waitUntil([&] { return votesOf(feed, target) == expected || patience.elapsed() > 30000; });
        if (votesOf(feed, target) != expected) {
            state.SkipWithError("the vote did not reach the list");
            return;
        }
        delays.push_back(double(clock.nsecsElapsed()) / 1e6);
        afterCommit.push_back(delays.back() - committedMs);
        votes = expected;
        add = !add;
    }
    state.counters["median_ms"] = benchMedian(delays);
    state.counters["after_commit_median_ms"] = benchMedian(afterCommit);
}

// The bare database round trip a live list rides on: NOTIFY on one libpq
// connection until LISTEN on another sees it.
void BM_RawNotifyRoundTrip(benchmark::State &state)
{
    PGconn *listener = PQconnectdb(g_conninfo.toUtf8().constData());
    PGconn *sender = PQconnectdb(g_conninfo.toUtf8().constData());
    PQclear(PQexec(listener, "LISTEN bench_board_round_trip"));
    std::vector<double> delays;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        PQclear(PQexec(sender, "NOTIFY bench_board_round_trip, 'x'"));
        bool arrived = false;
        while (!arrived) {
            pollfd socket{PQsocket(listener), POLLIN, 0};
            if (::poll(&socket, 1, 30000) <= 0) break;
            PQconsumeInput(listener);
            while (PGnotify *notice = PQnotifies(listener)) {
                arrived = true;
                PQfreemem(notice);
            }
        }
        if (!arrived) {
            state.SkipWithError("no notification");
            break;
        }
        delays.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    PQfinish(sender);
    PQfinish(listener);
    state.counters["median_ms"] = benchMedian(delays);
}

QCoro::Task<bool> uploadThroughBoard(QString scope)
{
    try {
        FeatureAttachmentService attachments(*g_client);
        QStringList files{g_video};
        QCoro::Task<QList<FeatureAttachment>> upload = attachments.upload(std::move(files), std::move(scope));
        const QList<FeatureAttachment> done = co_await std::move(upload);
        co_return done.size() == 1;
    } catch (const std::exception &) {
        co_return false;
    }
}

void BM_VideoUpload_Board(benchmark::State &state)
{
    int round = 0;
    double peak = 0;
    for (auto _ : state) {
        BenchMemory::PeakGrowth growth;
        if (!QCoro::waitFor(uploadThroughBoard(QStringLiteral("bench_board_%1").arg(++round)))) {
            state.SkipWithError("the upload failed");
            break;
        }
        peak = std::max(peak, growth.mb());
    }
    state.SetBytesProcessed(state.iterations() * videoBytes());
    state.counters["peak_growth_mb"] = peak;
    state.counters["piece_mb"] = double(kPieceBytes) / (1024 * 1024);
}

// The same piece requests from a plain QNetworkAccessManager: each piece read
// from the file and posted, one after the other.
void BM_VideoUpload_BareQnamLoop(benchmark::State &state)
{
    QNetworkAccessManager manager;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(PgCluster::shared().certificateFile()));
    const QByteArray token = "Bearer " + g_client->currentIdToken().value_or(QString()).toLatin1();
    int round = 0;
    double peak = 0;
    for (auto _ : state) {
        BenchMemory::PeakGrowth growth;
        const QString path = QStringLiteral("feature_requests/%1/bench_bare_%2/1_0.mp4").arg(g_uid).arg(++round);
        QFile file(g_video);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the video");
            break;
        }
        const qint64 total = file.size();
        bool failed = false;
        for (qint64 sent = 0; sent < total && !failed;) {
            const QByteArray piece = file.read(kPieceBytes);
            QNetworkRequest request(hostUrl(QStringLiteral("/v1/files/upload")));
            request.setSslConfiguration(tls);
            request.setRawHeader("Content-Type", "video/mp4");
            request.setRawHeader("X-Parvel-Path", QUrl::toPercentEncoding(path));
            request.setRawHeader("X-Parvel-Offset", QByteArray::number(sent));
            request.setRawHeader("X-Parvel-Total", QByteArray::number(total));
            request.setRawHeader("Authorization", token);
            QNetworkReply *reply = manager.post(request, piece);
            waitUntil([reply] { return reply->isFinished(); });
            failed = reply->error() != QNetworkReply::NoError;
            reply->deleteLater();
            sent += piece.size();
        }
        if (failed) {
            state.SkipWithError("a piece was refused");
            break;
        }
        peak = std::max(peak, growth.mb());
    }
    state.SetBytesProcessed(state.iterations() * videoBytes());
    state.counters["peak_growth_mb"] = peak;
}

} // namespace

// Wall-clock time: the host answers in this same process.
BENCHMARK(BM_PopularList_Board)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopularList_CloudClientOnly)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopularList_RawSqlLibpq)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopularList_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopularList_AfterVote)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawNotifyRoundTrip)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoUpload_BareQnamLoop)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoUpload_Board)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    try {
        if (!startHost() || !makeVideo()) return 1;
        g_client = std::make_unique<RemoteCloudBackend>(hostUrl(QString()), PgCluster::shared().certificateFile());
        g_client->initializeApp();
        g_uid = g_client->signInAnonymously();
        g_voter = std::make_unique<RemoteCloudBackend>(hostUrl(QString()), PgCluster::shared().certificateFile());
        g_voter->initializeApp();
        g_voter->signInAnonymously();
    } catch (const std::exception &e) {
        qWarning("cannot start the cloud host: %s", e.what());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_voter.reset();
    g_client.reset();
    if (g_host) {
        g_host->terminate();
        g_host->waitForFinished(10000);
    }
    g_host.reset();
    return 0;
}
