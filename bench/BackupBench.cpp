// Encrypted backup of a 100 MB chat database: our engine (export, JSON, gzip
// level 6, PBKDF2 100,000 rounds, AES-256-GCM, upload to the embedded cloud
// store) beside `gzip -6 | openssl enc -aes-256-ctr -pbkdf2 -iter 100000 -md
// sha256` on the database file in the same run (openssl enc has no GCM). The
// restore likewise: our decrypt and inflate beside the reverse pipeline, and
// the whole restore with its import. Peak memory and the longest stall of the
// UI thread's event loop are counters. Every case also runs alone
// (--benchmark_filter): one that reads a backup makes it first.
#include "BenchMemory.h"

#include "backup/GeneratedChatStore.h"

#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupDocumentReader.h"
#include "services/backup/CloudBackupEngine.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// 100 MB unless PARVEL_BENCH_BACKUP_MB says otherwise (the sanitizer build
// takes minutes per pass at full size).
qint64 targetBytes()
{
    const int mb = qEnvironmentVariableIntValue("PARVEL_BENCH_BACKUP_MB");
    return (mb > 0 ? mb : 100) * 1024LL * 1024LL;
}

QTemporaryDir *g_dir = nullptr;
std::unique_ptr<LocalCloudBackend> g_cloud;
std::unique_ptr<CloudBackupEngine> g_engine;
std::optional<QString> g_passphrase;
constexpr int kMemoryRows = 1000;
constexpr int kPersonas = 40;
nlohmann::ordered_json g_memory;
QList<SystemPrompt> g_personas;
QList<QList<QByteArray>> g_rowsBefore;

QList<QList<QByteArray>> storeRows()
{
    DatabaseService service;
    SqliteDatabase &db = *QCoro::waitFor(service.database());
    return {GeneratedChatStore::rows(db, "conversations"), GeneratedChatStore::rows(db, "messages"),
            GeneratedChatStore::rows(db, "folders")};
}
QString g_lastBackup;
QByteArray g_lastBlob;

template <typename T> T runTask(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// The failure's text, empty when the task succeeded: a task that throws
// must not reach QCoro::waitFor, whose event loop then never ends.
template <typename T> QCoro::Task<QString> failureOf(QCoro::Task<T> task, T *result)
{
    try {
        *result = co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

QCoro::Task<QString> failureOf(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

void fillDatabase()
{
    DatabaseService service;
    GeneratedChatStore::fill(*runTask(service.database()), targetBytes());
}

// The calling thread's time spent ready to run but not running so far (ns),
// from the kernel's scheduler statistics; 0 where they are not kept. The
// file stays open: a tick must not cost an open and a close.
qint64 waitedForCpuNs(int stats)
{
    char text[96];
    const ssize_t size = stats >= 0 ? ::pread(stats, text, sizeof text - 1, 0) : -1;
    if (size <= 0) return 0;
    text[size] = '\0';
    const char *wait = std::strchr(text, ' ');
    return wait ? std::strtoll(wait + 1, nullptr, 10) : 0;
}

// The longest gap between ticks of a 1 ms timer while `work` runs: how long
// the UI thread's event loop stood still. On a loaded machine most of a gap
// can be the thread waiting for a core; the longest gap less that wait is
// the stall the work itself caused (running, or blocked on a lock or I/O).
struct StallProbe {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    // When the worst stall began, from the probe's start: which step it fell in.
    qint64 worstAt = 0;
    qint64 lastNs = 0;
    qint64 lastWaitNs = 0;
    qint64 worstOwnNs = 0;
    int stats = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    StallProbe()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 nowNs = clock.nsecsElapsed();
            const qint64 now = nowNs / 1000000;
            const qint64 waitNs = waitedForCpuNs(stats);
            if (now - last > worst) {
                worst = now - last;
                worstAt = last;
            }
            worstOwnNs = std::max(worstOwnNs, nowNs - lastNs - (waitNs - lastWaitNs));
            last = now;
            lastNs = nowNs;
            lastWaitNs = waitNs;
        });
        lastWaitNs = waitedForCpuNs(stats);
        clock.start();
        timer.start();
    }
    ~StallProbe()
    {
        if (stats >= 0) ::close(stats);
    }
    StallProbe(const StallProbe &) = delete;
    StallProbe &operator=(const StallProbe &) = delete;
    double worstOwnMs() const { return double(worstOwnNs) / 1e6; }
};

bool runPipeline(const QString &command)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    return shell.waitForFinished(600000) && shell.exitCode() == 0;
}

QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// One backup of the store; the failure's text, empty when it was made.
QString makeBackup(BackupMetadata *made)
{
    const QString failure = runTask(failureOf(g_engine->createBackup({}, QStringLiteral("bench passphrase")), made));
    if (failure.isEmpty()) {
        g_lastBackup = made->id;
        g_lastBlob.clear();
    }
    return failure;
}

// A case that reads a backup makes one when no earlier case did, so each
// case also runs alone.
bool haveBackup(benchmark::State &state)
{
    if (!g_lastBackup.isEmpty()) return true;
    BackupMetadata made;
    const QString failure = makeBackup(&made);
    if (failure.isEmpty()) return true;
    state.SkipWithError(QString(QStringLiteral("no backup to restore: ") + failure).toStdString().c_str());
    return false;
}

void BM_Backup_Ours(benchmark::State &state)
{
    double peakMb = 0;
    qint64 worstStall = 0;
    double worstOwn = 0;
    for (auto _ : state) {
        BenchMemory::resetPeak();
        StallProbe probe;
        BackupMetadata made;
        const QString failure = makeBackup(&made);
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        peakMb = std::max(peakMb, BenchMemory::statusMb("VmHWM"));
        worstStall = std::max(worstStall, probe.worst);
        worstOwn = std::max(worstOwn, probe.worstOwnMs());
        state.counters["blob_mb"] = double(made.sizeBytes) / 1048576.0;
    }
    state.counters["peak_mb"] = peakMb;
    state.counters["worst_ui_stall_ms"] = double(worstStall);
    state.counters["worst_ui_stall_less_cpu_wait_ms"] = worstOwn;
}

// The probe on an idle event loop for as long as a backup takes here: what
// the machine's own scheduling costs the UI thread, beside the figures above.
void BM_IdleLoopStall_Baseline(benchmark::State &state)
{
    qint64 worstStall = 0;
    double worstOwn = 0;
    for (auto _ : state) {
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        worstStall = std::max(worstStall, probe.worst);
        worstOwn = std::max(worstOwn, probe.worstOwnMs());
    }
    state.counters["worst_ui_stall_ms"] = double(worstStall);
    state.counters["worst_ui_stall_less_cpu_wait_ms"] = worstOwn;
}

// The reference's sealed copy of the database file.
bool sealReference()
{
    return runPipeline(
        QStringLiteral("gzip -6 < %1 | openssl enc -aes-256-ctr -pbkdf2 -iter 100000 -md sha256 "
                       "-pass pass:bench -out %2")
            .arg(quoted(DatabaseService::databasePath()), quoted(g_dir->filePath(QStringLiteral("reference.enc")))));
}

void BM_Backup_GzipOpensslPipeline(benchmark::State &state)
{
    for (auto _ : state) {
        if (!sealReference()) {
            state.SkipWithError("the reference pipeline failed");
            return;
        }
    }
    state.counters["db_mb"] = double(QFileInfo(DatabaseService::databasePath()).size()) / 1048576.0;
}

