/*
 * Runs one arena race for the screen and turns its outcome into display text and a saved record.
 * begin() or run() starts the controller, whose changed signal comes back through
 * onControllerChanged(), where the first uncancelled finish triggers a save. saveRun() takes a
 * snapshot with currentRun() and hands it to the benchmark service in a detached coroutine. Later
 * picks save again under the same run id, and dispose() cuts the signal before it stops the
 * controller.
 */
#include "screens/arena/ArenaRaceModel.h"

#include "services/arena/ArenaPromptSet.h"
#include "services/arena/ArenaRun.h"
#include "services/arena/BenchmarkService.h"

#include <QColor>

#include <iterator>

namespace
{

// The chip family's value name, for a device whose chip has no label.
QString arenaChipName(AppleChip chip)
{
    // Indexed by the chip's integer value, so the order must follow the AppleChip enum: value 5
    // gives "a17Pro". A value outside the table gives an empty string.
    static const char *const names[] = {"unknown", "a13",    "a14", "a15", "a16", "a17Pro", "a18", "a18Pro",
                                        "a19",     "a19Pro", "m1",  "m2",  "m3",  "m4",     "m5"};
    const int index = int(chip);
    return index >= 0 && index < int(std::size(names)) ? QString::fromLatin1(names[index]) : QString();
}

// Dropping a QCoro task does not cancel it: the coroutine runs on to its end, and nobody receives
// its result or exception.
void detachRaceTask(QCoro::Task<> task)
{
    (void)task;
}

// The run is taken by value so that it lives in the coroutine's frame until the save completes,
// whatever happens to the model meanwhile.
QCoro::Task<> saveArenaRun(BenchmarkService *service, ArenaRun run, bool share)
{
    co_await service->saveRun(std::move(run), true, share);
}

} // namespace

// The controller is built from m_params, not from the moved-from argument, so m_params must stay
// declared before m_controller. Without a setter call, the share choice is the one in the settings
// the race was opened with.
ArenaRaceModel::ArenaRaceModel(ArenaRaceParams params, ArenaRaceHooks hooks, BenchmarkService *benchmarks,
                               QObject *parent)
    : QObject(parent), m_params(std::move(params)),
      m_controller(new ArenaController(m_params.contestants, m_params.prompts, m_params.schedule, m_params.settings,
                                       std::move(hooks), this)),
      m_benchmarks(benchmarks ? benchmarks : &BenchmarkService::instance()),
      m_share([s = m_params.settings] { return s.arenaShareAnonymousResults; }),
      m_clock([] { return Timestamp::now(); })
{
    connect(m_controller, &ArenaController::changed, this, &ArenaRaceModel::onControllerChanged);
}

ArenaRaceModel::~ArenaRaceModel()
{
    dispose();
}

void ArenaRaceModel::dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    // Disconnected first, so that a change signalled while the controller shuts down cannot reach
    // onControllerChanged() and start a save.
    m_controller->disconnect(this);
    m_controller->dispose();
}

void ArenaRaceModel::begin()
{
    if (m_begun || m_disposed) return;
    m_begun = true;
    detachRaceTask(m_controller->start());
}

QCoro::Task<> ArenaRaceModel::run()
{
    m_begun = true;
    return m_controller->start();
}

void ArenaRaceModel::stop()
{
    m_controller->cancel();
}

void ArenaRaceModel::pick(const QString &contestantId)
{
    m_controller->setUserPick(contestantId);
    // A pick made before the finish needs no save of its own: currentRun() reads it from the race
    // when the first save is made.
    if (m_saved && !m_disposed) saveRun(false);
}

void ArenaRaceModel::onControllerChanged()
{
    const ArenaRace &race = m_controller->race();
    // The controller can signal again after the finish, so m_saved lets only the first one
    // through. It also tells pick() that a record exists to be updated.
    if (race.isFinished() && !race.isCancelled() && !m_saved) {
        m_saved = true;
        saveRun(true);
    }
    Q_EMIT changed();
}

