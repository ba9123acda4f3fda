#pragma once

#include "models/AppSettings.h"
#include "screens/arena/ArenaController.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class BenchmarkService;
struct ArenaRun;

// What a race screen is opened with.
struct ArenaRaceParams {
    ArenaMode mode = ArenaMode::benchmark;
    QStringList prompts;
    std::optional<QString> promptSetId;
    std::optional<int> promptSetVersion;
    QList<ArenaContestant> contestants;
    AppSettings settings;
    ArenaSameProviderSchedule schedule = ArenaSameProviderSchedule::parallel;
};

// The race screen's model: it owns the run's controller, names the faster
// model when the race ends, records the user's pick and saves the run (once
// at the end, again after each change of the pick; a stopped race never).
class ArenaRaceModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the arena set-up")
    Q_PROPERTY(ArenaController *controller READ controller CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString promptBarText READ promptBarText CONSTANT)
    Q_PROPERTY(bool isBenchmark READ isBenchmark CONSTANT)
    Q_PROPERTY(bool hasWinner READ hasWinner NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString winnerTps READ winnerTps NOTIFY changed)
    Q_PROPERTY(QColor winnerColor READ winnerColor NOTIFY changed)
    // Each contestant's colour, in race order (the page dots).
    Q_PROPERTY(QVariantList contestantColors READ contestantColors CONSTANT)

public:
    using Clock = std::function<Timestamp()>;
    // The setting read at the first save: share anonymous speed records.
    using ShareSetting = std::function<bool()>;

    ArenaRaceModel(ArenaRaceParams params, ArenaRaceHooks hooks = ArenaRaceHooks::app(),
                   BenchmarkService *benchmarks = nullptr, QObject *parent = nullptr);
    ~ArenaRaceModel() override;

    void setShareSetting(ShareSetting share) { m_share = std::move(share); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Starts the race (the screen calls it once it is shown).
    Q_INVOKABLE void begin();
    QCoro::Task<> run();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void pick(const QString &contestantId);
    // Stops the race for good: its streams end, nothing more is saved or shown.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    ArenaController *controller() const { return m_controller; }
    QString title() const;
    QString promptBarText() const;
    bool isBenchmark() const { return m_params.mode == ArenaMode::benchmark; }
    bool hasWinner() const;
    QString bannerText() const;
    QString winnerTps() const;
    QColor winnerColor() const;
    QVariantList contestantColors() const;
    const std::optional<QString> &runId() const { return m_runId; }
    // The run as it is saved now.
    ArenaRun currentRun() const;
    // The number of saves started (tests).
    int savesStarted() const { return m_savesStarted; }

Q_SIGNALS:
    void changed();

private:
    void onControllerChanged();
    void saveRun(bool first);

    ArenaRaceParams m_params;
    ArenaController *m_controller;
    BenchmarkService *m_benchmarks;
    ShareSetting m_share;
    Clock m_clock;
    bool m_saved = false;
    bool m_begun = false;
    bool m_disposed = false;
    std::optional<QString> m_runId;
    int m_savesStarted = 0;
};
