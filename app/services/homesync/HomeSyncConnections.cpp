#include "services/homesync/HomeSyncConnections.h"

#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"

#include <QMutexLocker>

#include <exception>
#include <utility>

#include <sqlite3.h>

namespace
{

// True when the file the connection has open is no longer the one at its path.
bool connectionFileMoved(SqliteDatabase &db)
{
    int moved = 0;
    if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return true;
    return moved != 0;
}

// A statement left stepping (a job that threw between two rows) would hold a
// read snapshot open, and the next job on this connection would read old rows.
bool connectionHasBusyStatement(SqliteDatabase &db)
{
    for (sqlite3_stmt *stmt = sqlite3_next_stmt(db.handle(), nullptr); stmt;
         stmt = sqlite3_next_stmt(db.handle(), stmt)) {
        if (sqlite3_stmt_busy(stmt)) return true;
    }
    return false;
}

} // namespace

HomeSyncConnections::HomeSyncConnections() = default;
HomeSyncConnections::~HomeSyncConnections() = default;

std::unique_ptr<SqliteDatabase> HomeSyncConnections::take(const QString &path)
{
    std::unique_ptr<SqliteDatabase> idle;
    {
        QMutexLocker lock(&m_mutex);
        idle = std::move(m_idle);
    }
    if (idle && idle->path() == path && !connectionFileMoved(*idle)) return idle;
    // Closed outside the lock: the last close of a file may write its journal back.
    idle.reset();
    return DatabaseService::openWorkerConnection(path);
}

void HomeSyncConnections::give(std::unique_ptr<SqliteDatabase> db)
{
    if (!db || !db->autocommit() || connectionHasBusyStatement(*db)) return;
    try {
        db->exec("PRAGMA shrink_memory");
    } catch (const std::exception &) {
        return;
    }
    std::unique_ptr<SqliteDatabase> replaced;
    QMutexLocker lock(&m_mutex);
    replaced = std::exchange(m_idle, std::move(db));
    lock.unlock();
}

void HomeSyncConnections::clear()
{
    std::unique_ptr<SqliteDatabase> idle;
    QMutexLocker lock(&m_mutex);
    idle = std::move(m_idle);
    lock.unlock();
}

bool HomeSyncConnections::hasIdle() const
{
    QMutexLocker lock(&m_mutex);
    return m_idle != nullptr;
}

HomeSyncConnections::Lease::Lease(std::shared_ptr<HomeSyncConnections> owner, const QString &path)
    : m_owner(std::move(owner)), m_db(m_owner->take(path))
{
}

HomeSyncConnections::Lease::~Lease()
{
    m_owner->give(std::move(m_db));
}
