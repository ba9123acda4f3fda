// System integrations: the system model's snapshots turned into pieces as an
// answer grows long, and a shortcut's one-shot request beside the chat
// engine's one-shot request to the same replay server.
//
// Targets: the last 200 of 2,000 snapshots (growing to 40,000 characters)
// cost at most 1.5× the first 200 ("late_over_early"); a shortcut one-shot
// takes at most 1.1× the chat engine's ("shortcut_over_engine").

#include "BenchMain.h"
#include "BenchReplayServer.h"
#include "bridges/AppleSnapshotPieces.h"
#include "providers/chat/OneShotCompletion.h"
#include "services/integrations/ShortcutOneShot.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace
{

// Times two integration paths with a steady clock and reports the results as benchmark counters.
// The snapshot case feeds ever longer texts through one AppleSnapshotPieces object and compares
// the summed cost of the first and last windows of steps. The request case wraps each one-shot
// call in a small coroutine, which benchAwait drives to its end on a local event loop, so both
// kinds are timed as blocking calls.
constexpr int kSnapshots = 2000;
constexpr int kCharsPerStep = 20;
constexpr int kWindow = 200;

double stepNs(const std::chrono::steady_clock::time_point &from)
{
    return double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - from).count());
}

void BM_SnapshotPieces(benchmark::State &state)
{
    // Snapshots made beforehand: the model hands over whole texts.
    QStringList snapshots;
    QString text;
    for (int i = 0; i < kSnapshots; ++i) {
        // The text before padding is 9 characters ("word 3 ✓ "), so dots fill it to exactly 20.
        // Snapshot i therefore holds 20 * (i + 1) characters, and the last one 40,000.
        text += QStringLiteral("word %1 ✓ ").arg(i % 10).left(kCharsPerStep).leftJustified(kCharsPerStep, u'.');
        snapshots << text;
    }
    // Nanosecond sums over all iterations. The framework's own time covers both loops below, so
    // only these tell them apart.
    double early = 0, late = 0, appendEarly = 0, appendLate = 0;
    for (auto _ : state) {
        AppleSnapshotPieces pieces;
        QString joined;
        for (int i = 0; i < kSnapshots; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // A step that yields no piece adds nothing to the text but still counts in the time.
            const std::optional<QString> piece = pieces.next(snapshots[i]);
            if (piece) joined += *piece;
            const double ns = stepNs(start);
            if (i < kWindow) early += ns;
            // With 2,000 steps and a window of 200, this takes steps 1800 to 1999.
            if (i >= kSnapshots - kWindow) late += ns;
        }
        benchmark::DoNotOptimize(joined.size());
        // The same pieces appended directly, for scale.
        QString direct;
        for (int i = 0; i < kSnapshots; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // Relies on the fixed step width: for i = 3 the snapshot has 80 characters, and
            // mid(60) leaves the newest 20.
            direct += snapshots[i].mid(i * kCharsPerStep);
            const double ns = stepNs(start);
            if (i < kWindow) appendEarly += ns;
            if (i >= kSnapshots - kWindow) appendLate += ns;
        }
        benchmark::DoNotOptimize(direct.size());
    }
    state.counters["late_over_early"] = late / early;
    state.counters["ns_per_step_early"] = early / (kWindow * double(state.iterations()));
    state.counters["ns_per_step_late"] = late / (kWindow * double(state.iterations()));
    state.counters["append_ns_per_step_late"] = appendLate / (kWindow * double(state.iterations()));
    // The floor of 1 ns keeps the divisor above zero.
    state.counters["append_late_over_early"] = appendLate / std::max(1.0, appendEarly);
}
BENCHMARK(BM_SnapshotPieces)->Unit(benchmark::kMillisecond)->Iterations(20);

template <typename T> T benchAwait(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    const auto run = [&]() -> QCoro::Task<void> {
        out = co_await std::move(task);
        loop.quit();
    };
    QCoro::Task<void> running = run();
    // A QCoro task starts running at once, so it may have finished already. Its quit() would then
    // have come before exec(), which would wait forever.
    if (!out) loop.exec();
    return *out;
}

// Takes its argument by value, so the coroutine holds its own copy while suspended.
QCoro::Task<QString> benchShortcut(SiriInferenceSnapshot snapshot)
{
    co_return co_await ShortcutOneShot::postOpenAiOneShot(snapshot, QStringLiteral("Be brief."), QStringLiteral("Hi"));
}

QCoro::Task<QString> benchEngine(CloudApiProvider provider, AppSettings settings)
{
    co_return co_await OneShotCompletion::cloud(provider, settings, QStringLiteral("Be brief."), QStringLiteral("Hi"));
}

void BM_OneShot(benchmark::State &state)
{
    ServerThread server;
    server.setBody(R"({"choices":[{"message":{"content":"A short answer."}}]})");
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("cloud");
    CloudApiProvider provider;
    provider.id = QStringLiteral("p");
    provider.name = QStringLiteral("P");
    provider.baseUrl = server.baseUrl();
    provider.selectedModel = QStringLiteral("m");
    // Built once, outside the timed loop, from the same provider and settings the engine gets.
    const SiriInferenceSnapshot snapshot = SiriInferenceSnapshot::from(provider, settings);
    const bool shortcut = state.range(0) == 1;
    double totalNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QString reply =
            shortcut ? benchAwait(benchShortcut(snapshot)) : benchAwait(benchEngine(provider, settings));
        // Includes the wrapper coroutine and the event loop, a cost both cases share.
        totalNs += stepNs(start);
        benchmark::DoNotOptimize(reply.size());
    }
    state.counters["us_per_request"] = totalNs / 1000.0 / double(state.iterations());
}
// 0: the chat engine's one-shot; 1: the shortcut's. Compare their us_per_request.
BENCHMARK(BM_OneShot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
