/*
 * Converts statuses, options and segments to and from their stored text, and copies a job with
 * some fields changed. Options are read leniently through small typed getters that leave the
 * default to their caller. Segment lists are read in two stages: a strict one-pass scanner tries
 * first, and whatever it refuses is read again from the first byte by an event-driven reader. Both
 * stages and TranscriptionSegment::fromJson pass times through truncatedMs, so a change to how a
 * segment is read has to be made in all three.
 */
#include "services/transcription/TranscriptionJob.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

using json = nlohmann::ordered_json;

QString TranscriptionJobStatuses::name(TranscriptionJobStatus status)
{
    switch (status) {
    case TranscriptionJobStatus::pending:
        return QStringLiteral("pending");
    case TranscriptionJobStatus::running:
        return QStringLiteral("running");
    case TranscriptionJobStatus::complete:
        return QStringLiteral("complete");
    case TranscriptionJobStatus::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new status has no case.
    return QStringLiteral("pending");
}

TranscriptionJobStatus TranscriptionJobStatuses::fromName(const QString &name)
{
    if (name == QLatin1String("running")) return TranscriptionJobStatus::running;
    if (name == QLatin1String("complete")) return TranscriptionJobStatus::complete;
    if (name == QLatin1String("failed")) return TranscriptionJobStatus::failed;
    // The name "pending" has no test of its own and ends here too, so a new status needs a line
    // above or it would be read back as pending.
    return TranscriptionJobStatus::pending;
}

namespace
{
std::optional<bool> transcriptionBool(const json &object, const char *key)
{
    const auto it = object.find(key);
    // Nothing is coerced: 1 or "true" counts as mistyped, just like null, and the caller's
    // value_or then supplies the default.
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<QString> transcriptionText(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<double> transcriptionNumber(const json &object, const char *key)
{
    const auto it = object.find(key);
    // Accepts integers as well as fractions; both come back as a double, which is exact for whole
    // numbers up to 2^53.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A real number truncated towards zero, kept inside the 64-bit range.
qint64 truncatedMs(double value)
{
    // NaN would fail both range comparisons below and reach the cast, whose result is undefined
    // for it.
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(value);
    // The limit lies a little below 2^63 (about 9.223e18), because casting a double outside the
    // range of qint64 is undefined. So 1e19 gives the maximum, while -1.9 simply becomes -1.
    if (t >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (t <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(t);
}
} // namespace

json TranscriptionOptions::toJson() const
{
    // The ordered JSON type keeps the order of insertion, so equal options always give the same
    // text.
    json out = json::object();
    out["includeTimestamps"] = includeTimestamps;
    out["timestampGranularity"] = timestampGranularity.toStdString();
    out["language"] = language.toStdString();
    out["trimStartMs"] = trimStartMs;
    out["trimEndMs"] = trimEndMs;
    return out;
}

TranscriptionOptions TranscriptionOptions::fromJson(const json &object)
{
    TranscriptionOptions options;
    if (!object.is_object()) return options;
    options.includeTimestamps = transcriptionBool(object, "includeTimestamps").value_or(true);
    options.timestampGranularity = transcriptionText(object, "timestampGranularity").value_or(QStringLiteral("phrase"));
    options.language = transcriptionText(object, "language").value_or(QStringLiteral("en"));
    options.trimStartMs = transcriptionNumber(object, "trimStartMs").value_or(0);
    options.trimEndMs = transcriptionNumber(object, "trimEndMs").value_or(0);
    return options;
}

QString TranscriptionOptions::toJsonText() const
{
    return QString::fromStdString(toJson().dump());
}

TranscriptionOptions TranscriptionOptions::fromJsonText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return fromJsonUtf8(utf8.constData(), utf8.size());
}

TranscriptionOptions TranscriptionOptions::fromJsonUtf8(const char *data, qsizetype size)
{
    if (!data || size <= 0) return {};
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which is swapped for an empty object so that fromJson fills in every default.
    const json parsed = json::parse(data, data + size, nullptr, false);
    return fromJson(parsed.is_discarded() ? json::object() : parsed);
}

json TranscriptionSegment::toJson() const
{
    json out = json::object();
    out["startMs"] = startMs;
    out["endMs"] = endMs;
    out["text"] = text.toStdString();
    return out;
}

TranscriptionSegment TranscriptionSegment::fromJson(const json &object)
{
    TranscriptionSegment segment;
    if (!object.is_object()) return segment;
    // Times may be stored as fractions: 1500.7 is read as 1500. A missing or mistyped time is 0.
    segment.startMs = truncatedMs(transcriptionNumber(object, "startMs").value_or(0));
    segment.endMs = truncatedMs(transcriptionNumber(object, "endMs").value_or(0));
    segment.text = transcriptionText(object, "text").value_or(QString());
    return segment;
}

QString TranscriptionSegments::toJsonText(const QList<TranscriptionSegment> &segments)
{
    // Created as an array up front so that an empty list is written as "[]"; a default-constructed
    // value would be written as "null".
    json list = json::array();
    for (const TranscriptionSegment &segment : segments)
        list.push_back(segment.toJson());
    return QString::fromStdString(list.dump());
}

QList<TranscriptionSegment> TranscriptionSegments::fromJsonText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return fromJsonUtf8(utf8.constData(), utf8.size());
}

namespace
{
// Reads a segment list straight from the parser's events, without building the
// document first: the job list reads one such list per row. Same outcome as
// TranscriptionSegment::fromJson on each object item (last duplicate key wins,
// mistyped values read as defaults, other items skipped).
class SegmentListReader : public nlohmann::json_sax<json>
{
public:
    // Finished segments in input order. After a parse error it can still hold those read before
    // the error, so it counts only when the parse succeeded and isArray is set.
    QList<TranscriptionSegment> segments;
    // Tells a list from any other top-level value. For a top-level object the nested objects are
    // still collected as segments, and the caller drops them because this stays false.
    bool isArray = false;

    // A value of the wrong type is still passed to assign, since it must undo an earlier
    // duplicate: {"startMs":5,"startMs":null} ends with 0, not 5.
    bool null() override { return assign(std::nullopt); }
    bool boolean(bool) override { return assign(std::nullopt); }
    // Integers go through a double because fromJson reads them that way too; very large ones are
    // then rounded alike.
    bool number_integer(number_integer_t value) override { return assign(double(value)); }
    bool number_unsigned(number_unsigned_t value) override { return assign(double(value)); }
    bool number_float(number_float_t value, const string_t &) override { return assign(double(value)); }
    bool string(string_t &value) override
    {
        // Text is stored here because assign carries only numbers. A string under a time key still
        // goes to assign and sets that time to 0.
        if (m_depth == 2 && m_inSegment) {
            if (m_key == Key::text)
                m_current.text = QString::fromUtf8(value.data(), qsizetype(value.size()));
            else
                assign(std::nullopt);
        }
        return true;
    }
    bool binary(binary_t &) override { return assign(std::nullopt); }
    bool start_object(std::size_t) override
    {
        // Depth 1 is directly inside the outermost container, so this object is a list item. A
        // deeper object is the value of some key and counts as mistyped.
        if (m_depth == 1) {
            m_current = TranscriptionSegment();
            m_inSegment = true;
            m_key = Key::other;
        } else {
            // Must run before the depth grows, as assign acts only at depth 2. For
            // {"text":{"a":1}} the text is emptied here, and the inner 1 arrives at depth 3 and is
            // ignored.
            assign(std::nullopt);
        }
        ++m_depth;
        return true;
    }
    bool key(string_t &name) override
    {
        // Keys of nested objects are ignored: {"startMs":{"endMs":7}} sets startMs to 0 and leaves
        // endMs alone.
        if (m_depth == 2 && m_inSegment) {
            if (name == "startMs")
                m_key = Key::start;
            else if (name == "endMs")
                m_key = Key::end;
            else if (name == "text")
                m_key = Key::text;
            else
                m_key = Key::other;
        }
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            isArray = true;
        else
            assign(std::nullopt);
        ++m_depth;
        return true;
    }
    bool end_array() override { return close(); }
    // Returning false ends the parse and makes sax_parse report failure instead of throwing.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    enum class Key { other, start, end, text };

    // A value for the current key of a segment object; anything but a finite number reads as 0
    // for the times, anything but a string as empty text.
    bool assign(std::optional<double> number)
    {
        if (m_depth != 2 || !m_inSegment) return true;
        const double value = number && std::isfinite(*number) ? *number : 0.0;
        if (m_key == Key::start)
            m_current.startMs = truncatedMs(value);
        else if (m_key == Key::end)
            m_current.endMs = truncatedMs(value);
        else if (m_key == Key::text)
            m_current.text = QString();
        return true;
    }
    bool close()
    {
        // Lowered first, so 1 now means that a direct child of the outermost container has just
        // ended. That child may also be a nested array, which m_inSegment rules out.
        --m_depth;
        if (m_depth == 1 && m_inSegment) {
            segments.append(std::move(m_current));
            // A moved-from segment has no defined content, so it is set back to the defaults.
            m_current = TranscriptionSegment();
            m_inSegment = false;
        }
        return true;
    }

    // The number of containers open at the moment: 0 outside the list, 1 among its items, 2 inside
    // an item.
    int m_depth = 0;
    // Depth alone cannot identify a segment: in [[5]] the 5 is at depth 2 as well, but inside an
    // array.
    bool m_inSegment = false;
    Key m_key = Key::other;
    TranscriptionSegment m_current;
};
} // namespace

namespace
{
// The list exactly as toJsonText writes it (objects of integer "startMs" and
// "endMs" and a string "text", in any order), read in one pass over the bytes:
// the job list reads one such list per row and the general reader spends most
// of its time on per-value allocations. Anything else (other keys or value
// types, fractions, "\u" escapes, anything malformed) returns false, and the
// general reader decides; so the outcome is the same for every input.
class SegmentListScanner
{
public:
    // Only the pointers are kept, so the bytes must outlive the scanner.
    SegmentListScanner(const char *begin, const char *end) : m_at(begin), m_end(end) {}

    // On false, out may already hold the segments read before the refusal, and the caller has to
    // discard them.
    bool read(QList<TranscriptionSegment> &out)
    {
        skipSpace();
        if (!take('[')) return false;
        skipSpace();
        // Only white space may follow the closing bracket; for "[] x" this returns false.
        if (take(']')) return atEnd();
        for (;;) {
            skipSpace();
            TranscriptionSegment segment;
            if (!readSegment(segment)) return false;
            out.append(std::move(segment));
            skipSpace();
            if (take(']')) return atEnd();
            if (!take(',')) return false;
        }
    }

private:
    bool atEnd()
    {
        skipSpace();
        return m_at == m_end;
    }
    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    bool take(char c)
    {
        if (m_at == m_end || *m_at != c) return false;
        ++m_at;
        return true;
    }
    bool readSegment(TranscriptionSegment &segment)
    {
        if (!take('{')) return false;
        skipSpace();
        // An empty object is a segment with all defaults, as it is for the general reader.
        if (take('}')) return true;
        for (;;) {
            skipSpace();
            const char *key = nullptr;
            qsizetype keyLength = 0;
            if (!readPlainKey(key, keyLength)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            // A view into the input, compared without a copy. A repeated key simply overwrites the
            // field, so the last one wins here too.
            const std::string_view name(key, size_t(keyLength));
            if (name == "startMs") {
                if (!readInteger(segment.startMs)) return false;
            } else if (name == "endMs") {
                if (!readInteger(segment.endMs)) return false;
            } else if (name == "text") {
                if (!readText(segment.text)) return false;
            } else {
                return false;
            }
            skipSpace();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }
    // A key without escapes.
    bool readPlainKey(const char *&key, qsizetype &length)
    {
        if (!take('"')) return false;
        key = m_at;
        while (m_at != m_end && *m_at != '"') {
            // An escaped key could spell a known name once decoded, which comparing raw bytes
            // would miss, so it is refused. Bytes from 0x80 up may pass, but such a key matches no
            // name and readSegment refuses it.
            if (*m_at == '\\' || static_cast<unsigned char>(*m_at) < 0x20) return false;
            ++m_at;
        }
        length = m_at - key;
        return take('"');
    }
    // A JSON integer of at most 18 digits, taken the way the general reader
    // takes any number (through a double).
    bool readInteger(qint64 &out)
    {
        const bool negative = take('-');
        const char *digits = m_at;
        qint64 value = 0;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9') {
            value = value * 10 + (*m_at - '0');
            ++m_at;
        }
        const qsizetype count = m_at - digits;
        // A lone "-" has no digits, and a number like 007 is not valid JSON, whereas a single 0 is
        // accepted.
        if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return false;
        if (m_at != m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E')) return false;
        // The detour through a double matters above 2^53: 123456789012345678 becomes
        // 123456789012345680, the same value the general reader gives.
        out = truncatedMs(double(negative ? -value : value));
        return true;
    }
    // A string with the short escapes; well-formed UTF-8 only.
    bool readText(QString &out)
    {
        if (!take('"')) return false;
        const char *start = m_at;
        QByteArray unescaped;
        bool escaped = false;
        while (m_at != m_end && *m_at != '"') {
            const auto byte = static_cast<unsigned char>(*m_at);
            if (byte < 0x20) return false;
            if (byte >= 0x80) {
                const int length = wellFormedUtf8Length(m_at, m_end);
                // QString::fromUtf8 would quietly replace bad bytes, while the general reader
                // rejects the whole text, so malformed sequences must not be accepted here.
                if (length == 0) return false;
                if (escaped) unescaped.append(m_at, length);
                m_at += length;
                continue;
            }
            if (byte != '\\') {
                if (escaped) unescaped.append(char(byte));
                ++m_at;
                continue;
            }
            if (!escaped) {
                // Until the first escape nothing is copied and the text is just a slice of the
                // input. Here the part before the backslash is copied, and from now on each branch
                // appends: for a\nb, first "a", then a line feed, then "b".
                unescaped = QByteArray(start, m_at - start);
                escaped = true;
            }
            if (++m_at == m_end) return false;
            switch (*m_at) {
            case '"':
                unescaped.append('"');
                break;
            case '\\':
                unescaped.append('\\');
                break;
            case '/':
                unescaped.append('/');
                break;
            case 'b':
                unescaped.append('\b');
                break;
            case 'f':
                unescaped.append('\f');
                break;
            case 'n':
                unescaped.append('\n');
                break;
            case 'r':
                unescaped.append('\r');
                break;
            case 't':
                unescaped.append('\t');
                break;
            default:
                return false;
            }
            ++m_at;
        }
        // The loop also stops when the input runs out, which means the closing quote is absent.
        if (m_at == m_end) return false;
        out = escaped ? QString::fromUtf8(unescaped) : QString::fromUtf8(start, m_at - start);
        ++m_at;
        return true;
    }
    // The length of the well-formed UTF-8 sequence at `at` (Unicode's table of
    // well-formed byte sequences), or 0.
    static int wellFormedUtf8Length(const char *at, const char *end)
    {
        const auto b = [&](int i) { return static_cast<unsigned char>(at[i]); };
        const auto in = [](unsigned char v, unsigned char low, unsigned char high) { return v >= low && v <= high; };
        const qsizetype left = end - at;
        const unsigned char lead = b(0);
        // Leads 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0, as does
        // a stray continuation byte. The length is tested before the second byte is read.
        if (in(lead, 0xC2, 0xDF)) return left >= 2 && in(b(1), 0x80, 0xBF) ? 2 : 0;
        if (in(lead, 0xE0, 0xEF)) {
            if (left < 3) return 0;
            // The second byte has a narrower range after two leads: after 0xE0 a lower one would
            // be an overlong form, and after 0xED a higher one would encode a surrogate.
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
            return in(b(1), low, high) && in(b(2), 0x80, 0xBF) ? 3 : 0;
        }
        if (in(lead, 0xF0, 0xF4)) {
            if (left < 4) return 0;
            // The same narrowing for four bytes: 0xF0 excludes overlong forms, and 0xF4 excludes
            // code points above U+10FFFF.
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
            return in(b(1), low, high) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }

    // The next unread byte. It only moves forward: a refusal needs no rewind, because the general
    // reader starts over from the beginning.
    const char *m_at;
    const char *m_end;
};
} // namespace

QList<TranscriptionSegment> TranscriptionSegments::fromJsonUtf8(const char *data, qsizetype size)
{
    // The bytes are wrapped without a copy for this test; null or blank input gives an empty list
    // without parsing.
    if (!data || QByteArray::fromRawData(data, size).trimmed().isEmpty()) return {};
    QList<TranscriptionSegment> scanned;
    if (SegmentListScanner(data, data + size).read(scanned)) return scanned;
    SegmentListReader reader;
    // All or nothing: a list cut off after its first segment gives no segments, not one.
    if (!json::sax_parse(data, data + size, &reader) || !reader.isArray) return {};
    return reader.segments;
}

TranscriptionJob TranscriptionJob::copyWith(const Changes &c) const
{
    TranscriptionJob job = *this;
    // An empty string is a value, not an absence, so a caller can blank a text this way although
    // it cannot reset the field to absent.
    if (c.conversationId) job.conversationId = c.conversationId;
    if (c.durationMs) job.durationMs = c.durationMs;
    if (c.error) job.error = c.error;
    if (c.plainText) job.plainText = c.plainText;
    if (c.progress) job.progress = *c.progress;
    if (c.progressLabel) job.progressLabel = c.progressLabel;
    if (c.segments) job.segments = *c.segments;
    if (c.srtText) job.srtText = c.srtText;
    if (c.status) job.status = *c.status;
    // The time does not advance by itself; a caller that wants it moved has to pass it.
    if (c.updatedAt) job.updatedAt = *c.updatedAt;
    return job;
}
