// The memory store's reads at 100, 1,000 and 10,000 memories: the memory block of
// a request (buildMemoryContext), the memories shown to the extraction model
// (itemsForDedupPrompt), the duplicate match of one new fact, and the Memories
// page's search as a user types, beside one SELECT of every row of the same
// memory.db in the same run.
#include "screens/memory/MemoryScreenModel.h"
#include "services/memory/MemoryService.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/storage/Preferences.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

namespace
{

// Set in main before the benchmarks run, since the fixtures put their files in this folder.
QTemporaryDir *g_dir = nullptr;

// Three of these 24 words go into each stored text. The same three come round again after 504
// rows, so the row number at the end is what keeps the texts distinct.
const char *const kWords[] = {"likes",    "coffee",  "garden", "lives",   "berlin",   "works",
                              "teacher",  "plays",   "guitar", "cycling", "mountain", "sister",
                              "allergic", "peanuts", "travel", "japan",   "reads",    "novels",
                              "morning",  "running", "cooks",  "pasta",   "speaks",   "norwegian"};

// The store is given a plain pointer to the preferences, so they are declared before it and
// destroyed after it.
struct Fixture {
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<MemoryService> store;
    QString path;
};

// One filled store per size, made once.
Fixture &fixture(int count)
{
    // The library may call a benchmark function several times to settle on an iteration count, and
    // the map spares a refill on each call. Entries of a std::map do not move when others are
    // added, so the returned references stay valid.
    static std::map<int, Fixture> fixtures;
    auto it = fixtures.find(count);
    if (it != fixtures.end()) return it->second;
    Fixture &f = fixtures[count];
    f.path = g_dir->filePath(QStringLiteral("memory-%1.db").arg(count));
    f.preferences = std::make_unique<Preferences>(g_dir->filePath(QStringLiteral("prefs-%1.json").arg(count)));
    f.store = std::make_unique<MemoryService>(f.path, f.preferences.get());
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    constexpr int words = int(std::size(kWords));
    for (int i = 0; i < count; ++i) {
        // Row 30 takes the words at 30 % 24 = 6, 10 and 4 and becomes "User teacher mountain
        // berlin number 30".
        const std::string content = std::string("User ") + kWords[i % words] + ' ' + kWords[(i / 3) % words] + ' ' +
                                    kWords[(i / 7) % words] + " number " + std::to_string(i);
        rows.push_back({{"content", content}, {"category", "general"}, {"created_at", i}, {"updated_at", i}});
    }
    // Waits for the import to end, so callers get a filled store.
    QCoro::waitFor(f.store->importItems(std::move(rows)));
    return f;
}

// Shares "cycling", "mountain", "morning", "pasta" and "sister" with kWords, so it has words in
// common with many stored texts.
const QString kTranscript =
    QStringLiteral("User: I went cycling in the mountain this morning and then cooked pasta for my sister.\n"
                   "Assistant: That sounds like a lovely day! Do you cycle often?");

void BM_ItemsForDedupPrompt(benchmark::State &state)
{
    // The fixture is made before the loop, so filling it is not part of the measured time.
    MemoryService &store = *fixture(int(state.range(0))).store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.itemsForDedupPrompt(MemoryScope::global, std::nullopt, kTranscript));
}
BENCHMARK(BM_ItemsForDedupPrompt)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BuildMemoryContext(benchmark::State &state)
{
    MemoryService &store = *fixture(int(state.range(0))).store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.buildMemoryContext(std::nullopt, true, false, std::nullopt, std::nullopt));
}
BENCHMARK(BM_BuildMemoryContext)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One keystroke of a search on the Memories page: the rows brought to the new
// query (removes and inserts only).
void BM_PageSearchKeystroke(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    // The model is made without being handed a store, so both instances are installed before it.
    MemoryService::setInstanceForTests(f.store.get());
    PersonaMemoryService personas(f.preferences.get());
    PersonaMemoryService::setInstanceForTests(&personas);
    {
        // The block destroys the model while both instances are still installed; they are removed
        // after it, and before personas goes out of scope.
        MemoryScreenModel model;
        // Lets the model finish loading first, so the loop below measures queries alone.
        while (model.loading())
            QCoreApplication::processEvents();
        // Five growing queries, then an empty one. The index wraps at 6, so the seventh iteration
        // starts at "c" again, and the reported time is a mean over narrowing and clearing.
        const QStringList typed{QStringLiteral("c"),    QStringLiteral("cy"),    QStringLiteral("cyc"),
                                QStringLiteral("cycl"), QStringLiteral("cycli"), QString()};
        qsizetype i = 0;
        for (auto _ : state)
            model.setQuery(typed[i++ % typed.size()]);
    }
    PersonaMemoryService::setInstanceForTests(nullptr);
    MemoryService::setInstanceForTests(nullptr);
}
BENCHMARK(BM_PageSearchKeystroke)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_UpsertMatch(benchmark::State &state)
{
    MemoryService &store = *fixture(int(state.range(0))).store;
    // Has "cycling" and "mountain" in common with the stored texts, but its category differs from
    // their "general".
    const QString fact = QStringLiteral("Enjoys cycling up the mountain before breakfast");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            store.findUpsertTarget(fact, QStringLiteral("lifestyle"), std::nullopt, std::nullopt, MemoryScope::global));
}
BENCHMARK(BM_UpsertMatch)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The reference: every row of the same file read once.
void BM_SelectAllRows(benchmark::State &state)
{
    const QString path = fixture(int(state.range(0))).path;
    // Opens the file a second time, beside the fixture's own store, so the rows are read without
    // going through MemoryService.
    SqliteDatabase db(path);
    for (auto _ : state) {
        SqliteStatement &select =
            db.statement("SELECT id, content, category, scope, persona_id, created_at, updated_at FROM memory_items");
        qint64 rows = 0;
        while (select.step()) {
            // Column 1 is the content, as columns count from 0. Reading it puts the cost of
            // fetching the text into the reference as well.
            benchmark::DoNotOptimize(select.text(1));
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
}
// Same sizes and unit as the benchmarks above, so the figures can be compared directly.
BENCHMARK(BM_SelectAllRows)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Needed before the benchmarks run, as waitFor and processEvents work on the application's
    // event loop.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
