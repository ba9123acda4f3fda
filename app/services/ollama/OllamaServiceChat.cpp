// The chat reply stream of OllamaService: "/api/chat" answered with one JSON
// object per line, turned into reply chunks.
#include "services/ollama/OllamaService.h"

#include "services/ollama/OllamaStreamDecoders.h"

#include "models/ChatStreamChunk.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpStreamReader.h"
#include "services/http/ServerHttpClient.h"
#include "services/http/StreamClientRegistry.h"
#include "services/openai/ChatCompletionRequest.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"
#include "utils/LogRedaction.h"

#include <QNetworkReply>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Image payloads are large and say nothing in a log: show their number only.
json logCopy(const json &body)
{
    json copy = body;
    for (json &message : copy["messages"]) {
        if (message.is_object() && message.contains("images")) {
            message["images"] = "<" + std::to_string(message["images"].size()) + " image(s)>";
        }
    }
    return copy;
}

} // namespace

QCoro::AsyncGenerator<ChatStreamChunk> OllamaService::streamChat(ChatCompletionRequest request)
{
    const QString base = _normalizeBase(request.baseUrl);
    // A malformed history throws here, before anything is sent.
    const json body = _chatBody(request.formattedMessages.value_or(json::array()), request.settings,
                                request.memoryContext, request.tools.value_or(json()));
    const QString url = base + u"/api/chat"_s;
    clientLog(u"OllamaService: POST "_s + url);
    clientLog(jsonEncodeForLog(logCopy(body)));
    const HttpHeaders headers =
        _headers(request.apiToken, base,
                 request.extraHeaders ? std::optional<TextMap>(request.extraHeaders->toTextMap()) : std::nullopt);
    const int silenceMs = chatInactivityTimeoutMs;
    const qint64 contextWindow = request.settings.contextWindow;

    const StreamClientLease lease(_clientRegistry(false), _beginClient(false));
    // Broken UTF-8 in a message becomes U+FFFD rather than failing the request.
    const QByteArray payload = QByteArray::fromStdString(body.dump(-1, ' ', false, json::error_handler_t::replace));
    HttpStreamReader stream(lease->start("POST", QUrl(url), headers, payload), silenceMs);

    // Until the status line arrives no time-out applies: Ollama may be loading
    // the model. The silence limit counts from its arrival.
    const int status = co_await stream.head();
    if (status == 0) {
        co_yield ChatStreamChunk::error(stream.failureText());
        co_return;
    }
    if (status != 200) {
        // On silence, report what arrived rather than wait on a silent server.
        const HttpResponse refused = co_await stream.body();
        co_yield ChatStreamChunk::error(_parseError(QString::fromUtf8(refused.body), status));
        co_return;
    }

    OllamaChatStreamDecoder decoder;
    for (;;) {
        // A last line written without a trailing newline still counts (it is
        // usually the one with "done" and the token counts).
        const std::optional<QString> line = co_await stream.nextLine();
        if (!line) {
            break;
        }
        OllamaChatStreamDecoder::Result outcome = decoder.decodeLine(*line);
        for (ChatStreamChunk &chunk : outcome.chunks) {
            co_yield std::move(chunk);
        }
        if (outcome.end) {
            co_return;
        }
    }
    switch (stream.failure()) {
    case HttpStreamReader::Failure::None:
        break;
    case HttpStreamReader::Failure::TimedOut:
        if (stream.receivedBytes()) {
            co_yield ChatStreamChunk::error(streamStalledMessage(contextWindow), u"v1_stream_interrupted"_s);
        } else {
            co_yield ChatStreamChunk::error(u"Ollama stopped responding. Make sure it is still running."_s);
        }
        break;
    case HttpStreamReader::Failure::MalformedUtf8:
        co_yield ChatStreamChunk::error(u"FormatException: malformed UTF-8 in the reply from Ollama"_s);
        break;
    case HttpStreamReader::Failure::LineTooLong:
    case HttpStreamReader::Failure::Transport:
        co_yield ChatStreamChunk::error(stream.failureText());
        break;
    }
}
