#pragma once

class SqliteDatabase;

// A transaction that rolls back unless commit() is called. Inside another open
// transaction it becomes a savepoint, so operations that use one can be combined.
// Never keep one open across a co_await: other operations would run inside it.
class SqliteTransaction
{
public:
    enum class Mode { Deferred, Immediate };

    explicit SqliteTransaction(SqliteDatabase &db, Mode mode = Mode::Immediate);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    void commit();

private:
    SqliteDatabase &m_db;
    bool m_savepoint = false;
    bool m_done = false;
};
