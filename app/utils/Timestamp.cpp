/*
 * Turns a microsecond count and its UTC flag into QDateTime values and ISO-8601 text, and reads
 * such text back. QDateTime holds whole milliseconds, so both directions let it work on those and
 * carry the last three digits beside them. Formatting splits the count with a division that rounds
 * down, and parsing adds a non-negative fraction to a whole second, so the two agree before 1970
 * as well.
 */
#include "Timestamp.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <ctime>

namespace
{

constexpr qint64 kMicrosPerMilli = 1000;

// C++ division cuts toward zero, which would give negative remainders before 1970. Rounding down
// keeps `a - q * b` within 0 to b - 1 for a positive b: -1 / 1000 gives -1 here, with remainder
// 999.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

QString padded(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Years from -9999 to 9999 take four digits, others a sign and six: 12024 becomes "+012024", -50
// becomes "-0050".
QString yearText(int year)
{
    if (year >= 0 && year <= 9999) {
        // Digit by digit: every exported message formats its time, and arg() was a tenth of that.
        const char digits[4] = {char('0' + year / 1000), char('0' + year / 100 % 10), char('0' + year / 10 % 10),
                                char('0' + year % 10)};
        return QString::fromLatin1(digits, 4);
    }
    if (year < 0 && year >= -9999) return QLatin1Char('-') + padded(-qint64(year), 4);
    return (year < 0 ? QLatin1Char('-') : QLatin1Char('+')) + padded(qAbs(qint64(year)), 6);
}

} // namespace

// A time with a fixed offset keeps its instant but not its offset; it is shown in the system's
// zone afterwards.
Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    return fromMillisecondsSinceEpoch(dateTime.toMSecsSinceEpoch(), dateTime.timeSpec() == Qt::UTC);
}

Timestamp Timestamp::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromMicrosecondsSinceEpoch(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString Timestamp::toIso8601() const
{
    // For a count of -1 this gives millis -1 and micros 999, with msec 999 below, so the text ends
    // in 59.999999.
    const qint64 millis = floorDiv(m_micros, kMicrosPerMilli);
    const qint64 micros = m_micros - millis * kMicrosPerMilli;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const int msec = int(millis - floorDiv(millis, 1000) * 1000);
    // Local wall-clock fields straight from the C library: Qt re-reads the
    // system's zone file for every local conversion, which made long exports
    // spend a third of their time in stat(). Qt's own rule for times before
    // 1970 (standard offset, no daylight saving) and far-off years stay with Qt.
    struct tm local {
    };
    const time_t seconds = time_t(floorDiv(millis, 1000));
    constexpr qint64 kYear10000 = 253402300800LL;
    // `local` is read only after localtime_r has filled it; a null result falls through to Qt, so
    // the fields are set either way.
    if (!m_utc && millis >= 0 && qint64(seconds) < kYear10000 && localtime_r(&seconds, &local)) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    } else {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(millis, m_utc ? Qt::UTC : Qt::LocalTime);
        const QDate d = dt.date();
        const QTime t = dt.time();
        year = d.year();
        month = d.month();
        day = d.day();
        hour = t.hour();
        minute = t.minute();
        second = t.second();
    }
    QString text = yearText(year);
    // At most 23 characters follow the year, from the first "-" to the "Z".
    text.reserve(text.size() + 24);
    // Takes 0 to 99 only; a larger value would give a character that is no digit.
    const auto two = [&text](int value) {
        text += QLatin1Char(char('0' + value / 10));
        text += QLatin1Char(char('0' + value % 10));
    };
    const auto three = [&text](qint64 value) {
        text += QLatin1Char(char('0' + value / 100));
        text += QLatin1Char(char('0' + value / 10 % 10));
        text += QLatin1Char(char('0' + value % 10));
    };
    text += QLatin1Char('-');
    two(month);
    text += QLatin1Char('-');
    two(day);
    text += QLatin1Char('T');
    two(hour);
    text += QLatin1Char(':');
    two(minute);
    text += QLatin1Char(':');
    two(second);
    text += QLatin1Char('.');
    three(msec);
    // Written with leading zeros, so 5 microseconds after 123 milliseconds read ".123005".
    if (micros != 0) three(micros);
    if (m_utc) text += QLatin1Char('Z');
    return text;
}

std::optional<Timestamp> Timestamp::fromIso8601(QStringView text)
{
    // The zone sits inside the optional time part, so a bare date cannot have one. In "20240501"
    // the year group first grabs six digits, then gives back two so that month and day can match.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;

    const int year = m.capturedView(1).toInt();
    const QDate date(year, m.capturedView(2).toInt(), m.capturedView(3).toInt());
    // A part left out counts as 0: "2024-05-01T12" is 12:00:00.
    const auto number = [&m](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt(); };
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid()) return std::nullopt;

    // Only the first six fraction digits count; later ones are cut off.
    qint64 fraction = 0;
    const QStringView digits = m.capturedView(7);
    // Short fractions are filled up with zeros: ".5" gives 500000 microseconds, and no fraction
    // gives 0.
    for (int i = 0; i < 6; ++i)
        fraction = fraction * 10 + (i < digits.size() ? digits[i].digitValue() : 0);

    const bool hasZone = !m.capturedView(8).isEmpty();
    qint64 millis;
    if (hasZone) {
        millis = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        // Group 9 is the sign of an offset and stays empty for "Z", which needs no shift.
        if (!m.capturedView(9).isEmpty()) {
            const int hours = m.capturedView(10).toInt();
            const int minutes = number(11);
            if (hours > 23 || minutes > 59) return std::nullopt;
            const qint64 offset = (hours * 60 + minutes) * 60 * 1000;
            // An offset ahead of UTC is subtracted: 12:00+02:00 becomes 10:00 UTC.
            millis += m.capturedView(9) == u"-" ? offset : -offset;
        }
    } else {
        millis = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
    }
    // Must come before the multiplication: within this range the product stays below 8.65e18,
    // which a qint64 holds.
    if (!millisecondsInRange(millis)) return std::nullopt;
    // The fraction may still carry the time past the last accepted millisecond.
    const qint64 micros = millis * kMicrosPerMilli + fraction;
    if (micros > kMaxMillisecondsFromEpoch * kMicrosPerMilli) return std::nullopt;
    return fromMicrosecondsSinceEpoch(micros, hasZone);
}
