#pragma once

#include <QList>
#include <QString>

#include <optional>

class PgConnection;

// The cloud host's throttles in PostgreSQL, so every host process on one
// database counts the same attempts and a restart forgets none: failed
// password checks per key (an e-mail address, a network address), with the
// checks under way counted against the allowance, and new accounts per
// network address (and mails per address) in a window. Times are milliseconds since the epoch, given
// by the caller. Runs on a worker; throws PgError.
class CloudHostThrottle
{
public:
    // A check that lost its host (a crash) holds its place no longer than this.
    static constexpr qint64 kCheckLifetimeMs = 60000;

    struct Allowance {
        QString key;
        int allowed = 0;
    };
    explicit CloudHostThrottle(PgConnection &db);

    // Takes a check of every key, or of none when any must wait (its failures
    // and checks under way reach its allowance, or it is locked): then none.
    // Failures count for `windowMs` after the first; a key that reaches its
    // allowance is locked for `windowMs`. Gives the checks taken.
    std::optional<QList<qint64>> reserve(const QList<Allowance> &keys, qint64 now, qint64 windowMs);
    enum class Outcome {
        failed,   // counts against every key (a key that reaches its allowance locks)
        passed,   // clears the failures of the keys in `clearedOnPass`
        undecided // the check could not be made: only its places are given back
    };
    void end(const QList<qint64> &checks, const QList<Allowance> &keys, Outcome outcome,
             const QStringList &clearedOnPass, qint64 now, qint64 windowMs);
    // Counts one more of the key (a new account, a mail sent), unless it
    // has `allowed` in the window that began with its first; false then.
    bool takeFromWindow(const QString &key, int allowed, qint64 windowMs, qint64 now);
    // Forgets what no longer counts: checks that ran out, failures of more
    // than `windowMs` ago, counts of windows longer ago than `countWindowMs`.
    void sweep(qint64 now, qint64 windowMs, qint64 countWindowMs);

private:
    // Locks the keys' rows for the transaction, in one order for every host.
    void lockKeys(const QList<Allowance> &keys);

    PgConnection &m_db;
};
