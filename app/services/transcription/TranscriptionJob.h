#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A transcription job's life, stored by name.
enum class TranscriptionJobStatus { pending, running, complete, failed };

namespace TranscriptionJobStatuses
{
QString name(TranscriptionJobStatus status);
// A name that matches no status reads as pending.
TranscriptionJobStatus fromName(const QString &name);
} // namespace TranscriptionJobStatuses

// What the user chose in the transcribe dialog.
struct TranscriptionOptions {
    bool includeTimestamps = true;
    QString timestampGranularity = QStringLiteral("phrase"); // "phrase" or "word"
    QString language = QStringLiteral("en");                 // Whisper code or "auto"
    double trimStartMs = 0;
    double trimEndMs = 0; // 0 or less: the end of the file

    bool wantsWordTimestamps() const { return includeTimestamps && timestampGranularity == QLatin1String("word"); }
    nlohmann::ordered_json toJson() const;
    // Missing, null or mistyped keys take the defaults.
    static TranscriptionOptions fromJson(const nlohmann::ordered_json &json);
    QString toJsonText() const;
    // Text that is not a JSON object reads as all defaults.
    static TranscriptionOptions fromJsonText(const QString &text);
    static TranscriptionOptions fromJsonUtf8(const char *data, qsizetype size);
    bool operator==(const TranscriptionOptions &) const = default;
};

struct TranscriptionSegment {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text;

    nlohmann::ordered_json toJson() const;
    static TranscriptionSegment fromJson(const nlohmann::ordered_json &json);
    bool operator==(const TranscriptionSegment &) const = default;
};

namespace TranscriptionSegments
{
QString toJsonText(const QList<TranscriptionSegment> &segments);
// Null, empty or unreadable text gives no segments; non-object items are skipped.
QList<TranscriptionSegment> fromJsonText(const QString &text);
// The same from UTF-8 bytes (straight from the database).
QList<TranscriptionSegment> fromJsonUtf8(const char *data, qsizetype size);
} // namespace TranscriptionSegments

struct TranscriptionJob {
    QString id;
    QString title;
    QString sourceAudioPath;
    std::optional<QString> storedAudioPath{};
    std::optional<QString> conversationId{};
    TranscriptionOptions options{};
    TranscriptionJobStatus status = TranscriptionJobStatus::pending;
    double progress = 0;
    std::optional<QString> progressLabel{};
    std::optional<QString> plainText{};
    std::optional<QString> srtText{};
    QList<TranscriptionSegment> segments{};
    std::optional<qint64> durationMs{};
    std::optional<QString> error{};
    QDateTime createdAt{};
    QDateTime updatedAt{};

    // Absent fields keep their value: copyWith never clears.
    struct Changes {
        std::optional<QString> conversationId{};
        std::optional<qint64> durationMs{};
        std::optional<QString> error{};
        std::optional<QString> plainText{};
        std::optional<double> progress{};
        std::optional<QString> progressLabel{};
        std::optional<QList<TranscriptionSegment>> segments{};
        std::optional<QString> srtText{};
        std::optional<TranscriptionJobStatus> status{};
        std::optional<QDateTime> updatedAt{};
    };
    TranscriptionJob copyWith(const Changes &changes) const;

    // The stored copy when there is one, else the picked file.
    QString audioPath() const { return storedAudioPath.value_or(sourceAudioPath); }
    bool isActive() const
    {
        return status == TranscriptionJobStatus::pending || status == TranscriptionJobStatus::running;
    }
};
