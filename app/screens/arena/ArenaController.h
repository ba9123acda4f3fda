#pragma once

#include "services/arena/ArenaRace.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ArenaResultsModel;

// The race screen's state holder for one race: it owns the race, passes its
// changes on as signals, and keeps a list model of the results that the screen
// reads at display rate. Deleting it while the race runs is safe: the race
// stops and ends on its own.
class ArenaController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the race screen's model")
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY changed)
    Q_PROPERTY(bool isCancelled READ isCancelled NOTIFY changed)
    Q_PROPERTY(QString userPickId READ userPickIdForQml NOTIFY changed)
    Q_PROPERTY(QString winnerId READ winnerIdForQml NOTIFY changed)
    Q_PROPERTY(QString displayPrompt READ displayPrompt CONSTANT)
    Q_PROPERTY(ArenaResultsModel *results READ resultsModel CONSTANT)
    Q_MOC_INCLUDE("screens/arena/ArenaResultsModel.h")

public:
    ArenaController(QList<ArenaContestant> contestants, QStringList prompts, ArenaSameProviderSchedule schedule,
                    AppSettings settings, ArenaRaceHooks hooks = ArenaRaceHooks::app(), QObject *parent = nullptr);
    ~ArenaController() override;

    // The race itself; completes when it has ended (returned as is, so the
    // caller may outlive this object).
    QCoro::Task<> start();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void setUserPick(const QString &contestantId);
    // Stops the race and drops its notifications.
    void dispose();

    const ArenaRace &race() const { return *m_race; }
    const std::shared_ptr<ArenaRace> &sharedRace() const { return m_race; }
    bool isRunning() const { return m_race->isRunning(); }
    bool isFinished() const { return m_race->isFinished(); }
    bool isCancelled() const { return m_race->isCancelled(); }
    QString userPickIdForQml() const { return m_race->userPickId().value_or(QString()); }
    QString winnerIdForQml() const;
    QString displayPrompt() const { return m_race->displayPrompt(); }
    ArenaResultsModel *resultsModel() const { return m_model; }

Q_SIGNALS:
    // The race changed (start, end, stop, pick).
    void changed();
    // One contestant's result changed (every chunk).
    void resultChanged(int row);

private:
    std::shared_ptr<ArenaRace> m_race;
    ArenaResultsModel *m_model;
};
