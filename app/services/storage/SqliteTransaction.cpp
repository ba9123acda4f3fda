#include "services/storage/SqliteTransaction.h"

#include "services/storage/SqliteDatabase.h"

SqliteTransaction::SqliteTransaction(SqliteDatabase &db, Mode mode) : m_db(db)
{
    if (!db.autocommit()) {
        m_savepoint = true;
        db.exec("SAVEPOINT parvel_tx");
    } else {
        db.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    }
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_done) return;
    try {
        if (m_savepoint) {
            m_db.exec("ROLLBACK TO parvel_tx; RELEASE parvel_tx");
        } else if (!m_db.autocommit()) {
            // SQLite may already have rolled back by itself (a full disk, for instance).
            m_db.exec("ROLLBACK");
        }
    } catch (...) {
        // A destructor must not throw; the connection stays usable either way.
    }
}

void SqliteTransaction::commit()
{
    m_db.exec(m_savepoint ? "RELEASE parvel_tx" : "COMMIT");
    m_done = true;
}
