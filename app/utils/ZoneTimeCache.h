#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <optional>

// Local times of one zone made into dates quickly. Between two transitions
// a zone keeps one offset from UTC; in such a stretch, away from the gap or
// repeated hour at either end, a local time names exactly one instant, its
// time minus the offset. The cache keeps the stretch it last met and asks
// the zone only for a time outside it (which then gives the next stretch).
class ZoneTimeCache
{
public:
    explicit ZoneTimeCache(QTimeZone zone);

    const QTimeZone &zone() const { return m_zone; }
    // As QDateTime(date, time, zone()): the same instant, in the zone.
    QDateTime at(const QDate &date, const QTime &time);
    // The same instant as at(), held at its offset from UTC (the zone's
    // offset then), so it reads the same local date and time; a zone-held
    // date asks the zone again for most things done with it, this one never,
    // which makes it many times cheaper to make.
    QDateTime fixedAt(const QDate &date, const QTime &time);
    // The instant of `msecs` since the epoch, held likewise at the zone's
    // offset then.
    QDateTime fixedFromMSecs(qint64 msecs);

private:
    struct Stretch {
        qint64 fromLocalMs = 0; // inclusive
        qint64 toLocalMs = 0;   // exclusive
        qint64 fromUtcMs = 0;   // inclusive
        qint64 toUtcMs = 0;     // exclusive
        qint64 offsetMs = 0;
    };
    // The stretch around a date the zone placed.
    Stretch stretchAround(const QDateTime &placed) const;
    // The zone's placing of the local time, which also learns its stretch
    // when the time is one it kept as read (none of a gap).
    QDateTime place(const QDate &date, const QTime &time, qint64 local);

    QTimeZone m_zone;
    std::optional<Stretch> m_stretch;
};
