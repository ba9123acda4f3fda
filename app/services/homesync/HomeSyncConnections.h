#pragma once

#include <QMutex>
#include <QString>

#include <memory>

class SqliteDatabase;

// The store connection sync's pool jobs share: opening one and preparing its
// statements costs more than a small pass's reading, so the last one is kept
// idle for the next job. A job takes it (or a new one when it is in use, to
// another file, or the file was moved or deleted) and gives it back when done.
// Jobs hold this object by a shared pointer, so one still running when the
// service goes gives its connection back to a live object.
class HomeSyncConnections
{
public:
    HomeSyncConnections();
    ~HomeSyncConnections();
    HomeSyncConnections(const HomeSyncConnections &) = delete;
    HomeSyncConnections &operator=(const HomeSyncConnections &) = delete;

    // A connection to the store at `path`; throws SqliteError when none opens.
    std::unique_ptr<SqliteDatabase> take(const QString &path);
    // Keeps `db` for the next job when it has no open transaction; the kept
    // connection's page cache is freed (the prepared statements stay).
    void give(std::unique_ptr<SqliteDatabase> db);
    // Closes the idle connection.
    void clear();
    bool hasIdle() const;

    // A connection taken for one job and given back when the job ends, thrown
    // out of or not.
    class Lease
    {
    public:
        Lease(std::shared_ptr<HomeSyncConnections> owner, const QString &path);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        SqliteDatabase &operator*() const { return *m_db; }
        SqliteDatabase *operator->() const { return m_db.get(); }

    private:
        std::shared_ptr<HomeSyncConnections> m_owner;
        std::unique_ptr<SqliteDatabase> m_db;
    };

private:
    mutable QMutex m_mutex;
    std::unique_ptr<SqliteDatabase> m_idle;
};
