// A day's use of the composed app, offscreen: 200 replies of 2,000 tokens
// streamed at 200 tokens per second across 20 chats, a chat opened before each
// reply (the previous one closes), then a spell of idling. Figures: resident
// memory after the first 20 replies and after the whole run (target: at most
// +15 MB), the time to open a stored 200-message chat at the start and at the
// end (target: ratio at most 1.1), and the live QObjects and window items
// before and after (no leaked QML objects), each snapshot taken with the same
// two-message chat open and after a collection of the script engine's
// garbage. Each opening time is the median of fifteen openings, as wall-clock
// time and as the UI thread's CPU time: on a loaded machine the
// wall clock also counts the time the thread waited for a core, which moves
// between the start and the end of a half-hour run; the CPU time does not, so
// its ratio is the steadier of the two.
//
// PARVEL_SOAK_REPLIES and PARVEL_SOAK_TOKENS shorten a trial run; the figures
// of record use the defaults. The heap is set up as the app's launcher sets it
// up (PARVEL_BENCH_GLIBC_HEAP=1 keeps glibc's defaults instead); the heap's
// bytes in use and held free at each snapshot tell live memory from memory
// the allocator keeps; PARVEL_SOAK_MALLOC_INFO=PREFIX writes the allocator's
// own report of each arena at each snapshot to PREFIXn.xml.
#include "BenchComposedApp.h"
#include "HeapSettings.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace
{

using BenchComposed::App;
using BenchComposed::ObjectCount;

constexpr int kChats = 20;
constexpr int kReferenceMessages = 200;
const QString kReference = QStringLiteral("reference");
// The chat open at each snapshot: two messages that no reply is added to, so
// every snapshot shows the same rows. With the 200-message chat open, how many
// rows the list had made ahead of the shown ones (none or about ten, each with
// its hundred items) depended on the way the list last moved, not on the use.
const QString kResting = QStringLiteral("resting");

int envInt(const char *name, int fallback)
{
    const int given = qEnvironmentVariableIntValue(name);
    return given > 0 ? given : fallback;
}

ChatMessage storedMessage(const QString &id, bool user, int i)
{
    return ChatMessage{.id = id,
                       .content = user
                                      ? QStringLiteral("Question %1: how does the scheduler pick the next task?").arg(i)
                                      : QStringLiteral("Answer %1. It keeps a queue per priority and takes the "
                                                       "oldest entry first, so equal tasks run in arrival order.")
                                            .arg(i),
                       .role = user ? QStringLiteral("user") : QStringLiteral("assistant"),
                       .timestamp = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000 + i * 1000)};
}

QList<std::pair<ChatConversation, QList<ChatMessage>>> storedChats()
{
    QList<std::pair<ChatConversation, QList<ChatMessage>>> out;
    for (int c = 0; c < kChats; ++c) {
        ChatConversation conversation{.id = QStringLiteral("soak%1").arg(c), .title = QStringLiteral("Soak %1").arg(c)};
        QList<ChatMessage> messages;
        for (int i = 0; i < 2; ++i) {
            messages.append(storedMessage(QStringLiteral("soak%1_%2").arg(c).arg(i), i % 2 == 0, i));
            conversation.messageIds.append(messages.last().id);
        }
        out.append({conversation, messages});
    }
    ChatConversation reference{.id = kReference, .title = QStringLiteral("Reference")};
    QList<ChatMessage> messages;
    for (int i = 0; i < kReferenceMessages; ++i) {
        messages.append(storedMessage(QStringLiteral("ref_%1").arg(i), i % 2 == 0, i));
        reference.messageIds.append(messages.last().id);
    }
    out.append({reference, messages});
    ChatConversation resting{.id = kResting, .title = QStringLiteral("Resting")};
    QList<ChatMessage> pair;
    for (int i = 0; i < 2; ++i) {
        pair.append(storedMessage(QStringLiteral("rest_%1").arg(i), i % 2 == 0, i));
        resting.messageIds.append(pair.last().id);
    }
    out.append({resting, pair});
    return out;
}

