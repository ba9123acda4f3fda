#include "services/transcription/TranscriptionJob.h"

#include <cmath>
#include <nlohmann/json.hpp>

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
    return QStringLiteral("pending");
}

TranscriptionJobStatus TranscriptionJobStatuses::fromName(const QString &name)
{
    if (name == QLatin1String("running")) return TranscriptionJobStatus::running;
    if (name == QLatin1String("complete")) return TranscriptionJobStatus::complete;
    if (name == QLatin1String("failed")) return TranscriptionJobStatus::failed;
    return TranscriptionJobStatus::pending;
}

namespace
{
std::optional<bool> transcriptionBool(const json &object, const char *key)
{
    const auto it = object.find(key);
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
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A real number truncated towards zero, kept inside the 64-bit range.
qint64 truncatedMs(double value)
{
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(value);
    if (t >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (t <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(t);
}
} // namespace

json TranscriptionOptions::toJson() const
{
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
    segment.startMs = truncatedMs(transcriptionNumber(object, "startMs").value_or(0));
    segment.endMs = truncatedMs(transcriptionNumber(object, "endMs").value_or(0));
    segment.text = transcriptionText(object, "text").value_or(QString());
    return segment;
}

QString TranscriptionSegments::toJsonText(const QList<TranscriptionSegment> &segments)
{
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

QList<TranscriptionSegment> TranscriptionSegments::fromJsonUtf8(const char *data, qsizetype size)
{
    QList<TranscriptionSegment> segments;
    if (!data || QByteArray::fromRawData(data, size).trimmed().isEmpty()) return segments;
    const json parsed = json::parse(data, data + size, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return segments;
    segments.reserve(qsizetype(parsed.size()));
    for (const json &item : parsed) {
        if (item.is_object()) segments.append(TranscriptionSegment::fromJson(item));
    }
    return segments;
}

TranscriptionJob TranscriptionJob::copyWith(const Changes &c) const
{
    TranscriptionJob job = *this;
    if (c.conversationId) job.conversationId = c.conversationId;
    if (c.durationMs) job.durationMs = c.durationMs;
    if (c.error) job.error = c.error;
    if (c.plainText) job.plainText = c.plainText;
    if (c.progress) job.progress = *c.progress;
    if (c.progressLabel) job.progressLabel = c.progressLabel;
    if (c.segments) job.segments = *c.segments;
    if (c.srtText) job.srtText = c.srtText;
    if (c.status) job.status = *c.status;
    if (c.updatedAt) job.updatedAt = *c.updatedAt;
    return job;
}
