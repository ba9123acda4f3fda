#pragma once

#include "models/AppSettings.h"
#include "services/arena/ArenaContestantResult.h"
#include "services/arena/ArenaEnums.h"
#include "services/arena/ArenaScoring.h"
#include "services/arena/ArenaStreamEvent.h"
#include "services/device/DeviceCapability.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ArenaClock;
struct LocalModelSpec;
namespace QCoro
{
template <typename T> class AsyncGenerator;
}

// What a race reaches outside itself; the app's are the defaults, tests hand
// in their own.
struct ArenaRaceHooks {
    std::function<QCoro::AsyncGenerator<ArenaStreamEvent>(const ArenaContestant &, const AppSettings &,
                                                          std::function<bool()>, const QString &)>
        stream;
    // Stops on-device generation and unloads every on-device model.
    std::function<QCoro::Task<>()> prepareForModelSwitch;
    // Unloads one LM Studio model instance; failures are the hook's to swallow.
    std::function<QCoro::Task<>(AppSettings, QString)> unloadLmStudio;
    std::function<QCoro::Task<DeviceCapability>()> device;
    std::function<ModelFit(const LocalModelSpec &, const std::optional<DeviceCapability> &)> fit;
    const ArenaClock *clock = nullptr;

    static ArenaRaceHooks app();
};

// One race: which contestants run together and which wait for each other, the
// prompts fed to each, their live results, memory freed between models, and
// the score at the end. Shared: every running step holds the race, so it
// lives on until its streams have ended even when its screen has gone.
class ArenaRace : public std::enable_shared_from_this<ArenaRace>
{
public:
    ArenaRace(QList<ArenaContestant> contestants, QStringList prompts, ArenaSameProviderSchedule schedule,
              AppSettings settings, ArenaRaceHooks hooks = ArenaRaceHooks::app());

    // Runs the race; completes when every contestant has finished, failed or
    // been cancelled. A second call does nothing.
    QCoro::Task<> start();
    // Stops a running race: contestants not finished are cancelled at once and
    // their streams end at their next chunk.
    void cancel();
    void setUserPick(const QString &contestantId);
    const ArenaContestantResult *resultFor(const QString &contestantId) const;
    QString displayPrompt() const;
    // Stops the race and releases the listener.
    void dispose();

    // Called on every change a screen can show: the row of a result, or -1
    // for the race itself.
    std::function<void(int row)> onChange;

    const QStringList &prompts() const { return m_prompts; }
    ArenaSameProviderSchedule schedule() const { return m_schedule; }
    const AppSettings &settings() const { return m_settings; }
    const QList<ArenaContestantResult> &results() const { return m_results; }
    bool isRunning() const { return m_running; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    const std::optional<ArenaScoreboard> &scoreboard() const { return m_scoreboard; }
    const std::optional<QString> &userPickId() const { return m_userPickId; }
    const std::optional<DeviceCapability> &device() const { return m_device; }
    const std::optional<Timestamp> &startedAt() const { return m_startedAt; }

private:
    struct PromptOutcome {
        std::optional<ArenaMetrics> metrics;
        std::optional<QString> error;
    };
    // Resumes start() once every branch has ended or the race was stopped.
    struct Latch {
        bool open = false;
        std::coroutine_handle<> waiter;
        void release();
    };
    // Awaits the latch; holds it by pointer, since an awaiter may be copied.
    struct LatchWait {
        Latch *latch;
        bool await_ready() const noexcept { return latch->open; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { latch->waiter = handle; }
        void await_resume() const noexcept {}
    };

    QCoro::Task<> _runContestant(int row);
    QCoro::Task<PromptOutcome> _streamOnePrompt(int row, QString prompt);
    QCoro::Task<> runProviderGroup(QList<int> rows);
    QCoro::Task<> onDeviceChain(QList<int> rows);
    QCoro::Task<> _tryUnloadLmStudio(QString instanceId);
    std::optional<ModelFit> _fitFor(const ArenaContestant &contestant) const;
    void _markCancelled(int row);
    void branchEnded();
    void notify(int row) const;

    QStringList m_prompts;
    ArenaSameProviderSchedule m_schedule;
    AppSettings m_settings;
    ArenaRaceHooks m_hooks;
    QList<ArenaContestantResult> m_results;
    QList<std::optional<QString>> m_instanceIds; // as LM Studio reported them, per row
    bool m_running = false;
    bool m_cancelled = false;
    bool m_finished = false;
    std::optional<ArenaScoreboard> m_scoreboard;
    std::optional<QString> m_userPickId;
    std::optional<DeviceCapability> m_device;
    std::optional<Timestamp> m_startedAt;
    int m_branchesRunning = 0;
    Latch m_latch;
};