double median(QList<double> values)
{
    if (values.isEmpty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kOpenSamples = 15;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct OpenTimes {
    double wallMs = -1;
    double cpuMs = -1; // the UI thread's CPU time, waits for a core not counted
};

// The reference chat opened kOpenSamples times (another chat between), medians.
OpenTimes openReference(App &app)
{
    QList<double> wall;
    QList<double> cpu;
    for (int i = 0; i < kOpenSamples; ++i) {
        if (app.openChat(QStringLiteral("soak%1").arg(i % kChats), -1) < 0) return {};
        App::settleFor(200);
        const double cpuBefore = threadCpuMs();
        const double ms = app.openChat(kReference, kReferenceMessages);
        const double cpuMs = threadCpuMs() - cpuBefore;
        if (ms < 0) return {};
        wall.append(ms);
        cpu.append(cpuMs);
        App::settleFor(200);
    }
    return {median(wall), median(cpu)};
}

struct Snapshot {
    double rssMb = 0;
    qint64 objects = 0;
    int items = 0;
    double heapInUseMb = 0;
    double heapFreeMb = 0; // held by the allocator, not in use
};

// With the resting chat open and the app left alone for a while, and what the
// script engine no longer reaches collected: objects and texts that only wait
// for its next collection are not kept, and counted as leaked they made the
// object count of one run differ from the next by a few hundred.
Snapshot settledSnapshot(App &app, int idleMs)
{
    app.openChat(kResting, 2);
    App::settleFor(idleMs);
    app.view().engine()->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const struct mallinfo2 heap = mallinfo2();
    if (const QByteArray dump = qgetenv("PARVEL_SOAK_MALLOC_INFO"); !dump.isEmpty()) {
        static int n = 0;
        const QByteArray path = dump + QByteArray::number(n++) + ".xml";
        if (FILE *f = std::fopen(path.constData(), "w")) {
            malloc_info(0, f);
            std::fclose(f);
        }
    }
    return {BenchComposed::residentMb(), ObjectCount::live().load(), app.windowItems(),
            double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0), double(heap.fordblks) / (1024.0 * 1024.0)};
}

void BM_DaysUse(benchmark::State &state)
{
    const int replies = envInt("PARVEL_SOAK_REPLIES", 200);
    const int tokens = envInt("PARVEL_SOAK_TOKENS", 2000);
    constexpr int kGapMs = 5; // 200 tokens per second
    for (auto _ : state) {
        App app(tokens, kGapMs, storedChats());
        if (!app.error().isEmpty()) {
            state.SkipWithError(app.error().toStdString().c_str());
            return;
        }
        // The list's rows, the chat screen and its delegates exist once.
        app.openChat(kReference, kReferenceMessages);
        App::settleFor(500);
        Snapshot first;
        OpenTimes openStart;
        int failed = 0;
        for (int r = 0; r < replies; ++r) {
            const QString id = QStringLiteral("soak%1").arg(r % kChats);
            const int rows = 2 + 2 * (r / kChats); // its stored pair and the replies so far
            if (app.openChat(id, rows) < 0) {
                state.SkipWithError(
                    QString(QStringLiteral("chat ") + id + QStringLiteral(" did not open")).toStdString().c_str());
                return;
            }
            if (!app.sendAndWait(QStringLiteral("Tell me more about step %1.").arg(r), 120000)) ++failed;
            App::settleFor(100);
            if (r == std::min(replies, kChats) - 1) {
                openStart = openReference(app);
                first = settledSnapshot(app, 3000);
            }
        }
        const Snapshot last = settledSnapshot(app, 10000);
        const OpenTimes openEnd = openReference(app);
        const Snapshot after = settledSnapshot(app, 1000);
        state.counters["replies"] = replies;
        state.counters["failed_replies"] = failed;
        state.counters["rss_after_20_mb"] = first.rssMb;
        state.counters["rss_after_run_mb"] = last.rssMb;
        state.counters["rss_growth_mb"] = last.rssMb - first.rssMb;
        state.counters["heap_in_use_after_20_mb"] = first.heapInUseMb;
        state.counters["heap_in_use_after_run_mb"] = last.heapInUseMb;
        state.counters["heap_free_after_20_mb"] = first.heapFreeMb;
        state.counters["heap_free_after_run_mb"] = last.heapFreeMb;
        state.counters["open_start_ms"] = openStart.wallMs;
        state.counters["open_end_ms"] = openEnd.wallMs;
        state.counters["open_ratio"] = openStart.wallMs > 0 ? openEnd.wallMs / openStart.wallMs : 0;
        state.counters["open_start_cpu_ms"] = openStart.cpuMs;
        state.counters["open_end_cpu_ms"] = openEnd.cpuMs;
        state.counters["open_cpu_ratio"] = openStart.cpuMs > 0 ? openEnd.cpuMs / openStart.cpuMs : 0;
        state.counters["qobjects_after_20"] = double(first.objects);
        state.counters["qobjects_after_run"] = double(after.objects);
        state.counters["qobjects_growth"] = double(after.objects - first.objects);
        state.counters["window_items_after_20"] = first.items;
        state.counters["window_items_after_run"] = after.items;
    }
}
BENCHMARK(BM_DaysUse)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("PARVEL_BENCH_GLIBC_HEAP")) HeapSettings::apply();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