void BM_RestoreDecryptInflate_Ours(benchmark::State &state)
{
    if (!haveBackup(state)) return;
    if (g_lastBlob.isEmpty()) {
        const QString path = QStringLiteral("backups/") + *g_cloud->currentUserId() + QLatin1Char('/') + g_lastBackup +
                             QStringLiteral(".enc.gz");
        const QString failure = runTask(failureOf(g_cloud->downloadBytes(path, qint64(1) << 31), &g_lastBlob));
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
    }
    for (auto _ : state) {
        const QByteArray json =
            BackupCrypto::gunzip(BackupCrypto::decrypt(g_lastBlob, QStringLiteral("bench passphrase")));
        benchmark::DoNotOptimize(json.size());
    }
}

void BM_RestoreDecryptInflate_OpensslGzipPipeline(benchmark::State &state)
{
    const QString in = g_dir->filePath(QStringLiteral("reference.enc"));
    if (!QFileInfo::exists(in) && !sealReference()) {
        state.SkipWithError("the reference pipeline failed");
        return;
    }
    for (auto _ : state) {
        if (!runPipeline(QStringLiteral("openssl enc -d -aes-256-ctr -pbkdf2 -iter 100000 -md sha256 -pass pass:bench "
                                        "-in %1 | gzip -d > /dev/null")
                             .arg(quoted(in)))) {
            state.SkipWithError("the reference pipeline failed");
            return;
        }
    }
}

void BM_Restore_WithImport(benchmark::State &state)
{
    if (!haveBackup(state)) return;
    double peakMb = 0;
    qint64 worstStall = 0;
    qint64 worstAt = 0;
    qint64 restoreMs = 0;
    double worstOwn = 0;
    for (auto _ : state) {
        BenchMemory::resetPeak();
        StallProbe probe;
        const QString failure =
            runTask(failureOf(g_engine->restoreBackup(g_lastBackup, {}, QStringLiteral("bench passphrase"))));
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        peakMb = std::max(peakMb, BenchMemory::statusMb("VmHWM"));
        worstOwn = std::max(worstOwn, probe.worstOwnMs());
        if (probe.worst > worstStall) {
            worstStall = probe.worst;
            worstAt = probe.worstAt;
            restoreMs = probe.clock.elapsed();
        }
    }
    if (storeRows() != g_rowsBefore) state.SkipWithError("the restored store differs from the one backed up");
    if (g_memory != GeneratedChatStore::memoryRows(kMemoryRows)) state.SkipWithError("memory rows differ");
    if (g_personas.size() != kPersonas) state.SkipWithError("personas differ");
    state.counters["peak_mb"] = peakMb;
    state.counters["worst_ui_stall_ms"] = double(worstStall);
    state.counters["worst_ui_stall_less_cpu_wait_ms"] = worstOwn;
    state.counters["worst_stall_began_ms"] = double(worstAt);
    state.counters["of_restore_ms"] = double(restoreMs);
}

