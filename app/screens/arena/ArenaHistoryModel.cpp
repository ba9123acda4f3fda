/*
 * Feeds a QML list with saved arena runs and deletes single runs through a BenchmarkService. The
 * rows live in m_runs: reload() replaces them with what the service fetched, removeRun() takes one
 * out and then reloads, and data() turns a run into the text of each role. refresh() and
 * deleteRun() start those two coroutines from QML without waiting. stateChanged tells QML to read
 * the loading flag and the empty-list texts again.
 */
#include "screens/arena/ArenaHistoryModel.h"

#include "services/arena/BenchmarkService.h"

#include <QDateTime>

namespace
{

// Lets a coroutine run on with nobody awaiting it: destroying a QCoro::Task does not cancel the
// coroutine behind it. This is why reload() and removeRun() must check for themselves that the
// model still exists.
void detachHistoryTask(QCoro::Task<> task)
{
    (void)task;
}

} // namespace

ArenaHistoryModel::ArenaHistoryModel(QObject *parent) : QAbstractListModel(parent) {}

ArenaHistoryModel::~ArenaHistoryModel() = default;

BenchmarkService &ArenaHistoryModel::service() const
{
    return m_service ? *m_service : BenchmarkService::instance();
}

int ArenaHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_runs.size());
}

QString ArenaHistoryModel::formatDate(const Timestamp &time)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch()).toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString ArenaHistoryModel::formatTabDate(const Timestamp &time)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch()).toLocalTime();
    return local.toString(QStringLiteral("MM/dd HH:mm"));
}

// Empty both when the run has no winner and when the winner's id matches none of its results.
QString ArenaHistoryModel::winnerName(const ArenaRun &run)
{
    if (!run.winnerId) return QString();
    for (const ArenaContestantResult &r : run.results) {
        if (r.contestant.id == *run.winnerId) return r.contestant.displayName;
    }
    return QString();
}

QVariant ArenaHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_runs.size()) return {};
    const ArenaRun &run = m_runs[index.row()];
    switch (role) {
    case RunIdRole:
        return run.id;
    case TitleRole:
        return run.promptLabel;
    case FirstLineRole:
        return QString(QString::number(run.results.size()) + QStringLiteral(" models · ") + run.deviceName);
    case SecondLineRole: {
        QString line = formatDate(run.createdAt);
        if (run.winnerId) line += QStringLiteral(" · winner: ") + winnerName(run);
        return line;
    }
    case IsBenchmarkRole:
        return run.mode == ArenaMode::benchmark;
    case ContestantCountRole:
        return run.contestantCount();
    case TabLineRole:
        return QString(QString::number(run.contestantCount()) + QStringLiteral(" models · ") +
                       formatTabDate(run.createdAt));
    default:
        return {};
    }
}

QHash<int, QByteArray> ArenaHistoryModel::roleNames() const
{
    return {{RunIdRole, "runId"},
            {TitleRole, "title"},
            {FirstLineRole, "firstLine"},
            {SecondLineRole, "secondLine"},
            {IsBenchmarkRole, "isBenchmark"},
            {ContestantCountRole, "contestantCount"},
            {TabLineRole, "tabLine"}};
}

QString ArenaHistoryModel::emptyTitle() const
{
    return m_failed ? QStringLiteral("History could not be loaded") : QStringLiteral("No saved runs yet");
}

QString ArenaHistoryModel::emptyText() const
{
    return m_failed ? QStringLiteral("Your saved runs could not be read. Pull down to try again.")
                    : QStringLiteral("Run a benchmark or comparison and it will be saved here automatically.");
}

void ArenaHistoryModel::refresh()
{
    detachHistoryTask(reload());
}

QCoro::Task<> ArenaHistoryModel::reload()
{
    // Expires when the model, the sole owner of m_life, is destroyed. Being a local, it can be
    // tested after the await without touching the model.
    const std::weak_ptr<int> life = m_life;
    m_loading = true;
    Q_EMIT stateChanged();
    const ArenaHistoryPage page = co_await service().fetchHistory();
    if (life.expired()) co_return;
    beginResetModel();
    m_runs = page.runs;
    endResetModel();
    m_failed = page.failed;
    m_loading = false;
    Q_EMIT stateChanged();
}

void ArenaHistoryModel::deleteRun(const QString &runId)
{
    detachHistoryTask(removeRun(runId));
}

// The id is taken by value because the caller's string may be gone when the coroutine resumes. The
// row disappears at once, before the service is asked; the reload at the end then brings the list
// back in line with what the service holds.
QCoro::Task<> ArenaHistoryModel::removeRun(QString runId)
{
    const std::weak_ptr<int> life = m_life;
    for (int row = 0; row < m_runs.size(); ++row) {
        if (m_runs[row].id != runId) continue;
        beginRemoveRows({}, row, row);
        m_runs.removeAt(row);
        endRemoveRows();
        break;
    }
    co_await service().deleteRun(runId);
    if (life.expired()) co_return;
    co_await reload();
}

// The pointer leads into m_runs, so it is good only until the next reload or removal. Null when no
// run has the id.
const ArenaRun *ArenaHistoryModel::runFor(const QString &runId) const
{
    for (const ArenaRun &run : m_runs) {
        if (run.id == runId) return &run;
    }
    return nullptr;
}
