#pragma once

#include <QDateTime>
#include <QString>
#include <compare>
#include <optional>

// FIXME: stand-in until the shared records land; replaced by their version on merge.
// A point in time with microseconds, read and written as ISO-8601 text.
struct Timestamp {
    QDateTime dateTime;
    int microseconds = 0; // below the millisecond, 0..999

    static Timestamp now() { return {QDateTime::currentDateTime(), 0}; }
    static std::optional<Timestamp> fromIso(const QString &text)
    {
        QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        if (!dt.isValid())
            return std::nullopt;
        return Timestamp{dt, 0};
    }
    QString toIso() const { return dateTime.toString(Qt::ISODateWithMs); }
    qint64 toMicrosSinceEpoch() const { return dateTime.toMSecsSinceEpoch() * 1000 + microseconds; }

    friend bool operator==(const Timestamp &a, const Timestamp &b)
    {
        return a.toMicrosSinceEpoch() == b.toMicrosSinceEpoch();
    }
    friend std::strong_ordering operator<=>(const Timestamp &a, const Timestamp &b)
    {
        return a.toMicrosSinceEpoch() <=> b.toMicrosSinceEpoch();
    }
};
