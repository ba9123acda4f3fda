// Local times made into dates through the zone's last stretch are the dates
// the zone itself makes, also next to its transitions: in the hour that
// repeats, in the hour that is skipped, and after a jump to another year.

#include "utils/ZoneTimeCache.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <vector>

namespace
{

::testing::AssertionResult sameDate(const QDateTime &got, const QDateTime &expected)
{
    if (got.isValid() != expected.isValid())
        return ::testing::AssertionFailure() << "valid " << got.isValid() << " vs " << expected.isValid();
    if (!got.isValid()) return ::testing::AssertionSuccess();
    if (got.toMSecsSinceEpoch() != expected.toMSecsSinceEpoch() || got.timeZone() != expected.timeZone() ||
        got.timeSpec() != expected.timeSpec() || got.offsetFromUtc() != expected.offsetFromUtc())
        return ::testing::AssertionFailure()
               << got.toString(Qt::ISODateWithMs).toStdString() << " " << got.timeZone().id().toStdString() << " vs "
               << expected.toString(Qt::ISODateWithMs).toStdString() << " " << expected.timeZone().id().toStdString();
    return ::testing::AssertionSuccess();
}

// The same instant read as the same local date and time at the same offset,
// whichever way the date is held.
::testing::AssertionResult sameReading(const QDateTime &got, const QDateTime &expected)
{
    if (got.isValid() != expected.isValid())
        return ::testing::AssertionFailure() << "valid " << got.isValid() << " vs " << expected.isValid();
    if (!got.isValid()) return ::testing::AssertionSuccess();
    if (got.toMSecsSinceEpoch() != expected.toMSecsSinceEpoch() || got.offsetFromUtc() != expected.offsetFromUtc() ||
        got.date() != expected.date() || got.time() != expected.time())
        return ::testing::AssertionFailure() << got.toString(Qt::ISODateWithMs).toStdString() << " vs "
                                             << expected.toString(Qt::ISODateWithMs).toStdString();
    return ::testing::AssertionSuccess();
}

TEST(ZoneTimeCache, GivesTheZonesOwnDatesAroundEveryKindOfTransition)
{
    // Zones with an hour forward and back, half an hour (Lord Howe), none
    // (Kolkata), a southern summer (Santiago) and plain UTC.
    const char *const zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                                 "Asia/Kolkata",  "America/Santiago", "UTC"};
    for (const char *id : zones) {
        const QTimeZone zone(id);
        ASSERT_TRUE(zone.isValid()) << id;
        ZoneTimeCache cache(zone);
        // Every transition of two years, and ten minutes apart across three
        // hours around each, walked forward and then backward so each step
        // starts in a stretch the cache already holds.
        std::vector<QDateTime> times;
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime end(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
        for (const QTimeZone::OffsetData &transition : zone.transitions(start, end)) {
            const QDateTime localAt = transition.atUtc.toOffsetFromUtc(transition.offsetFromUtc);
            const QDateTime wall(localAt.date(), localAt.time(), Qt::UTC);
            for (int minutes = -180; minutes <= 180; minutes += 10)
                times.push_back(wall.addSecs(minutes * 60));
        }
        times.push_back(QDateTime(QDate(2026, 7, 1), QTime(12, 0, 0, 42), Qt::UTC));
        times.push_back(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
        times.push_back(QDateTime(QDate(2040, 3, 1), QTime(2, 30), Qt::UTC));
        std::vector<QDateTime> walk = times;
        walk.insert(walk.end(), times.rbegin(), times.rend());
        for (const QDateTime &wall : walk) {
            const QDate date = wall.date();
            const QTime time = wall.time();
            const QDateTime placed(date, time, zone);
            EXPECT_TRUE(sameDate(cache.at(date, time), placed))
                << id << " " << wall.toString(Qt::ISODate).toStdString();
            EXPECT_TRUE(sameReading(cache.fixedAt(date, time), placed))
                << id << " " << wall.toString(Qt::ISODate).toStdString();
        }
        // Instants around each transition, also a millisecond either side.
        for (const QTimeZone::OffsetData &transition : zone.transitions(start, end)) {
            const qint64 at = transition.atUtc.toMSecsSinceEpoch();
            for (const qint64 step : {-7200000LL, -1LL, 0LL, 1LL, 3600000LL, -3600000LL, 1LL}) {
                const qint64 msecs = at + step;
                EXPECT_TRUE(sameReading(cache.fixedFromMSecs(msecs), QDateTime::fromMSecsSinceEpoch(msecs, zone)))
                    << id << " " << msecs;
            }
        }
    }
}

TEST(ZoneTimeCache, AnInvalidDateOrTimeReadsAsTheZoneReadsIt)
{
    const QTimeZone zone("Europe/Berlin");
    ZoneTimeCache cache(zone);
    cache.at(QDate(2026, 7, 1), QTime(12, 0));
    EXPECT_TRUE(sameDate(cache.at(QDate(), QTime(12, 0)), QDateTime(QDate(), QTime(12, 0), zone)));
    EXPECT_TRUE(sameDate(cache.at(QDate(2026, 7, 1), QTime()), QDateTime(QDate(2026, 7, 1), QTime(), zone)));
}

} // namespace
