/*
 * Saves a finished race to the private history and, on request, writes shared records for its
 * completed answers in one batch. Saves take turns through a queue of suspended coroutines:
 * saveRun waits for its turn, lets saveRunNow do the work, then hands the turn on. Fetching and
 * deleting history go straight to the store without queueing.
 */
#include "services/arena/BenchmarkService.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/http/ClientLog.h"
#include "utils/JsonSupport.h"

#include <QCoreApplication>

#include <exception>

using json = nlohmann::ordered_json;

BenchmarkService &BenchmarkService::instance()
{
    static BenchmarkService service;
    return service;
}

BenchmarkService::BenchmarkService(ArenaHistoryStore *history, CloudBackend *cloud) : m_history(history), m_cloud(cloud)
{
}

// A null pointer means the shared store, looked up at each call rather than in the constructor.
ArenaHistoryStore &BenchmarkService::history() const
{
    return m_history ? *m_history : ArenaHistoryStore::instance();
}

// Without a backend of its own the service uses the history's, so both kinds of record go to the
// same place.
CloudBackend &BenchmarkService::cloud() const
{
    return m_cloud ? *m_cloud : history().cloud();
}

QString BenchmarkService::_appVersion()
{
    // Read once and then kept, including the "unknown" fallback.
    if (!m_appVersion) {
        const QString version = QCoreApplication::applicationVersion();
        m_appVersion = version.isEmpty() ? QStringLiteral("unknown") : version;
    }
    return *m_appVersion;
}

json BenchmarkService::benchmarkRecord(const ArenaRun &run, const ArenaContestantResult &result, const QString &uid,
                                       const QString &appVersion)
{
    const ArenaContestant &c = result.contestant;
    json record = json::object();
    record["uid"] = uid.toStdString();
    record["createdAt"] = CloudFieldValue::serverTimestamp();
    record["appVersion"] = appVersion.toStdString();
    record["mode"] = ArenaEnums::name(run.mode).toStdString();
    // Other modes leave both prompt set keys out; a benchmark without them is recorded as
    // "standard", version 1.
    if (run.mode == ArenaMode::benchmark) {
        record["promptSetId"] = run.promptSetId.value_or(QStringLiteral("standard")).toStdString();
        record["promptSetVersion"] = run.promptSetVersion.value_or(1);
    }
    record["platform"] = run.platform.toStdString();
    record["deviceClass"] = run.deviceClass.toStdString();
    record["chip"] = run.chip.toStdString();
    record["ramGb"] = run.ramGb;
    record["modelId"] = c.modelId.toStdString();
    record["provider"] = c.providerKind.toStdString();
    record["engine"] = c.providerKind.toStdString();
    record["quant"] = Json::fromOptional(c.quant);
    record["paramsB"] = Json::fromOptional(c.paramsB);
    record["sizeMb"] = Json::fromOptional(c.sizeMb);
    record["arch"] = Json::fromOptional(c.arch);
    record["tokensPerSecond"] = Json::fromOptional(result.metrics.tokensPerSecond);
    record["ttftMs"] = Json::fromOptional(result.metrics.ttftMs);
    record["outputTokens"] = Json::fromOptional(result.metrics.outputTokens);
    record["tokensEstimated"] = result.metrics.tokensEstimated;
    // A missing fit is written as an explicit null, so the key is present either way.
    record["fit"] = result.fit ? json(ArenaEnums::name(*result.fit).toStdString()) : json(nullptr);
    return record;
}

// While others wait, busy stays true and the turn passes directly to the first of them, so a new
// save cannot slip in between. With B and C waiting, A's end resumes B and C stays queued. The
// handle is popped first because resume() runs the next save right here until it suspends.
void BenchmarkService::endTurn()
{
    if (m_turns.waiting.empty()) {
        m_turns.busy = false;
        return;
    }
    const std::coroutine_handle<> next = m_turns.waiting.front();
    m_turns.waiting.pop_front();
    next.resume();
}

QCoro::Task<bool> BenchmarkService::saveRun(ArenaRun run, bool savePrivate, bool shareAnonymously)
{
    co_await TurnWait{&m_turns};
    bool saved = false;
    try {
        // Exceptions are caught so that endTurn() is still reached; without it, later saves would
        // wait forever.
        saved = co_await saveRunNow(std::move(run), savePrivate, shareAnonymously);
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("Arena: save failed: ") + QString::fromUtf8(e.what()));
    }
    endTurn();
    co_return saved;
}

QCoro::Task<bool> BenchmarkService::saveRunNow(ArenaRun run, bool savePrivate, bool shareAnonymously)
{
    if (!history()._firebaseAvailable()) co_return false;
    const std::optional<QString> uid = co_await history()._currentUserId();
    if (!uid) co_return false;
    bool saved = false;
    // Passes a copy, because the results are needed again for the shared records.
    if (savePrivate) saved = co_await history().savePrivate(run);
    if (!shareAnonymously) co_return saved;

    const QString version = _appVersion();
    QList<CloudBatchWrite> batch;
    for (const ArenaContestantResult &result : run.results) {
        // With four contestants, one failed and one finished without content, the batch holds two
        // records.
        if (result.status != ArenaContestantStatus::done || !result.hasContent()) continue;
        batch.append(CloudBatchWrite{.collection = QStringLiteral("benchmarks"),
                                     .data = benchmarkRecord(run, result, *uid, version)});
    }
    if (batch.isEmpty()) co_return saved;
    // Caught here rather than in saveRun, so a failed batch does not turn a successful private
    // save into false.
    try {
        co_await cloud().commitBatch(std::move(batch));
        saved = true;
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("Arena: shared records not written: ") + QString::fromUtf8(e.what()));
    }
    co_return saved;
}

QCoro::Task<ArenaHistoryPage> BenchmarkService::fetchHistory()
{
    return history().fetch();
}

QCoro::Task<> BenchmarkService::deleteRun(QString runId)
{
    return history().deleteRun(std::move(runId));
}
