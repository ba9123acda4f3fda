/*
 * Finds the shareable text of a transcription reply in the chat's settings JSON. The message id
 * leads to a job id, the job's entry supplies SRT and plain text, and chat-level values fill
 * whichever is still empty.
 */
#include "screens/chat/TranscriptShare.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace
{
// A missing key and a value that is not a string both give an empty text, which makes textFor go
// on to its next source.
QString transcriptText(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

QString transcriptJobIdText(const nlohmann::ordered_json &value)
{
    // Job ids may be stored as strings or integers; both "42" and 42 match the message id
    // "42_assistant".
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    return {};
}
} // namespace

namespace TranscriptShare
{

bool isTranscriptionReply(const QString &role, const QString &content)
{
    return role == u"assistant" && content.contains(QLatin1String("## Transcription"));
}

QString textFor(const QString &messageId, const nlohmann::ordered_json &chatSettings)
{
    if (!chatSettings.is_object()) return {};
    static const QString suffix = QStringLiteral("_assistant");
    QString srt, plain;
    if (messageId.endsWith(suffix)) {
        const QString jobId = messageId.chopped(suffix.size());
        const auto list = chatSettings.find("transcriptions");
        if (list != chatSettings.end() && list->is_array()) {
            for (const auto &entry : *list) {
                if (!entry.is_object() || !entry.contains("jobId")) continue;
                if (transcriptJobIdText(entry["jobId"]) != jobId) continue;
                srt = transcriptText(entry, "srtText");
                plain = transcriptText(entry, "plainText");
                break;
            }
        }
    }
    // Also the path for ids without the suffix and for jobs that have no entry in the list.
    if (srt.isEmpty()) srt = transcriptText(chatSettings, "transcriptionSrtText");
    if (plain.isEmpty()) plain = transcriptText(chatSettings, "transcriptionPlainText");
    return srt.isEmpty() ? plain : srt;
}

} // namespace TranscriptShare
