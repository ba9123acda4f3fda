// The multi-user cloud host against its own PostgreSQL (a throwaway cluster of
// the tests' kind, on a Unix socket; the host on 127.0.0.1 over TLS):
// - the 100 most downloaded of 10,000 theme documents through
//   RemoteCloudBackend, beside the same SQL through libpq on the same
//   database;
// - how long a second account's change takes to reach a live query (median),
//   beside the raw NOTIFY round trip between two libpq connections.
#include "BenchMedian.h"
#include "BenchWait.h"
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "providers/ThemeProvider.h"
#include "services/cloud/CloudDocument.h"

#include "PgConnection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <poll.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

constexpr int kThemes = 10000;
constexpr int kTop = 100;

CloudHostFixture *g_host = nullptr;
std::unique_ptr<RemoteCloudBackend> g_reader;
std::unique_ptr<RemoteCloudBackend> g_writer;
QString g_writerId;

CloudQuery topThemes()
{
    CloudQuery query{.collection = QStringLiteral("themes"), .orderBy = QStringLiteral("downloadCount")};
    query.descending = true;
    query.limit = kTop;
    return query;
}

// Theme documents straight into the host's table, as uploads would leave them.
void fillThemes()
{
    PgConnection db(g_host->conninfo);
    const QByteArray theme = QByteArray::fromStdString(ThemeProvider::builtInThemes().at(1).toJson().dump());
    db.exec("INSERT INTO documents (collection, id, data, version) "
            "SELECT 'themes', $1 || '__theme' || n, $3::jsonb || jsonb_build_object('id', $1 || '__theme' || n, "
            "'name', 'Theme ' || n, 'uploadedBy', $1, 'downloadCount', (n * 7919) % 100000), 1 "
            "FROM generate_series(1, $2::int) AS n",
            {g_writerId.toUtf8(), QByteArray::number(kThemes), theme});
}

QCoro::Task<void> listTop(QList<CloudDocument> *out)
{
    *out = co_await g_reader->queryDocuments(topThemes());
}

void BM_TopThemes_RemoteBackend(benchmark::State &state)
{
    for (auto _ : state) {
        QList<CloudDocument> top;
        const QString code = QCoro::waitFor(CloudTestSupport::codeOfTask(listTop(&top)));
        if (code != u"ok" || top.size() != kTop) {
            state.SkipWithError("the query gave the wrong number of themes");
            return;
        }
    }
}

void BM_TopThemes_LibpqSameSql(benchmark::State &state)
{
    PgConnection db(g_host->conninfo);
    for (auto _ : state) {
        const PgResult top = db.exec("SELECT id, data::text FROM documents WHERE collection = $1 AND data ? $2 "
                                     "ORDER BY data -> $2 DESC, id COLLATE \"C\" ASC LIMIT $3",
                                     {QByteArray("themes"), QByteArray("downloadCount"), QByteArray::number(kTop)});
        benchmark::DoNotOptimize(top.rows());
    }
}

void BM_LiveChange_SecondAccount(benchmark::State &state)
{
    std::unique_ptr<CloudLiveQuery> live(g_reader->watchQuery(topThemes(), nullptr));
    // The second account adds a download to the most downloaded theme.
    qint64 seen = -1;
    QString top;
    QObject::connect(live.get(), &CloudLiveQuery::changed, [&seen, &top](const QList<CloudDocument> &documents) {
        if (documents.isEmpty()) return;
        seen = documents.first().data.value("downloadCount", qint64(-1));
        if (top.isEmpty()) top = documents.first().id;
    });
    if (!benchWaitUntil([&] { return !top.isEmpty(); }, 30000)) {
        state.SkipWithError("no first result");
        return;
    }
    qint64 count = seen;
    std::vector<double> delays;
    for (auto _ : state) {
        ++count;
        QElapsedTimer clock;
        clock.start();
        // A failure comes back as its code: waiting for a task that throws never returns.
        const QString code = QCoro::waitFor(CloudTestSupport::codeOfTask(
            g_writer->incrementField(QStringLiteral("themes"), top, QStringLiteral("downloadCount"), 1)));
        if (code != u"ok") {
            qWarning().noquote() << QStringLiteral("refused: ") + code;
            state.SkipWithError("the change was refused");
            return;
        }
        if (!benchWaitUntil([&] { return seen == count; }, 30000)) {
            state.SkipWithError("the change did not arrive");
            return;
        }
        delays.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = benchMedian(delays);
}

void BM_LiveChange_RawNotify(benchmark::State &state)
{
    PgConnection listener(g_host->conninfo);
    PgConnection sender(g_host->conninfo);
    listener.execScript("LISTEN bench_round_trip");
    std::vector<double> delays;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sender.execScript("NOTIFY bench_round_trip, 'x'");
        bool arrived = false;
        while (!arrived) {
            pollfd socket{listener.socket(), POLLIN, 0};
            if (::poll(&socket, 1, 30000) <= 0) {
                state.SkipWithError("no notification");
                return;
            }
            arrived = !listener.takeNotifications().isEmpty();
        }
        delays.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = benchMedian(delays);
}

} // namespace

// Wall-clock time: the host's workers and the database run on other threads
// and processes, which a CPU-time figure of this thread would leave out.
BENCHMARK(BM_TopThemes_RemoteBackend)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopThemes_LibpqSameSql)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveChange_SecondAccount)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveChange_RawNotify)->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CloudHostFixture host;
    g_host = &host;
    g_reader = host.client();
    g_writer = host.client();
    g_reader->signInAnonymously();
    g_writerId = g_writer->signInAnonymously();
    fillThemes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_reader.reset();
    g_writer.reset();
    return 0;
}