QString ArenaRaceModel::title() const
{
    return isBenchmark() ? QStringLiteral("Speed race") : QStringLiteral("Your prompt");
}

QString ArenaRaceModel::promptBarText() const
{
    if (!isBenchmark()) return m_controller->displayPrompt();
    const QString set = m_params.promptSetId == QStringLiteral("quick") ? ArenaPromptSet::quick().title
                                                                        : ArenaPromptSet::standard().title;
    const qsizetype n = m_params.prompts.size();
    return set + QStringLiteral(" · ") + QString::number(n) + QStringLiteral(" prompt") +
           (n == 1 ? QString() : QStringLiteral("s"));
}

bool ArenaRaceModel::hasWinner() const
{
    const auto &board = m_controller->race().scoreboard();
    // The winner's id must also resolve to a result, because the banner, speed and colour getters
    // dereference that result once this returns true.
    return board && board->winnerId && m_controller->race().resultFor(*board->winnerId);
}

QString ArenaRaceModel::bannerText() const
{
    if (!m_controller->isFinished()) return QString();
    if (!hasWinner()) return QStringLiteral("No winner — every model failed or was cancelled.");
    const ArenaContestantResult *winner = m_controller->race().resultFor(*m_controller->race().scoreboard()->winnerId);
    return winner->contestant.displayName + QStringLiteral(" · ") + winner->contestant.providerLabel();
}

QString ArenaRaceModel::winnerTps() const
{
    if (!hasWinner()) return QString();
    return m_controller->race().resultFor(*m_controller->race().scoreboard()->winnerId)->metrics.formattedTps();
}

QColor ArenaRaceModel::winnerColor() const
{
    if (!hasWinner()) return QColor();
    return QColor::fromRgba(
        m_controller->race().resultFor(*m_controller->race().scoreboard()->winnerId)->contestant.color);
}

ArenaRun ArenaRaceModel::currentRun() const
{
    const ArenaRace &race = m_controller->race();
    ArenaRun run;
    run.id = m_runId.value_or(QString());
    // Falls back to the clock when the race has no start time yet.
    run.createdAt = race.startedAt().value_or(m_clock()).toLocal();
    run.mode = m_params.mode;
    run.promptLabel = isBenchmark()
                          ? (m_params.promptSetId == QStringLiteral("quick") ? ArenaPromptSet::quick().title
                                                                             : ArenaPromptSet::standard().title)
                          : race.displayPrompt();
    run.promptSetId = m_params.promptSetId;
    run.promptSetVersion = m_params.promptSetVersion;
    run.results = race.results();
    if (race.scoreboard()) run.winnerId = race.scoreboard()->winnerId;
    run.userPickId = race.userPickId();
    run.platform = ArenaRun::thisPlatform();
    if (const std::optional<DeviceCapability> &device = race.device()) {
        run.deviceName = device->deviceName;
        run.deviceClass = device->modelId;
        run.chip = device->chipLabel;
        if (run.chip.isEmpty()) run.chip = arenaChipName(device->chip);
        run.ramGb = device->ramGb;
    } else {
        run.deviceName = QStringLiteral("Unknown device");
    }
    return run;
}

void ArenaRaceModel::saveRun(bool first)
{
    // The id is made once and kept, so a save after a changed pick carries the same id as the
    // first. A clock at 5000 ms gives "arena_5000".
    if (!m_runId) m_runId = QStringLiteral("arena_") + QString::number(m_clock().millisecondsSinceEpoch());
    ++m_savesStarted;
    // Only the first save may share, so changing the pick never shares the run a second time.
    const bool share = first && m_share && m_share();
    detachRaceTask(saveArenaRun(m_benchmarks, currentRun(), share));
}

QVariantList ArenaRaceModel::contestantColors() const
{
    QVariantList colors;
    for (const ArenaContestant &c : m_params.contestants)
        colors.append(QColor::fromRgba(c.color));
    return colors;
}
