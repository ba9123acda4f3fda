// Home sync at 100, 1,000 and 5,000 conversations of 20 messages, each figure
// beside a reference measured in the same rounds: reading the same
// conversations with their messages from the database and encoding them as
// JSON. Ratios are of medians of interleaved rounds.
//   - a first full pass (device to an empty host, the host's side included);
//   - a quiet pass (nothing changed since the last one) at 1,000;
//   - merging two snapshots of 500 and of 5,000 conversations, each merge
//     starting with its inputs out of the caches;
//   - the longest lateness of a 5 ms UI timer during a 1,000-conversation
//     pass, and the pass's peak memory.
// The host answers in this process: the transport makes its folder current
// while it serves, as the sides of the sync tests do.

#include "BenchMedian.h"
#include "BenchMemory.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncTransport.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "sync/SyncSide.h"
#include "sync/SyncTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace
{

constexpr int kMessagesPerConversation = 20;

template <typename T> T benchAwait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void benchAwaitVoid(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

// The device's way to its host: the host's route called in this process.
class InProcessHost : public HomeSyncTransport
{
public:
    InProcessHost(SyncSide &device, SyncSide &host) : m_device(device), m_host(host) {}

    QCoro::Task<HttpResponse> fetch(QByteArray verb, QUrl, HttpHeaders, QByteArray body, int) override
    {
        m_host.use();
        const HomeSyncHostAnswer answer =
            co_await m_host.sync->handleHostHttp(QString::fromUtf8(body), QString::fromLatin1(verb));
        m_device.use();
        HttpResponse response;
        response.status = answer.status;
        response.contentType = "application/json";
        response.body = answer.json.toUtf8();
        co_return response;
    }

private:
    SyncSide &m_device;
    SyncSide &m_host;
};

HomeSyncConversation benchConversation(int index)
{
    QList<ChatMessage> messages;
    const QString id = QStringLiteral("c%1").arg(index);
    for (int m = 0; m < kMessagesPerConversation; ++m) {
        ChatMessage message = SyncTest::message(
            QStringLiteral("%1-m%2").arg(id).arg(m),
            QStringLiteral("Message %1 of a conversation about the weather, the sea and the hills; some "
                           "ordinary text of ordinary length for a chat turn.")
                .arg(m),
            index + m * 0.001);
        message.role = m % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
        messages.append(message);
    }
    return SyncTest::conversation(id, 100 + index, QStringLiteral("Chat %1").arg(index), messages);
}

// A device holding n conversations, paired with an in-process host.
struct Device {
    explicit Device(int n)
    {
        device = std::make_unique<SyncSide>();
        device->pairWith(QStringLiteral("https://relay.invalid/s/bench"));
        device->use();
        for (int i = 0; i < n; ++i) {
            const HomeSyncConversation entry = benchConversation(i);
            benchAwaitVoid(device->db.insertConversationWithMessages(entry.conversation, entry.messages));
        }
    }

    // A new empty host, and no memory of earlier passes on the device. The
    // host's store is made here, as a running host has its store: creating
    // the file and its tables is no part of a pass.
    void freshHost()
    {
        host.reset();
        host = std::make_unique<SyncSide>();
        benchAwait(host->db.database());
        device->sync->setTransport(std::make_shared<InProcessHost>(*device, *host));
        for (const char *key :
             {HomeSyncService::kSentManifestKey, HomeSyncService::kSentFilesKey, HomeSyncService::kOwedFilesKey,
              HomeSyncService::kWantFilesKey, HomeSyncService::kHostFilesKey, HomeSyncService::kBookkeepingHostKey})
            device->prefs->remove(QLatin1String(key));
        device->use();
    }

    bool pass()
    {
        device->use();
        const bool changed = benchAwait(device->sync->_proSyncNow());
        device->sync->cancelPendingSchedule();
        return changed;
    }

    std::unique_ptr<SyncSide> device;
    std::unique_ptr<SyncSide> host;
};

// Filling 5,000 conversations takes a while: each size is made once and kept
// until main() ends them, while the application and the stores' own statics
// still live (a static left to the end of the program would close its sides
// after those are gone).
std::map<int, std::unique_ptr<Device>> &madeDevices()
{
    static std::map<int, std::unique_ptr<Device>> made;
    return made;
}

Device &deviceWith(int n)
{
    std::unique_ptr<Device> &slot = madeDevices()[n];
    if (!slot) slot = std::make_unique<Device>(n);
    slot->device->use();
    return *slot;
}

// The reference: every conversation with its messages read and encoded as JSON.
qint64 referenceNs(Device &d)
{
    d.device->use();
    QElapsedTimer clock;
    clock.start();
    HomeSyncSnapshot snapshot;
    const QList<ChatConversation> all = benchAwait(d.device->db.getAllConversations());
    for (const ChatConversation &conversation : all) {
        const QList<ChatMessage> messages = benchAwait(d.device->db.getMessagesForConversation(conversation.id));
        snapshot.conversations.append(HomeSyncConversation{conversation, messages});
    }
    const std::string json = snapshot.toJson().dump();
    benchmark::DoNotOptimize(json.data());
    return clock.nsecsElapsed();
}

void BM_Reference(benchmark::State &state)
{
    const int n = int(state.range(0));
    Device &d = deviceWith(n);
    double total = 0;
    for (auto _ : state) {
        const qint64 ns = referenceNs(d);
        total += double(ns);
        state.SetIterationTime(double(ns) * 1e-9);
    }
    state.counters["us_per_conversation"] = total / double(state.iterations()) / n / 1000.0;
}

// Rounds per size: the reference and the pass take turns, and the figure is
// the ratio of their medians (a few slow rounds on a loaded machine move a
// median much less than a sum).
int benchRounds(int n)
{
    return n >= 5000 ? 3 : n >= 1000 ? 7 : 15;
}

void BM_FullPass(benchmark::State &state)
{
    const int n = int(state.range(0));
    Device &d = deviceWith(n);
    std::vector<double> passes;
    std::vector<double> references;
    for (auto _ : state) {
        for (int round = 0; round < benchRounds(n); ++round) {
            references.push_back(double(referenceNs(d)));
            d.freshHost();
            QElapsedTimer clock;
            clock.start();
            d.pass();
            const qint64 ns = clock.nsecsElapsed();
            if (d.device->sync->lastError()) {
                state.SkipWithError("the pass failed");
                return;
            }
            passes.push_back(double(ns));
        }
        state.SetIterationTime(benchMedian(passes) * 1e-9);
    }
    const double pass = benchMedian(passes);
    const double reference = benchMedian(references);
    state.counters["us_per_conversation"] = pass / n / 1000.0;
    state.counters["reference_ms"] = reference / 1e6;
    state.counters["x_reference"] = reference > 0 ? pass / reference : 0;
}

void BM_QuietPass(benchmark::State &state)
{
    const int n = int(state.range(0));
    Device &d = deviceWith(n);
    std::vector<double> fulls;
    std::vector<double> quiets;
    for (auto _ : state) {
        for (int round = 0; round < benchRounds(n); ++round) {
            d.freshHost();
            QElapsedTimer full;
            full.start();
            d.pass();
            fulls.push_back(double(full.nsecsElapsed()));
            QElapsedTimer clock;
            clock.start();
            d.pass();
            quiets.push_back(double(clock.nsecsElapsed()));
        }
        state.SetIterationTime(benchMedian(quiets) * 1e-9);
    }
    const double full = benchMedian(fulls);
    state.counters["full_ms"] = full / 1e6;
    state.counters["x_full_pass"] = full > 0 ? benchMedian(quiets) / full : 0;
}

HomeSyncSnapshot benchSnapshot(int n, int newerEvery)
{
    HomeSyncSnapshot snapshot;
    for (int i = 0; i < n; ++i) {
        HomeSyncConversation entry = benchConversation(i);
        if (newerEvery > 0 && i % newerEvery == 0) entry.conversation.updatedAt = SyncTest::at(1000000 + i);
        snapshot.conversations.append(entry);
    }
    return snapshot;
}

void BM_Merge(benchmark::State &state)
{
    const int n = int(state.range(0));
    const HomeSyncSnapshot own = benchSnapshot(n, 0);
    const HomeSyncSnapshot other = benchSnapshot(n, 2);
    for (auto _ : state) {
        HomeSyncSnapshot merged = HomeSyncMerge::merge(own, other);
        benchmark::DoNotOptimize(merged.conversations.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Reads a buffer twice the size of a large last-level cache, so that what a
// merge reads next comes from memory: a merge runs after a body was decoded or
// the store read, which leaves far more behind than the caches hold.
void benchEvictCaches()
{
    static const std::vector<unsigned char> other(std::size_t(64) << 20, 1);
    unsigned sum = 0;
    for (std::size_t i = 0; i < other.size(); i += 64)
        sum += other[i];
    benchmark::DoNotOptimize(sum);
}

// The merge's cost per conversation at 5,000 against 500, in interleaved
// rounds (the two sizes measured apart would meet different loads). Each
// merge starts with its inputs out of the caches: repeated on the same
// inputs, a merge of 500 would read them from the core's own cache after the
// first time while one of 5,000 cannot, and the figure would tell the cache's
// size instead of how the merge grows. The result is freed inside the time.
void BM_MergeScaling(benchmark::State &state)
{
    constexpr int kSmall = 500;
    constexpr int kLarge = 5000;
    const HomeSyncSnapshot smallOwn = benchSnapshot(kSmall, 0);
    const HomeSyncSnapshot smallOther = benchSnapshot(kSmall, 2);
    const HomeSyncSnapshot largeOwn = benchSnapshot(kLarge, 0);
    const HomeSyncSnapshot largeOther = benchSnapshot(kLarge, 2);
    const auto perConversationNs = [](const HomeSyncSnapshot &own, const HomeSyncSnapshot &other, int n) {
        benchEvictCaches();
        QElapsedTimer clock;
        clock.start();
        {
            HomeSyncSnapshot merged = HomeSyncMerge::merge(own, other);
            benchmark::DoNotOptimize(merged.conversations.size());
        }
        return double(clock.nsecsElapsed()) / n;
    };
    std::vector<double> small;
    std::vector<double> large;
    for (auto _ : state) {
        for (int round = 0; round < 21; ++round) {
            small.push_back(perConversationNs(smallOwn, smallOther, kSmall));
            large.push_back(perConversationNs(largeOwn, largeOther, kLarge));
        }
        state.SetIterationTime(benchMedian(large) * kLarge * 1e-9);
    }
    const double smallNs = benchMedian(small);
    const double largeNs = benchMedian(large);
    state.counters["us_per_conversation_500"] = smallNs / 1000.0;
    state.counters["us_per_conversation_5000"] = largeNs / 1000.0;
    state.counters["x_500"] = smallNs > 0 ? largeNs / smallNs : 0;
}

// A 5 ms timer's worst lateness while a full pass of n conversations runs,
// and the pass's peak memory.
void BM_PassStall(benchmark::State &state)
{
    const int n = int(state.range(0));
    Device &d = deviceWith(n);
    double worstMs = 0;
    double peakMb = 0;
    for (auto _ : state) {
        d.freshHost();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QElapsedTimer since;
        double late = 0;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            late = std::max(late, double(since.nsecsElapsed()) / 1e6 - 5.0);
            since.restart();
        });
        BenchMemory::PeakGrowth peak;
        since.start();
        tick.start(5);
        QElapsedTimer clock;
        clock.start();
        d.pass();
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        tick.stop();
        worstMs = std::max(worstMs, late);
        peakMb = std::max(peakMb, peak.mb());
    }
    state.counters["max_stall_ms"] = worstMs;
    state.counters["peak_mb"] = peakMb;
}

} // namespace

BENCHMARK(BM_Reference)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPass)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuietPass)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeScaling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassStall)->Arg(1000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    QCoreApplication app(argc, argv);
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    madeDevices().clear();
    return 0;
}
