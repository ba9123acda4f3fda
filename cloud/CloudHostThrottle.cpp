/*
 * Limits sign-in checks and other counted actions per key, with all counts kept in PostgreSQL
 * tables. A caller takes a place with `reserve` before a check and hands the returned ids to `end`
 * with the outcome, so checks still under way count against the limit too. Both work in a
 * transaction under the same per-key locks. `takeFromWindow` is a separate counter that needs no
 * second call, and `sweep` clears out rows that no longer matter.
 */
#include "CloudHostThrottle.h"

#include "PgConnection.h"

#include <algorithm>

namespace
{

QByteArray throttleNumber(qint64 value)
{
    return QByteArray::number(value);
}

} // namespace

CloudHostThrottle::CloudHostThrottle(PgConnection &db) : m_db(db) {}

// Needs an open transaction, since these locks last until it commits or rolls back. An advisory
// lock also covers a key that has no row yet, which a row lock could not.
void CloudHostThrottle::lockKeys(const QList<Allowance> &keys)
{
    QStringList names;
    for (const Allowance &key : keys)
        names.append(key.key);
    // One order for all callers: two that share keys cannot each hold a lock the other waits for.
    names.sort();
    names.removeDuplicates();
    for (const QString &name : std::as_const(names))
        m_db.exec("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))",
                  {(QStringLiteral("throttle:") + name).toUtf8()});
}

// Gives one check id per key, in the order of `keys`, or nothing when any key is locked or full.
std::optional<QList<qint64>> CloudHostThrottle::reserve(const QList<Allowance> &keys, qint64 now, qint64 windowMs)
{
    PgTransaction transaction(m_db);
    lockKeys(keys);
    QList<qint64> checks;
    for (const Allowance &allowance : keys) {
        const QByteArray key = allowance.key.toUtf8();
        const PgResult row = m_db.exec(
            "SELECT failures, since, locked_until, "
            "(SELECT count(*) FROM sign_in_checks WHERE key = $1 AND ends_at > $2) FROM sign_in_limits WHERE key = $1",
            {key, throttleNumber(now)});
        qint64 failures = 0;
        qint64 since = 0;
        qint64 lockedUntil = 0;
        qint64 underWay = 0;
        if (row.rows() > 0) {
            failures = row.int64(0, 0);
            since = row.int64(0, 1);
            lockedUntil = row.int64(0, 2);
            underWay = row.int64(0, 3);
        } else {
            // No limits row means the query above gave no count either, yet checks may still be
            // under way after a sweep took the row.
            underWay = m_db.exec("SELECT count(*) FROM sign_in_checks WHERE key = $1 AND ends_at > $2",
                                 {key, throttleNumber(now)})
                           .int64(0, 0);
        }
        // Nothing is taken of any key (the transaction rolls back): a key
        // that must wait leaves the other's count as it was.
        if (lockedUntil > now) return std::nullopt;
        // A lock that ran out, or failures of long ago, count no more.
        if (lockedUntil != 0 || (since != 0 && now - since > windowMs)) {
            failures = 0;
            lockedUntil = 0;
            since = underWay > 0 ? now : 0;
        }
        // With 5 allowed, 3 failures and 2 checks under way refuse a new one; with 1 under way it
        // goes ahead.
        if (failures + underWay >= allowance.allowed) return std::nullopt;
        // The window starts at the first reservation, and later ones do not move it.
        if (since == 0) since = now;
        m_db.exec("INSERT INTO sign_in_limits (key, failures, since, locked_until) VALUES ($1, $2, $3, $4) "
                  "ON CONFLICT (key) DO UPDATE SET failures = excluded.failures, since = excluded.since, "
                  "locked_until = excluded.locked_until",
                  {key, throttleNumber(failures), throttleNumber(since), throttleNumber(lockedUntil)});
        // The end time frees the place even if `end` is never called, say after a crash.
        checks.append(m_db.exec("INSERT INTO sign_in_checks (key, ends_at) VALUES ($1, $2) RETURNING id",
                                {key, throttleNumber(now + kCheckLifetimeMs)})
                          .int64(0, 0));
    }
    transaction.commit();
    return checks;
}

// An outcome other than failed or passed only gives the places back. With 5 allowed, a failure on
// top of 4 locks the key until `now + windowMs`.
void CloudHostThrottle::end(const QList<qint64> &checks, const QList<Allowance> &keys, Outcome outcome,
                            const QStringList &clearedOnPass, qint64 now, qint64 windowMs)
{
    PgTransaction transaction(m_db);
    lockKeys(keys);
    for (const qint64 check : checks)
        m_db.exec("DELETE FROM sign_in_checks WHERE id = $1", {throttleNumber(check)});
    for (const Allowance &allowance : keys) {
        const QByteArray key = allowance.key.toUtf8();
        if (outcome == Outcome::failed) {
            // Its row may have been swept during a long check: counted anew.
            m_db.exec("INSERT INTO sign_in_limits AS l (key, failures, since, locked_until) "
                      "VALUES ($1, 1, $4::bigint, CASE WHEN 1 >= $2::int THEN $3::bigint ELSE 0 END) "
                      "ON CONFLICT (key) DO UPDATE SET failures = l.failures + 1, "
                      "locked_until = CASE WHEN l.failures + 1 >= $2::int THEN $3::bigint ELSE l.locked_until END",
                      {key, throttleNumber(allowance.allowed), throttleNumber(now + windowMs), throttleNumber(now)});
        } else if (outcome == Outcome::passed && clearedOnPass.contains(allowance.key)) {
            // `locked_until` stays, so a pass does not lift a lock that a parallel failure set.
            m_db.exec("UPDATE sign_in_limits SET failures = 0, since = 0 WHERE key = $1", {key});
        }
    }
    transaction.commit();
}

// One statement decides and counts, so parallel callers cannot both take the last place. With 3
// allowed, the fourth call in a window fails the WHERE, returns no row and changes nothing.
bool CloudHostThrottle::takeFromWindow(const QString &key, int allowed, qint64 windowMs, qint64 now)
{
    const PgResult taken =
        m_db.exec("INSERT INTO window_counts AS n (key, made, since) VALUES ($1, 1, $2::bigint) "
                  "ON CONFLICT (key) DO UPDATE SET "
                  "made = CASE WHEN $2::bigint - n.since > $3::bigint THEN 1 ELSE n.made + 1 END, "
                  "since = CASE WHEN $2::bigint - n.since > $3::bigint THEN $2::bigint ELSE n.since END "
                  "WHERE $2::bigint - n.since > $3::bigint OR n.made < $4::int RETURNING made",
                  {key.toUtf8(), throttleNumber(now), throttleNumber(windowMs), throttleNumber(allowed)});
    // A key's first insert skips the WHERE, so an allowance of 0 has to be refused here.
    return taken.rows() == 1 && allowed > 0;
}

// `countWindowMs` must be no shorter than the longest window given to `takeFromWindow`, or counts
// are forgotten early.
void CloudHostThrottle::sweep(qint64 now, qint64 windowMs, qint64 countWindowMs)
{
    m_db.exec("DELETE FROM sign_in_checks WHERE ends_at <= $1", {throttleNumber(now)});
    m_db.exec("DELETE FROM sign_in_limits WHERE locked_until <= $1 AND since < $2",
              {throttleNumber(now), throttleNumber(now - windowMs)});
    m_db.exec("DELETE FROM window_counts WHERE since < $1", {throttleNumber(now - countWindowMs)});
}