// The largest restore the caps allow in one go, and what it holds: a backup
// of a blob near the largest the store keeps, whose document inflates to
// about 480 MB of rows each just under the row cap, with memory rows just
// under theirs. The restore reads the document as it inflates, so its peak
// ("peak_mb", above the memory resident before it) is the blob, its opened
// copy and a few rows, not the document.
void BM_Restore_AtTheCaps(benchmark::State &state)
{
    constexpr int kRows = 8;
    const qint64 rowText = BackupDocumentReader::kMaxHeldBytes - 4 * 1024 * 1024;
    BackupCrypto::GzipWriter writer;
    writer.append(std::string(R"({"format_version":3,"conversations":[{"id":"caps","title":"caps","created_at":1,)"
                              R"("updated_at":2,"message_ids":"[]","settings":"{}"}],"messages":[)"));
    std::string piece(1 << 20, ' ');
    quint32 seed = 99;
    qint64 documentBytes = 0;
    for (int row = 0; row < kRows; ++row) {
        const std::string head = std::string(row ? "," : "") + R"({"id":"caps)" + std::to_string(row) +
                                 R"(","role":"user","timestamp":1,"conversation_id":"caps","content":")";
        writer.append(head);
        for (qint64 done = 0; done < rowText; done += qint64(piece.size())) {
            for (char &c : piece) {
                seed = seed * 1664525u + 1013904223u;
                c = char('a' + (seed >> 29));
            }
            writer.append(piece);
        }
        writer.append(std::string("\"}"));
        documentBytes += rowText;
    }
    writer.append(std::string(R"(],"memory_items":[)"));
    for (int i = 0; i < 350000; ++i)
        writer.append(std::string(i ? "," : "") + R"({"content":"likes tea )" + std::to_string(i) + "\"}");
    writer.append(std::string("]}"));
    const QByteArray blob = BackupCrypto::encrypt(writer.finish(), QStringLiteral("bench passphrase"));
    const QString uid = *g_cloud->currentUserId();
    const QString id = QStringLiteral("9999999999999");
    const QString failedUpload = runTask(failureOf(
        g_cloud->uploadBytes(QStringLiteral("backups/") + uid + QLatin1Char('/') + id + QStringLiteral(".enc.gz"), blob,
                             QStringLiteral("application/octet-stream"), {})));
    if (!failedUpload.isEmpty()) {
        state.SkipWithError(failedUpload.toStdString().c_str());
        return;
    }
    runTask(g_cloud->setDocument(QStringLiteral("users/") + uid + QStringLiteral("/backups"), id,
                                 {{"createdAt", 1}, {"sizeBytes", blob.size()}, {"isEncrypted", true}}, false));
    double peak = 0;
    for (auto _ : state) {
        BenchMemory::PeakGrowth growth;
        const QString failure = runTask(failureOf(g_engine->restoreBackup(id, {}, QStringLiteral("bench passphrase"))));
        peak = growth.mb();
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
    }
    state.counters["blob_mb"] = double(blob.size()) / 1048576.0;
    state.counters["document_mb"] = double(documentBytes) / 1048576.0;
    state.counters["peak_mb"] = peak;
}

} // namespace

BENCHMARK(BM_Backup_Ours)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleLoopStall_Baseline)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup_GzipOpensslPipeline)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreDecryptInflate_Ours)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreDecryptInflate_OpensslGzipPipeline)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restore_WithImport)->Iterations(2)->Unit(benchmark::kMillisecond);
// Last: it leaves the store replaced by its own rows.
BENCHMARK(BM_Restore_AtTheCaps)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    AppPaths::setRootForTesting(dir.filePath(QStringLiteral("app")));
    fillDatabase();
    g_cloud = std::make_unique<LocalCloudBackend>(dir.filePath(QStringLiteral("cloud")));
    g_cloud->initializeApp();
    g_cloud->setEnforcesRules(true);
    g_cloud->signInAnonymously();
    static DatabaseService database;
    CloudBackupEngine::Sources sources;
    sources.cloudReady = [] { return true; };
    g_memory = GeneratedChatStore::memoryRows(kMemoryRows);
    g_personas = GeneratedChatStore::personas(kPersonas);
    g_rowsBefore = storeRows();
    sources.exportMemory = []() -> QCoro::Task<nlohmann::ordered_json> { co_return nlohmann::ordered_json(g_memory); };
    sources.importMemory = [](nlohmann::ordered_json rows) -> QCoro::Task<int> {
        g_memory = std::move(rows);
        co_return int(g_memory.size());
    };
    sources.loadPersonas = []() -> QCoro::Task<QList<SystemPrompt>> { co_return QList<SystemPrompt>(g_personas); };
    sources.savePersonas = [](QList<SystemPrompt> list) -> QCoro::Task<void> {
        g_personas = std::move(list);
        co_return;
    };
    sources.loadPassphrase = []() -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(g_passphrase);
    };
    sources.savePassphrase = [](QString value) -> QCoro::Task<void> {
        g_passphrase = value;
        co_return;
    };
    g_engine = std::make_unique<CloudBackupEngine>(*g_cloud, database, std::move(sources));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_engine.reset();
    g_cloud.reset();
    DatabaseService::closeForTesting();
    return 0;
}
