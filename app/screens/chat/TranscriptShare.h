#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// The transcript a transcription reply hands on: the SRT text of its job, else
// its plain text, from the chat's per-chat settings.
namespace TranscriptShare
{

// A reply that holds a transcription.
bool isTranscriptionReply(const QString &role, const QString &content);
// The text to share for the reply with this id, empty when there is none.
QString textFor(const QString &messageId, const nlohmann::ordered_json &chatSettings);

} // namespace TranscriptShare
