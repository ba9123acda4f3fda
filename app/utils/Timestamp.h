#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <optional>

class QDateTime;

// A point in time with microsecond precision (QDateTime stops at milliseconds),
// remembering whether it is held in UTC or in local time, since the text form
// differs: a UTC value ends in "Z", a local one has no zone suffix.
//
// Equality asks for the same instant and the same zone kind; ordering compares
// the instants only.
class Timestamp
{
public:
    constexpr Timestamp() = default;

    static constexpr Timestamp fromMicrosecondsSinceEpoch(qint64 micros, bool utc = false)
    {
        Timestamp t;
        t.m_micros = micros;
        t.m_utc = utc;
        return t;
    }
    // The range of times we accept from outside: 100,000,000 days either side
    // of 1970 (years -271821 to 275760), as JavaScript dates have it. Beyond it
    // the microsecond count would not fit.
    static constexpr qint64 kMaxMillisecondsFromEpoch = 8'640'000'000'000'000;
    static constexpr bool millisecondsInRange(qint64 millis)
    {
        return millis >= -kMaxMillisecondsFromEpoch && millis <= kMaxMillisecondsFromEpoch;
    }
    // For times the app made itself; outside input goes through fromMillisecondsChecked.
    static constexpr Timestamp fromMillisecondsSinceEpoch(qint64 millis, bool utc = false)
    {
        return fromMicrosecondsSinceEpoch(millis * 1000, utc);
    }
    // Nothing when the time is outside the accepted range.
    static constexpr std::optional<Timestamp> fromMillisecondsChecked(qint64 millis, bool utc = false)
    {
        if (!millisecondsInRange(millis)) return std::nullopt;
        return fromMillisecondsSinceEpoch(millis, utc);
    }
    // A QDateTime in UTC gives a UTC timestamp; any other gives a local one.
    static Timestamp fromDateTime(const QDateTime &dateTime);
    // The local clock, with microseconds.
    static Timestamp now();

    constexpr qint64 microsecondsSinceEpoch() const { return m_micros; }
    // Rounded down, also before 1970.
    constexpr qint64 millisecondsSinceEpoch() const
    {
        return m_micros >= 0 ? m_micros / 1000 : -((-m_micros + 999) / 1000);
    }
    constexpr bool isUtc() const { return m_utc; }
    constexpr Timestamp toUtc() const { return fromMicrosecondsSinceEpoch(m_micros, true); }
    constexpr Timestamp toLocal() const { return fromMicrosecondsSinceEpoch(m_micros, false); }

    // Loses the microseconds.
    QDateTime toDateTime() const;

    // ISO-8601 with milliseconds, three more digits when the microseconds are not
    // zero: 2024-05-01T12:30:00.123 or 2024-05-01T12:30:00.123456, "Z" appended for UTC.
    QString toIso8601() const;
    // Accepts ISO-8601 with or without fraction and zone (extended or basic form,
    // "T" or a blank between date and time). No zone means local time; a zone or
    // offset gives a UTC value. Nothing for anything else, including impossible
    // dates and those outside the accepted range.
    static std::optional<Timestamp> fromIso8601(QStringView text);

    friend constexpr bool operator==(const Timestamp &a, const Timestamp &b)
    {
        return a.m_micros == b.m_micros && a.m_utc == b.m_utc;
    }
    friend constexpr std::strong_ordering operator<=>(const Timestamp &a, const Timestamp &b)
    {
        return a.m_micros <=> b.m_micros;
    }

private:
    qint64 m_micros = 0;
    bool m_utc = false;
};
