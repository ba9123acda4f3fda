#pragma once

#include "services/arena/ArenaHistoryStore.h"
#include "services/arena/ArenaRun.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <optional>

class CloudBackend;

// The arena's one entry to the cloud store: saves a finished run to the private
// history and, when the user shares, one anonymous speed record per model in
// the shared "benchmarks" collection, written as one batch. Saves run one after
// another, so a later save of a run (a changed pick) is the one that stays.
class BenchmarkService
{
public:
    static BenchmarkService &instance();
    explicit BenchmarkService(ArenaHistoryStore *history = nullptr, CloudBackend *cloud = nullptr);

    // True when at least one requested write succeeded.
    QCoro::Task<bool> saveRun(ArenaRun run, bool savePrivate, bool shareAnonymously);
    QCoro::Task<ArenaHistoryPage> fetchHistory();
    QCoro::Task<> deleteRun(QString runId);

    // The shared record of one result: device class, model and speed; never
    // the prompt, the answer or the computer's name.
    static nlohmann::ordered_json benchmarkRecord(const ArenaRun &run, const ArenaContestantResult &result,
                                                  const QString &uid, const QString &appVersion);
    QString _appVersion();
    void setAppVersionForTests(const QString &version) { m_appVersion = version; }

private:
    struct Turns {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };
    struct TurnWait {
        Turns *turns;
        bool await_ready() const noexcept
        {
            if (turns->busy) return false;
            turns->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) const { turns->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    void endTurn();
    QCoro::Task<bool> saveRunNow(ArenaRun run, bool savePrivate, bool shareAnonymously);
    ArenaHistoryStore &history() const;
    CloudBackend &cloud() const;

    ArenaHistoryStore *m_history;
    CloudBackend *m_cloud;
    std::optional<QString> m_appVersion;
    Turns m_turns;
};
