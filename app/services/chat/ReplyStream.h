#pragma once

#include "models/ChatMessage.h"
#include "models/ChatStreamChunk.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <optional>

class LMStudioService;
class OllamaService;
struct ReplyRequest;

// What one request of a reply sends, in the form its caller holds it; each
// dialect takes the parts it speaks.
struct ReplyMessages {
    // The chat's records: system prompt, history and the turn with its images.
    std::optional<QList<ChatMessage>> records;
    // Role/content maps the caller built; sent as they are.
    std::optional<nlohmann::ordered_json> formatted;
    // LM Studio's stateful chat and the model on this machine: the new input and its images.
    QString input;
    std::optional<QStringList> imageUrls;
    std::optional<QString> memoryContext;
    // The model on this machine: the earlier turns, the system text and the
    // session the engine keeps warm (the chat's id).
    QList<ChatMessage> history;
    std::optional<QString> systemText;
    QString sessionKey;
};

// The caller's clients, already pointed at the request's target; the stream
// runs on them, so they outlive it. Ollama's client is needed only for its dialect.
struct ReplyClients {
    LMStudioService *server = nullptr;
    OllamaService *ollama = nullptr;
};

// The stream of chunks of one request in the request's dialect. Lazy: nothing
// is sent before the first chunk is read, and dropping the stream ends the
// request. An unconfigured dialect throws at once, with the settings hint.
QCoro::AsyncGenerator<ChatStreamChunk> openReplyStream(const ReplyRequest &request, const ReplyMessages &messages,
                                                       const std::optional<nlohmann::ordered_json> &tools,
                                                       ReplyClients clients);
