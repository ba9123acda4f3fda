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
// The dates are those the zone itself makes: the same instant, in the zone.
class ZoneTimeCache
{
public:
    explicit ZoneTimeCache(QTimeZone zone);

    const QTimeZone &zone() const { return m_zone; }
    // As QDateTime(date, time, zone()).
    QDateTime at(const QDate &date, const QTime &time);

private:
    struct Stretch {
        qint64 fromLocalMs = 0; // inclusive
        qint64 toLocalMs = 0;   // exclusive
        qint64 offsetMs = 0;
    };
    // The stretch around a date the zone placed.
    Stretch stretchAround(const QDateTime &placed) const;

    QTimeZone m_zone;
    std::optional<Stretch> m_stretch;
};
