/*
 * Runs contestants through the same prompts and scores them at the end. start() sorts the rows
 * into branches, one chain for all on-device models and one group per provider, and launches each
 * branch as a detached coroutine. The branches write their progress into the shared result rows
 * and count down to a latch on which start() waits. Cancelling opens the same latch early, so
 * branches can still be winding down after start() has completed. Nothing is locked, so the whole
 * race has to stay on one thread.
 */
#include "services/arena/ArenaRace.h"

#include "remote/RemoteHostBackends.h"
#include "services/arena/ArenaAnswerMeter.h"
#include "services/arena/ArenaClock.h"
#include "services/arena/ArenaService.h"
#include "services/chat/ReplyRequest.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/http/ClientLog.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"

#include <qcoro/qcoroasyncgenerator.h>

#include <exception>
#include <vector>

namespace
{

QCoro::AsyncGenerator<ArenaStreamEvent> appArenaStream(const ArenaContestant &contestant, const AppSettings &settings,
                                                       std::function<bool()> shouldCancel, const QString &prompt)
{
    return ArenaService::instance().streamContestant(contestant, settings, std::move(shouldCancel), prompt);
}

QCoro::Task<> appPrepareForModelSwitch()
{
    co_await OnDeviceLLMService::instance().prepareForModelSwitch();
}

// Unloads with the race's server address and token, over the same relay a
// reply to that server would take; every failure is ignored.
QCoro::Task<> appUnloadLmStudio(AppSettings settings, QString instanceId)
{
    // The settings are this call's own copy. Naming LM Studio as the active provider here makes
    // the client be configured for it, without touching the race's settings.
    settings.activeProviderKind = QStringLiteral("lmStudio");
    LMStudioService client;
    ReplyRequest::fromSettings(settings).configure(client);
    QString baseUrl = settings.serverUrl;
    // Removes all trailing slashes, not just one.
    while (baseUrl.endsWith(u'/'))
        baseUrl.chop(1);
    try {
        co_await client.unloadModel(settings.apiToken.value_or(QString()), baseUrl, instanceId);
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("Arena: unload failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<DeviceCapability> appDevice()
{
    co_return co_await DeviceCapabilityService::instance().get();
}

ModelFit appFit(const LocalModelSpec &catalogueModel, const std::optional<DeviceCapability> &device)
{
    return DeviceCapabilityService::instance().verdict(catalogueModel, device);
}

// A branch runs on its own; its task frees itself when it ends.
void detachArenaTask(QCoro::Task<> task)
{
    (void)task;
}

} // namespace

ArenaRaceHooks ArenaRaceHooks::app()
{
    ArenaRaceHooks hooks;
    hooks.stream = appArenaStream;
    hooks.prepareForModelSwitch = appPrepareForModelSwitch;
    hooks.unloadLmStudio = appUnloadLmStudio;
    hooks.device = appDevice;
    hooks.fit = appFit;
    hooks.clock = &ArenaClock::steady();
    return hooks;
}

// Opening twice is harmless. The flag is set and the waiter taken out before the resume, because
// start() continues inside this call and may come back here. A latch opened before anyone waits
// lets start() pass without suspending.
void ArenaRace::Latch::release()
{
    if (open) return;
    open = true;
    if (const std::coroutine_handle<> handle = std::exchange(waiter, {})) handle.resume();
}

// Builds one result per contestant in the given order. The row number is the key used everywhere
// else, so neither m_results nor m_instanceIds may change size or order afterwards.
ArenaRace::ArenaRace(QList<ArenaContestant> contestants, QStringList prompts, ArenaSameProviderSchedule schedule,
                     AppSettings settings, ArenaRaceHooks hooks)
    : m_prompts(std::move(prompts)), m_schedule(schedule), m_settings(std::move(settings)), m_hooks(std::move(hooks))
{
    // _streamOnePrompt dereferences the clock without a check, so hooks without one get the steady
    // clock.
    if (!m_hooks.clock) m_hooks.clock = &ArenaClock::steady();
    m_results.reserve(contestants.size());
    for (ArenaContestant &c : contestants) {
        ArenaContestantResult r;
        r.contestant = std::move(c);
        r.promptCount = int(m_prompts.size());
        m_results.append(std::move(r));
    }
    m_instanceIds.resize(m_results.size());
}

void ArenaRace::notify(int row) const
{
    if (onChange) onChange(row);
}

QCoro::Task<> ArenaRace::start()
{
    // Keeps the race alive in the coroutine frame across every suspension. It requires the race to
    // be owned by a shared_ptr already; the other coroutines here do the same.
    const std::shared_ptr<ArenaRace> self = shared_from_this();
    if (m_running || m_finished) co_return;
    m_running = true;
    m_cancelled = false;
    m_startedAt = Timestamp::now();
    notify(-1);

    if (m_hooks.device) {
        DeviceCapability device = co_await m_hooks.device();
        m_device = std::move(device);
    }

    QList<int> chain;
    QList<QString> groupKeys;
    QList<QList<int>> groups;
    for (int row = 0; row < m_results.size(); ++row) {
        const ArenaContestant &c = m_results[row].contestant;
        if (c.isOnDevice()) {
            chain.append(row);
            continue;
        }
        // Rows are grouped by provider kind plus cloud provider id. Kind "cloud" with ids "x" and
        // "y" gives "cloud:x" and "cloud:y", two groups that run side by side, while two rows with
        // "cloud:x" share one group and follow the schedule.
        QString key = c.providerKind;
        if (c.cloudProviderId && !c.cloudProviderId->isEmpty()) key += u':' + *c.cloudProviderId;
        const qsizetype at = groupKeys.indexOf(key);
        if (at < 0) {
            groupKeys.append(key);
            groups.append(QList<int>{row});
        } else {
            groups[at].append(row);
        }
    }

    // The full count is set before the first launch, since a branch may end before its launching
    // call returns. Counting up one by one could reach zero early and open the latch. Three
    // providers plus on-device rows make 4.
    m_branchesRunning = int(groups.size()) + (chain.isEmpty() ? 0 : 1);
    // Without contestants no branch would ever open the latch.
    if (m_branchesRunning == 0) m_latch.release();
    if (!chain.isEmpty()) detachArenaTask(onDeviceChain(chain));
    for (const QList<int> &group : groups) {
        detachArenaTask(runProviderGroup(group));
    }
    co_await LatchWait{&m_latch};

    // A cancelled race gets no scoreboard, but still counts as finished and cannot be started
    // again.
    if (!m_cancelled) m_scoreboard = ArenaScoring::score(m_results);
    m_running = false;
    m_finished = true;
    notify(-1);
}

// Each branch must call this exactly once as its last step, or start() would wait forever or
// resume too soon. After a cancel the latch is already open and the release does nothing.
void ArenaRace::branchEnded()
{
    if (--m_branchesRunning <= 0) m_latch.release();
}

// Has an effect only while the race runs. The flag goes first, so streams see it and start() skips
// scoring; the rows are marked before the latch opens, because start() resumes inside release()
// and sends its last notification with the final states in place.
void ArenaRace::cancel()
{
    if (!m_running || m_cancelled) return;
    m_cancelled = true;
    for (int row = 0; row < m_results.size(); ++row) {
        _markCancelled(row);
    }
    notify(-1);
    m_latch.release();
}

void ArenaRace::dispose()
{
    m_cancelled = true;
    // Cleared before the latch opens, as the resumed start() notifies and must not reach a
    // listener that is going away.
    onChange = nullptr;
    m_latch.release();
}

// Picking the same contestant again takes the pick back.
void ArenaRace::setUserPick(const QString &contestantId)
{
    if (m_userPickId == contestantId) {
        m_userPickId.reset();
    } else {
        m_userPickId = contestantId;
    }
    notify(-1);
}

// The pointer leads into the race's own list, so don't keep it beyond the race; it is null for an
// unknown id.
const ArenaContestantResult *ArenaRace::resultFor(const QString &contestantId) const
{
    for (const ArenaContestantResult &r : m_results) {
        if (r.contestant.id == contestantId) return &r;
    }
    return nullptr;
}

QString ArenaRace::displayPrompt() const
{
    return m_prompts.isEmpty() ? QString() : m_prompts.front();
}

void ArenaRace::_markCancelled(int row)
{
    ArenaContestantResult &r = m_results[row];
    // Rows that are done or failed keep their outcome when the race is cancelled.
    if (!ArenaEnums::isFinal(r.status)) {
        r.status = ArenaContestantStatus::cancelled;
        notify(row);
    }
}

// Runs the rows strictly one after another, so on-device models don't compete for memory. After a
// cancel the loop still visits the remaining rows, so none is left unfinished.
QCoro::Task<> ArenaRace::onDeviceChain(QList<int> rows)
{
    const std::shared_ptr<ArenaRace> self = shared_from_this();
    for (int row : rows) {
        if (m_cancelled) {
            _markCancelled(row);
            continue;
        }
        co_await _runContestant(row);
    }
    branchEnded();
}

QCoro::Task<> ArenaRace::runProviderGroup(QList<int> rows)
{
    const std::shared_ptr<ArenaRace> self = shared_from_this();
    const QString firstKind = m_results[rows.front()].contestant.providerKind;
    // Contestants on an LM Studio HTTP host run in sequence even when the schedule asks for
    // parallel. The first row's kind decides for all, as the kind is part of the group key.
    const bool together = rows.size() < 2 || (!RemoteHostBackends::usesLmStudioHttp(firstKind) &&
                                              m_schedule == ArenaSameProviderSchedule::parallel);
    if (together) {
        // A QCoro task starts running as soon as it is created, so the first loop launches all
        // streams and the second merely waits for them.
        std::vector<QCoro::Task<>> running;
        running.reserve(rows.size());
        for (int row : rows) {
            running.push_back(_runContestant(row));
        }
        for (QCoro::Task<> &task : running) {
            co_await task;
        }
        branchEnded();
        co_return;
    }

    std::optional<QString> lastModel;
    std::optional<QString> lastInstance;
    for (int row : rows) {
        if (m_cancelled) {
            _markCancelled(row);
            continue;
        }
        const ArenaContestant &c = m_results[row].contestant;
        const bool lmStudio = c.providerKind == QLatin1String("lmStudio");
        if (lmStudio) {
            // Unloads when the model changes, not after each row. For models A, A, B, the unload
            // of A comes after the second A, and B is unloaded below the loop.
            if (lastModel && *lastModel != c.modelId) {
                co_await _tryUnloadLmStudio(lastInstance.value_or(*lastModel));
                // Forgets the old instance, or a next model that reports none would be unloaded
                // under the previous model's id.
                lastInstance.reset();
            }
            lastModel = c.modelId;
        }
        co_await _runContestant(row);
        // Readable only after the run, since the stream's done event fills it in. Without it the
        // model id is used for the unload.
        if (lmStudio && m_instanceIds[row]) lastInstance = m_instanceIds[row];
    }
    // Reached after a cancel too, so the last model started is still unloaded.
    if (lastModel) co_await _tryUnloadLmStudio(lastInstance.value_or(*lastModel));
    branchEnded();
}

QCoro::Task<> ArenaRace::_tryUnloadLmStudio(QString instanceId)
{
    const std::shared_ptr<ArenaRace> self = shared_from_this();
    if (!m_hooks.unloadLmStudio) co_return;
    try {
        co_await m_hooks.unloadLmStudio(m_settings, instanceId);
    } catch (const std::exception &) {
        // The next model starts anyway.
    }
}

// No verdict when the contestant has no catalogue model or there is no fit hook; scoring then
// gives full marks for device fit.
std::optional<ModelFit> ArenaRace::_fitFor(const ArenaContestant &contestant) const
{
    if (!contestant.catalogueModel || !m_hooks.fit) return std::nullopt;
    return m_hooks.fit(*contestant.catalogueModel, m_device);
}

QCoro::Task<> ArenaRace::_runContestant(int row)
{
    const std::shared_ptr<ArenaRace> self = shared_from_this();
    if (m_cancelled) {
        _markCancelled(row);
        co_return;
    }
    const bool onDevice = m_results[row].contestant.isOnDevice();
    if (onDevice && m_hooks.prepareForModelSwitch) co_await m_hooks.prepareForModelSwitch();
    // Asked again because a cancel may have come during the wait above; going on would overwrite
    // the cancelled status with streaming.
    if (m_cancelled) {
        _markCancelled(row);
        co_return;
    }
    m_results[row].status = ArenaContestantStatus::streaming;
    notify(row);

    for (int index = 0; index < m_prompts.size() && !m_cancelled; ++index) {
        {
            ArenaContestantResult &r = m_results[row];
            r.currentPrompt = index;
            r.content.clear();
            r.reasoning.clear();
        }
        notify(row);
        const PromptOutcome outcome = co_await _streamOnePrompt(row, m_prompts[index]);
        // Fetched anew after the wait. If results() was copied meanwhile, QList detaches on the
        // next write access, and a reference taken earlier would point into the other copy.
        ArenaContestantResult &r = m_results[row];
        if (outcome.error) {
            // A cancel may have settled the row already; a late stream error must not replace that
            // status.
            if (!ArenaEnums::isFinal(r.status)) {
                r.error = outcome.error;
                r.status = ArenaContestantStatus::error;
                notify(row);
            }
            co_return;
        }
        if (outcome.metrics) r.samples.append(*outcome.metrics);
        // Content is cleared for each prompt, so the first answer is kept here as the sample.
        if (index == 0) r.sampleAnswer = r.content;
    }

    ArenaContestantResult &r = m_results[row];
    if (m_cancelled) {
        _markCancelled(row);
        co_return;
    }
    // Replaces the live figures of the last prompt with the merge over all prompts.
    r.metrics = ArenaMetrics::aggregate(r.samples);
    r.fit = _fitFor(r.contestant);
    if (r.hasContent()) {
        r.status = ArenaContestantStatus::done;
    } else {
        r.status = ArenaContestantStatus::error;
        if (!r.error) r.error = QStringLiteral("No response");
    }
    // Announced before the closing unload, so the result shows without waiting for it.
    notify(row);
    if (onDevice && m_hooks.prepareForModelSwitch) co_await m_hooks.prepareForModelSwitch();
}

QCoro::Task<ArenaRace::PromptOutcome> ArenaRace::_streamOnePrompt(int row, QString prompt)
{
    const std::shared_ptr<ArenaRace> self = shared_from_this();
    // Starts before the stream is opened, so the time to the first chunk includes any connecting
    // or loading done there.
    const ArenaStopwatch watch(*m_hooks.clock);
    std::optional<double> firstChunkMs;
    RunningTokenEstimate estimate;
    PromptOutcome outcome;
    const std::weak_ptr<ArenaRace> weak = self;
    // Holds the race weakly, so a stored callback does not prolong its life; a race that is gone
    // reads as cancelled.
    std::function<bool()> shouldCancel = [weak] {
        const std::shared_ptr<ArenaRace> race = weak.lock();
        return !race || race->m_cancelled;
    };
    try {
        QCoro::AsyncGenerator<ArenaStreamEvent> stream =
            m_hooks.stream(m_results[row].contestant, m_settings, std::move(shouldCancel), prompt);
        auto it = co_await stream.begin();
        // The loop has no cancel check of its own: the stream must poll shouldCancel and end
        // itself.
        while (it != stream.end()) {
            const ArenaStreamEvent &event = *it;
            ArenaContestantResult &r = m_results[row];
            switch (event.type) {
            case ArenaStreamEventType::delta:
                r.content += event.text;
                estimate.append(event.text);
                if (!firstChunkMs) firstChunkMs = watch.elapsedMs();
                r.metrics = ArenaMetricMath::liveMetrics(estimate.tokens(), watch.elapsedMs(), firstChunkMs, r.metrics);
                notify(row);
                break;
            case ArenaStreamEventType::reasoning:
                r.reasoning += event.text;
                // Reasoning counts as the first chunk too, so a model that thinks first is timed
                // from its first thought.
                if (!firstChunkMs) firstChunkMs = watch.elapsedMs();
                notify(row);
                break;
            case ArenaStreamEventType::done:
                outcome.metrics = event.metrics;
                // The stream's final figures replace the live estimate.
                r.metrics = event.metrics;
                if (event.modelInstanceId) m_instanceIds[row] = event.modelInstanceId;
                break;
            case ArenaStreamEventType::error:
                outcome.error = event.error;
                break;
            }
            co_await ++it;
        }
    } catch (const std::exception &e) {
        // Exceptions and error events end up in the same field, so _runContestant has a single
        // failure path.
        outcome.error = QString::fromUtf8(e.what());
    }
    co_return outcome;
}
