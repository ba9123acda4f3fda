// The picture library: GeneratedImageLibraryService::listAll over 5,000
// messages with a picture each and 500 files no message names, beside the
// floor it cannot beat in the same process on the same files: one bare
// SELECT of the same rows through the sqlite3 C API plus one listing of the
// images folder. The ratio Ours / (Raw + Listing) is the figure to read (the
// RatioOfMedians case measures both in turns and gives it as "ratio");
// StoredRowsOnly shows how much of ours is the mapping of rows to messages.
#include "BenchMedian.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/imagegen/GeneratedImageLibraryService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <sqlite3.h>

#include <algorithm>

namespace
{
constexpr int kPictures = 5000;
constexpr int kOrphans = 500;
constexpr int kChats = 50;

sqlite3 *g_raw = nullptr;

void writeSmallFile(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("picture");
}

void fillLibrary()
{
    const QString folder = AppPaths::generatedImagesDir();
    QDir().mkpath(folder);
    DatabaseService db;
    const int perChat = kPictures / kChats;
    for (int c = 0; c < kChats; ++c) {
        QList<ChatMessage> messages;
        for (int i = 0; i < perChat; ++i) {
            const int n = c * perChat + i;
            const QString path = folder + QStringLiteral("/m%1_0.png").arg(n);
            writeSmallFile(path);
            ChatMessage m{.id = QStringLiteral("m%1").arg(n),
                          .content = QStringLiteral("Here is your picture."),
                          .role = QStringLiteral("assistant"),
                          .timestamp = Timestamp::fromMillisecondsSinceEpoch(1700000000000LL + n)};
            m.generatedImagePaths = QStringList{path};
            m.generatedImagePath = path;
            m.imagePrompt = QStringLiteral("a lighthouse at dusk, picture %1").arg(n);
            m.generatedImageInfo =
                QStringLiteral(R"({"provider":"comfyui","seed":%1,"steps":20,"cfg_scale":7.0})").arg(n);
            messages.append(m);
        }
        QCoro::waitFor(db.insertConversationWithMessages(
            ChatConversation{.id = QStringLiteral("c%1").arg(c), .title = QStringLiteral("Chat %1").arg(c)}, messages));
    }
    for (int o = 0; o < kOrphans; ++o)
        writeSmallFile(folder + QStringLiteral("/orphan_%1.png").arg(o));
}

void BM_PictureLibrary_ListAll(benchmark::State &state)
{
    DatabaseService db;
    GeneratedImageLibraryService library(db);
    for (auto _ : state) {
        const QList<GeneratedImageLibraryItem> items = QCoro::waitFor(library.listAll());
        if (items.size() != kPictures + kOrphans) state.SkipWithError("the library lost items");
        benchmark::DoNotOptimize(items.size());
    }
}

// Where the time goes: the stored rows mapped to messages and items, without the folder.
void BM_PictureLibrary_StoredRowsOnly(benchmark::State &state)
{
    DatabaseService db;
    for (auto _ : state) {
        const QList<GeneratedImageLibraryItem> items = QCoro::waitFor(db.listGeneratedImageLibraryItems());
        if (items.size() != kPictures) state.SkipWithError("the rows lost items");
        benchmark::DoNotOptimize(items.size());
    }
}

constexpr const char *kRawLibrarySelect =
    "SELECT m.id, m.content, m.role, m.timestamp, m.model, m.stats, m.model_info, m.runtime_info, "
    "m.usage, m.image_urls, m.file_attachments, m.response_id, m.image_prompt, "
    "m.generated_image_paths, m.generated_image_info, m.participant_id, m.expression, "
    "m.alternatives, m.alternative_index, m.conversation_id, c.title AS conversation_title "
    "FROM messages m LEFT JOIN conversations c ON c.id = m.conversation_id "
    "WHERE (m.generated_image_paths IS NOT NULL AND TRIM(m.generated_image_paths) != '' "
    "AND m.generated_image_paths != '[]') "
    "OR (m.alternatives IS NOT NULL AND m.alternatives LIKE '%generatedImagePath%') "
    "ORDER BY m.timestamp DESC";

// The floor once: the same rows as plain text and integers, and the folder's
// names; false when it read too little.
bool rawReadAndListingOnce(sqlite3_stmt *stmt, const QString &folder)
{
    qsizetype bytes = 0;
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < 21; ++c) {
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
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(names.size());
    return rows == kPictures && names.size() == kPictures + kOrphans;
}

// The floor: the same rows as plain text and integers, and the folder's names once.
void BM_PictureLibrary_RawReadAndListing(benchmark::State &state)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(g_raw, kRawLibrarySelect, -1, &stmt, nullptr);
    const QString folder = AppPaths::generatedImagesDir();
    for (auto _ : state) {
        if (!rawReadAndListingOnce(stmt, folder)) state.SkipWithError("the floor read too little");
    }
    sqlite3_finalize(stmt);
}

// The figure: ours and the floor in turns (31 rounds each, after a warm-up of
// each), as the ratio of their medians, so a loaded machine's swings fall on
// both sides alike.
void BM_PictureLibrary_RatioOfMedians(benchmark::State &state)
{
    DatabaseService db;
    GeneratedImageLibraryService library(db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(g_raw, kRawLibrarySelect, -1, &stmt, nullptr);
    const QString folder = AppPaths::generatedImagesDir();
    benchmark::DoNotOptimize(QCoro::waitFor(library.listAll()).size());
    rawReadAndListingOnce(stmt, folder);
    QList<qint64> ours, floor;
    for (auto _ : state) {
        for (int round = 0; round < 31; ++round) {
            QElapsedTimer clock;
            clock.start();
            const QList<GeneratedImageLibraryItem> items = QCoro::waitFor(library.listAll());
            ours.append(clock.nsecsElapsed());
            if (items.size() != kPictures + kOrphans) state.SkipWithError("the library lost items");
            clock.restart();
            if (!rawReadAndListingOnce(stmt, folder)) state.SkipWithError("the floor read too little");
            floor.append(clock.nsecsElapsed());
        }
        state.SetIterationTime(benchMedianMs(ours) / 1e3);
    }
    sqlite3_finalize(stmt);
    state.counters["ours_median_ms"] = benchMedianMs(ours);
    state.counters["floor_median_ms"] = benchMedianMs(floor);
    state.counters["ratio"] = benchMedianMs(ours) / benchMedianMs(floor);
}
} // namespace

BENCHMARK(BM_PictureLibrary_ListAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureLibrary_StoredRowsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureLibrary_RawReadAndListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureLibrary_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    AppPaths::setRootForTesting(dir.path());
    fillLibrary();
    const QByteArray path = QCoro::waitFor(DatabaseService().database())->path().toUtf8();
    sqlite3_open_v2(path.constData(), &g_raw, SQLITE_OPEN_READONLY, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close_v2(g_raw);
    DatabaseService::closeForTesting();
    return 0;
}
