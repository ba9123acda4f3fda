/*
 * Checks Timestamp, an instant in microseconds with a UTC or local flag, by building values from
 * counts, QDateTime and ISO 8601 text and converting them back. QDateTime stops at milliseconds,
 * so expected values scale its result by 1000 and add the finer digits by hand. One test changes
 * the process-wide TZ variable and has to restore it, because other tests here also read local
 * time.
 */
#include "utils/Timestamp.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdlib>
#include <ctime>

namespace
{

TEST(Timestamp, WritesMillisecondsAndMicrosecondsOnlyWhenPresent)
{
    const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(12, 30, 5), Qt::UTC).toMSecsSinceEpoch() * 1000;
    struct Case {
        qint64 extraMicros;
        const char *text;
    };
    // The fraction has three digits when the microseconds are a whole number of milliseconds, else
    // six: 123000 gives .123, and 7 gives .000007 with its leading zeros kept.
    for (const Case &c : {Case{0, "2024-05-01T12:30:05.000Z"}, Case{123000, "2024-05-01T12:30:05.123Z"},
                          Case{123456, "2024-05-01T12:30:05.123456Z"}, Case{7, "2024-05-01T12:30:05.000007Z"}}) {
        const Timestamp t = Timestamp::fromMicrosecondsSinceEpoch(base + c.extraMicros, true);
        EXPECT_EQ(t.toIso8601(), QString::fromLatin1(c.text));
        EXPECT_EQ(Timestamp::fromIso8601(QString::fromLatin1(c.text)), t) << c.text;
    }
}

TEST(Timestamp, LocalTimeHasNoZoneAndRoundTrips)
{
    const Timestamp t = Timestamp::fromIso8601(u"2023-11-05T08:09:10.654321").value();
    EXPECT_FALSE(t.isUtc());
    EXPECT_EQ(t.toIso8601(), u"2023-11-05T08:09:10.654321");
    // QDateTime can hold only the 654 milliseconds; the remaining 321 microseconds are checked
    // separately below.
    const QDateTime local(QDate(2023, 11, 5), QTime(8, 9, 10, 654), Qt::LocalTime);
    EXPECT_EQ(t.millisecondsSinceEpoch(), local.toMSecsSinceEpoch());
    EXPECT_EQ(t.microsecondsSinceEpoch() % 1000, 321);
}

// Local text is written from the C library's conversion; it must agree with
// Qt's local time in zones with daylight saving, around the switches, before
// 1970 and with a zone changed while the program runs.
TEST(Timestamp, LocalTextAgreesWithQtAcrossZonesAndSwitches)
{
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // it was set is kept as well.
    const QByteArray oldZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // The March pair lies one millisecond before and exactly at Berlin's switch to summer time.
    // The two instants of 27 October both read 02:30 in Berlin, once on each side of the switch
    // back. The November one falls just after New York's switch, and the year 2400 lies beyond
    // 32-bit time.
    const qint64 instants[] = {
        0,
        QDateTime(QDate(2024, 3, 31), QTime(0, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2024, 3, 31), QTime(1, 0, 0), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2024, 10, 27), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2024, 11, 3), QTime(6, 30), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2400, 2, 29), QTime(23, 59, 59), Qt::UTC).toMSecsSinceEpoch(),
        -1,
    };
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe", "UTC"}) {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; a conversion such as localtime_r need not notice the
        // new value by itself.
        tzset();
        for (const qint64 ms : instants) {
            const Timestamp t = Timestamp::fromMillisecondsSinceEpoch(ms, false);
            const QString expected =
                QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(u"yyyy-MM-ddTHH:mm:ss.zzz");
            EXPECT_EQ(t.toIso8601(), expected) << zone << " " << ms;
        }
    }
    // An empty TZ is not the same as no TZ, so a variable that was absent is removed rather than
    // set to nothing.
    if (hadZone)
        qputenv("TZ", oldZone);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(Timestamp, ReadsOtherIso8601Forms)
{
    const qint64 noon = QDateTime(QDate(2024, 1, 2), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
    struct Case {
        const char *text;
        qint64 micros;
    };
    // An offset is applied and then forgotten: 14:00 at +02:00 and 07:30 at -0430 both become
    // 12:00 UTC, and the result reports itself as UTC.
    for (const Case &c : {
             Case{"2024-01-02T12:00:00Z", noon}, Case{"2024-01-02T12:00Z", noon},
             Case{"2024-01-02 12:00:00.5Z", noon + 500000}, Case{"2024-01-02T14:00:00+02:00", noon},
             Case{"2024-01-02T07:30:00-0430", noon}, Case{"20240102T120000Z", noon},
             Case{"2024-01-02T12:00:00.1234567Z", noon + 123456}, // digits past microseconds are cut
         }) {
        const std::optional<Timestamp> t = Timestamp::fromIso8601(QString::fromLatin1(c.text));
        // Stops the test here when parsing fails, since the lines below dereference the optional.
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->microsecondsSinceEpoch(), c.micros) << c.text;
        EXPECT_TRUE(t->isUtc()) << c.text;
    }
    // A date alone is local midnight.
    const std::optional<Timestamp> date = Timestamp::fromIso8601(u"2024-01-02");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->toIso8601(), u"2024-01-02T00:00:00.000");
}

TEST(Timestamp, RejectsWhatIsNotADateTime)
{
    // The right shape is not enough: 30 February does not exist, an offset of 25 hours is out of
    // range, and text left over after the Z spoils the whole input.
    for (const char *text : {"", "yesterday", "2024-13-01T00:00:00", "2024-02-30", "2024-01-02T25:00:00",
                             "2024-01-02T12:00:00+25:00", "2024-01-02T12:00:00Zjunk", "12:00:00"})
        EXPECT_FALSE(Timestamp::fromIso8601(QString::fromLatin1(text))) << text;
}

TEST(Timestamp, BeforeTheEpochRoundsDown)
{
    // Plain integer division would turn -1 microsecond into millisecond 0 with a remainder of -1.
    // Rounding down gives millisecond -1 and a remainder of 999, hence .999999.
    const Timestamp t = Timestamp::fromMicrosecondsSinceEpoch(-1, true);
    EXPECT_EQ(t.millisecondsSinceEpoch(), -1);
    EXPECT_EQ(t.toIso8601(), u"1969-12-31T23:59:59.999999Z");
    EXPECT_EQ(Timestamp::fromIso8601(t.toIso8601()), t);
}

TEST(Timestamp, EqualityNeedsTheSameZoneKindOrderingOnlyTheInstant)
{
    const Timestamp utc = Timestamp::fromMicrosecondsSinceEpoch(42, true);
    EXPECT_NE(utc, utc.toLocal());
    // Both hold the same instant, so neither is less than the other, yet they are unequal. Code
    // that sorts or searches must not take "neither is less" to mean equal.
    EXPECT_FALSE(utc < utc.toLocal());
    EXPECT_LT(utc, Timestamp::fromMicrosecondsSinceEpoch(43));
    EXPECT_EQ(Timestamp::fromDateTime(QDateTime::fromMSecsSinceEpoch(5, Qt::UTC)),
              Timestamp::fromMillisecondsSinceEpoch(5, true));
}

} // namespace
