/*
 * Turns local dates and times, or instants, into dates of one zone, going to the zone itself only
 * when the remembered stretch does not cover the value. at() and fixedAt() compare on the local
 * scale and fall back to place(); fixedFromMSecs() compares on the UTC scale. All of them share
 * m_stretch and may replace it without a lock, so one instance must not be used from two threads
 * at once.
 */
#include "utils/ZoneTimeCache.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
// Milliseconds from the epoch of the date and time read as UTC: a local
// time on the same scale as instants.
qint64 zoneFreeMs(const QDate &date, const QTime &time)
{
    // The Julian day of 1970-01-01. One second past midnight on 1970-01-02 gives 1 * 86400000 +
    // 1000 = 86401000.
    constexpr qint64 kEpochJulianDay = 2440588;
    return (date.toJulianDay() - kEpochJulianDay) * 86400000 + time.msecsSinceStartOfDay();
}
} // namespace

ZoneTimeCache::ZoneTimeCache(QTimeZone zone) : m_zone(std::move(zone)) {}

QDateTime ZoneTimeCache::place(const QDate &date, const QTime &time, qint64 local)
{
    QDateTime placed(date, time, m_zone);
    if (placed.isValid()) {
        // In a gap the zone moves the time, so `local` falls outside the stretch of the moved
        // date; in a repeated hour it lies outside both neighbours. Neither replaces the stretch,
        // and such times go to the zone on every call.
        const Stretch stretch = stretchAround(placed);
        if (local >= stretch.fromLocalMs && local < stretch.toLocalMs) m_stretch = stretch;
    }
    return placed;
}

QDateTime ZoneTimeCache::at(const QDate &date, const QTime &time)
{
    // An invalid date has the smallest qint64 as its Julian day, which would overflow in
    // zoneFreeMs(). Qt settles the result: a valid date with an invalid time becomes midnight.
    if (!date.isValid() || !time.isValid()) return QDateTime(date, time, m_zone);
    const qint64 local = zoneFreeMs(date, time);
    if (m_stretch && local >= m_stretch->fromLocalMs && local < m_stretch->toLocalMs)
        return QDateTime::fromMSecsSinceEpoch(local - m_stretch->offsetMs, m_zone);
    return place(date, time, local);
}

QDateTime ZoneTimeCache::fixedAt(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid()) {
        const QDateTime placed(date, time, m_zone);
        return placed.isValid() ? placed.toOffsetFromUtc(placed.offsetFromUtc()) : placed;
    }
    const qint64 local = zoneFreeMs(date, time);
    // The offset came from whole seconds, so dividing by 1000 loses nothing.
    if (m_stretch && local >= m_stretch->fromLocalMs && local < m_stretch->toLocalMs)
        return QDateTime(date, time, Qt::OffsetFromUTC, int(m_stretch->offsetMs / 1000));
    const QDateTime placed = place(date, time, local);
    return placed.isValid() ? placed.toOffsetFromUtc(placed.offsetFromUtc()) : placed;
}

QDateTime ZoneTimeCache::fixedFromMSecs(qint64 msecs)
{
    // Instants are never ambiguous, so the UTC bounds run right up to the transitions and any
    // valid instant can teach a stretch, even one in a repeated hour.
    if (!m_stretch || msecs < m_stretch->fromUtcMs || msecs >= m_stretch->toUtcMs) {
        const QDateTime placed = QDateTime::fromMSecsSinceEpoch(msecs, m_zone);
        if (!placed.isValid()) return placed;
        m_stretch = stretchAround(placed);
    }
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, int(m_stretch->offsetMs / 1000));
}

ZoneTimeCache::Stretch ZoneTimeCache::stretchAround(const QDateTime &placed) const
{
    // A quarter of the range stands for "no transition on this side" and leaves room to add or
    // subtract offsets without overflow.
    constexpr qint64 kEndless = std::numeric_limits<qint64>::max() / 4;
    const qint64 at = placed.toMSecsSinceEpoch();
    const qint64 offset = qint64(placed.offsetFromUtc()) * 1000;
    Stretch stretch{-kEndless, kEndless, -kEndless, kEndless, offset};
    // Local times just after the transition before, or just before the one
    // after, may also name an instant of the neighbouring stretch (a repeated
    // hour) or none at all (a gap): those stay the zone's to place.
    const QTimeZone::OffsetData before = m_zone.previousTransition(QDateTime::fromMSecsSinceEpoch(at + 1, Qt::UTC));
    if (before.atUtc.isValid()) {
        const qint64 transition = before.atUtc.toMSecsSinceEpoch();
        const qint64 earlier =
            qint64(m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(transition - 1, Qt::UTC))) * 1000;
        // Going from +1 h to +2 h at 01:00 UTC, the later stretch starts at local 03:00 and the
        // earlier one ends at 02:00, so 02:30 belongs to neither. `at + 1` above lets a transition
        // exactly at `at` count as the one before.
        stretch.fromLocalMs = transition + std::max(offset, earlier);
        stretch.fromUtcMs = transition;
    }
    const QTimeZone::OffsetData after = m_zone.nextTransition(QDateTime::fromMSecsSinceEpoch(at, Qt::UTC));
    if (after.atUtc.isValid()) {
        const qint64 transition = after.atUtc.toMSecsSinceEpoch();
        stretch.toLocalMs = transition + std::min(offset, qint64(after.offsetFromUtc) * 1000);
        stretch.toUtcMs = transition;
    }
    return stretch;
}
