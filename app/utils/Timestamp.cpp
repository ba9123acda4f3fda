#include "Timestamp.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>

namespace
{

constexpr qint64 kMicrosPerMilli = 1000;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

QString padded(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString yearText(int year)
{
    if (year >= 0 && year <= 9999) return padded(year, 4);
    if (year < 0 && year >= -9999) return QLatin1Char('-') + padded(-qint64(year), 4);
    return (year < 0 ? QLatin1Char('-') : QLatin1Char('+')) + padded(qAbs(qint64(year)), 6);
}

} // namespace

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
    const qint64 millis = floorDiv(m_micros, kMicrosPerMilli);
    const qint64 micros = m_micros - millis * kMicrosPerMilli;
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(millis, m_utc ? Qt::UTC : Qt::LocalTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString text = yearText(d.year()) + QLatin1Char('-') + padded(d.month(), 2) + QLatin1Char('-') +
                   padded(d.day(), 2) + QLatin1Char('T') + padded(t.hour(), 2) + QLatin1Char(':') +
                   padded(t.minute(), 2) + QLatin1Char(':') + padded(t.second(), 2) + QLatin1Char('.') +
                   padded(t.msec(), 3);
    if (micros != 0) text += padded(micros, 3);
    if (m_utc) text += QLatin1Char('Z');
    return text;
}

std::optional<Timestamp> Timestamp::fromIso8601(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;

    const int year = m.capturedView(1).toInt();
    const QDate date(year, m.capturedView(2).toInt(), m.capturedView(3).toInt());
    const auto number = [&m](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt(); };
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid()) return std::nullopt;

    // Only the first six fraction digits count; later ones are cut off.
    qint64 fraction = 0;
    const QStringView digits = m.capturedView(7);
    for (int i = 0; i < 6; ++i)
        fraction = fraction * 10 + (i < digits.size() ? digits[i].digitValue() : 0);

    const bool hasZone = !m.capturedView(8).isEmpty();
    qint64 millis;
    if (hasZone) {
        millis = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        if (!m.capturedView(9).isEmpty()) {
            const int hours = m.capturedView(10).toInt();
            const int minutes = number(11);
            if (hours > 23 || minutes > 59) return std::nullopt;
            const qint64 offset = (hours * 60 + minutes) * 60 * 1000;
            millis += m.capturedView(9) == u"-" ? offset : -offset;
        }
    } else {
        millis = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
    }
    if (!millisecondsInRange(millis)) return std::nullopt;
    // The fraction may still carry the time past the last accepted millisecond.
    const qint64 micros = millis * kMicrosPerMilli + fraction;
    if (micros > kMaxMillisecondsFromEpoch * kMicrosPerMilli) return std::nullopt;
    return fromMicrosecondsSinceEpoch(micros, hasZone);
}
