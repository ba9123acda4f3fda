/*
 * Joins one race to the QML side: commands go straight to the shared ArenaRace, and its single
 * change callback is split into list model updates and signals.
 */
#include "screens/arena/ArenaController.h"

#include "screens/arena/ArenaResultsModel.h"

#include <QPointer>

ArenaController::ArenaController(QList<ArenaContestant> contestants, QStringList prompts,
                                 ArenaSameProviderSchedule schedule, AppSettings settings, ArenaRaceHooks hooks,
                                 QObject *parent)
    : QObject(parent), m_race(std::make_shared<ArenaRace>(std::move(contestants), std::move(prompts), schedule,
                                                          std::move(settings), std::move(hooks))),
      m_model(new ArenaResultsModel(this))
{
    m_model->setRace(m_race);
    // The callback captures a bare this although the race is shared and may live longer, so the
    // destructor must dispose of the race. A negative row means the race as a whole changed. The
    // model is told before the signal goes out.
    m_race->onChange = [this](int row) {
        if (row < 0) {
            m_model->raceChanged();
            Q_EMIT changed();
        } else {
            m_model->markDirty(row);
            Q_EMIT resultChanged(row);
        }
    };
}

ArenaController::~ArenaController()
{
    m_race->dispose();
}

QCoro::Task<> ArenaController::start()
{
    return m_race->start();
}

void ArenaController::cancel()
{
    m_race->cancel();
}

void ArenaController::setUserPick(const QString &contestantId)
{
    m_race->setUserPick(contestantId);
}

void ArenaController::dispose()
{
    m_race->dispose();
}

// Empty both before there is a scoreboard and when the scoreboard names no winner.
QString ArenaController::winnerIdForQml() const
{
    const auto &board = m_race->scoreboard();
    return board && board->winnerId ? *board->winnerId : QString();
}
