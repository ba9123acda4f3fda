// The transcription screen's job list: TranscriptionRepository::listAll on
// 1,000 finished jobs beside a bare SELECT of the same rows through the raw
// sqlite3 C API (each column read as SQLite hands it out), in one process on
// one file, so the ratio shows the row mapping's cost (options and segments
// JSON, dates).
#include "BenchMedian.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/transcription/SrtFormatter.h"
#include "services/transcription/TranscriptionRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <algorithm>

namespace
{
constexpr int kJobs = 1000;
constexpr int kSegments = 40; // a few minutes of phrases each

sqlite3 *g_raw = nullptr;

void fillJobs()
{
    QList<TranscriptionSegment> segments;
    for (int i = 0; i < kSegments; ++i)
        segments.append(
            {i * 4000, i * 4000 + 3500, QStringLiteral("Phrase number %1 of the recording, said aloud.").arg(i)});
    const QString plain = SrtFormatter::plainText(segments);
    const QString srt = SrtFormatter::srt(segments);
    for (int j = 0; j < kJobs; ++j) {
        TranscriptionJob job;
        job.id = QString::number(1700000000000LL + j);
        job.title = QStringLiteral("Recording %1").arg(j);
        job.sourceAudioPath = QStringLiteral("/home/user/Music/recording-%1.m4a").arg(j);
        job.storedAudioPath = QStringLiteral("/home/user/.local/share/parvel/transcriptions/audio/%1_rec.m4a").arg(j);
        job.conversationId = QStringLiteral("conversation-%1").arg(j);
        job.status = TranscriptionJobStatus::complete;
        job.progress = 1;
        job.progressLabel = QStringLiteral("Complete");
        job.plainText = plain;
        job.srtText = srt;
        job.segments = segments;
        job.durationMs = kSegments * 4000;
        job.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000000LL + j);
        job.updatedAt = job.createdAt;
        QCoro::waitFor(TranscriptionRepository::instance().upsert(job));
    }
}

void BM_ListJobs_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<TranscriptionJob> jobs = QCoro::waitFor(TranscriptionRepository::instance().listAll());
        benchmark::DoNotOptimize(jobs.size());
    }
}

constexpr const char *kRawJobsSelect =
    "SELECT id, title, source_audio_path, stored_audio_path, conversation_id, options_json, status, "
    "progress, progress_label, plain_text, srt_text, segments_json, duration_ms, error, "
    "created_at, updated_at FROM transcriptions ORDER BY created_at DESC";

// The bare read once: every column as SQLite hands it out; the rows read.
int rawJobsOnce(sqlite3_stmt *stmt)
{
    qsizetype bytes = 0;
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < 16; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                bytes += QString::fromUtf8(text, sqlite3_column_bytes(stmt, c)).size();
            } else {
                bytes += sqlite3_column_int64(stmt, c);
            }
        }
        ++rows;
    }
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(bytes);
    return rows;
}

void BM_ListJobs_Raw(benchmark::State &state)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(g_raw, kRawJobsSelect, -1, &stmt, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(rawJobsOnce(stmt));
    sqlite3_finalize(stmt);
}

// The figure: ours and the bare read in turns (31 rounds each, after a
// warm-up of each), as the ratio of their medians, so a loaded machine's
// swings fall on both sides alike.
void BM_ListJobs_RatioOfMedians(benchmark::State &state)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(g_raw, kRawJobsSelect, -1, &stmt, nullptr);
    benchmark::DoNotOptimize(QCoro::waitFor(TranscriptionRepository::instance().listAll()).size());
    rawJobsOnce(stmt);
    QList<qint64> ours, raw;
    for (auto _ : state) {
        for (int round = 0; round < 31; ++round) {
            QElapsedTimer clock;
            clock.start();
            const QList<TranscriptionJob> jobs = QCoro::waitFor(TranscriptionRepository::instance().listAll());
            ours.append(clock.nsecsElapsed());
            clock.restart();
            const int rows = rawJobsOnce(stmt);
            raw.append(clock.nsecsElapsed());
            if (jobs.size() != kJobs || rows != kJobs) state.SkipWithError("a read lost rows");
        }
        state.SetIterationTime(benchMedianMs(ours) / 1e3);
    }
    sqlite3_finalize(stmt);
    state.counters["ours_median_ms"] = benchMedianMs(ours);
    state.counters["raw_median_ms"] = benchMedianMs(raw);
    state.counters["ratio"] = benchMedianMs(ours) / benchMedianMs(raw);
}
} // namespace

BENCHMARK(BM_ListJobs_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListJobs_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListJobs_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    AppPaths::setRootForTesting(dir.path());
    fillJobs();
    const QByteArray path = QCoro::waitFor(DatabaseService().database())->path().toUtf8();
    sqlite3_open_v2(path.constData(), &g_raw, SQLITE_OPEN_READONLY, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close_v2(g_raw);
    DatabaseService::closeForTesting();
    return 0;
}
