// The chat reply stream of OllamaService: "/api/chat" answered with one JSON
// object per line, turned into reply chunks.
#include "services/ollama/OllamaService.h"

#include "models/AppSettings.h"
#include "models/ChatStreamChunk.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpStreamReader.h"
#include "services/http/ServerHttpClient.h"
#include "services/http/StreamClientRegistry.h"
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

// Streamed tool calls joined by their position in the "tool_calls" list, in
// the order the positions were first seen.
class ToolCallTable
{
public:
    void merge(const json &calls)
    {
        for (std::size_t position = 0; position < calls.size(); ++position) {
            const json &call = calls[position];
            if (!call.is_object()) {
                continue;
            }
            const auto function = call.find("function");
            if (function == call.end() || !function->is_object()) {
                continue;
            }
            Entry &entry = entryAt(int(position));
            if (const auto name = function->find("name");
                name != function->end() && name->is_string() && !name->get<std::string>().empty()) {
                entry.name = QString::fromStdString(name->get<std::string>());
            }
            if (const auto args = function->find("arguments"); args != function->end() && !args->is_null()) {
                if (args->is_string()) {
                    entry.arguments += QString::fromStdString(args->get<std::string>());
                } else {
                    entry.arguments = QString::fromStdString(args->dump());
                }
            }
        }
    }

    // The chunks of the collected calls; the table starts over so no call is reported twice.
    QList<ChatStreamChunk> take()
    {
        QList<ChatStreamChunk> chunks;
        for (const Entry &entry : std::exchange(m_entries, {})) {
            const QString name = entry.name.trimmed();
            if (name.isEmpty()) {
                continue;
            }
            chunks.append(ChatStreamChunk::toolCall(name, entry.arguments.isEmpty() ? u"{}"_s : entry.arguments));
        }
        if (!chunks.isEmpty()) {
            chunks.append(ChatStreamChunk::finishToolCalls());
        }
        return chunks;
    }

private:
    struct Entry {
        int position = 0;
        QString name;
        QString arguments;
    };

    Entry &entryAt(int position)
    {
        for (Entry &entry : m_entries) {
            if (entry.position == position) {
                return entry;
            }
        }
        m_entries.append(Entry{.position = position, .name = {}, .arguments = {}});
        return m_entries.last();
    }

    QList<Entry> m_entries;
};

struct LineOutcome {
    QList<ChatStreamChunk> chunks;
    bool end = false;
};

LineOutcome handleLine(const QString &rawLine, ToolCallTable &toolCalls)
{
    LineOutcome out;
    const QString line = rawLine.trimmed();
    if (line.isEmpty()) {
        return out;
    }
    try {
        const json value = JsonInput::parse<json>(line.toStdString());
        if (!value.is_object()) {
            return out;
        }
        if (const auto error = value.find("error"); error != value.end() && !error->is_null()) {
            QString text;
            if (error->is_object()) {
                const auto message = error->find("message");
                text = message != error->end() ? OllamaService::_jsonText(*message)
                                               : QString::fromStdString(error->dump());
            } else {
                text = OllamaService::_jsonText(*error);
            }
            out.chunks.append(ChatStreamChunk::error(text));
            out.end = true;
            return out;
        }
        if (const auto message = value.find("message"); message != value.end() && message->is_object()) {
            for (const auto &[key, make] : {std::pair{"thinking", &ChatStreamChunk::reasoning},
                                            std::pair{"content", &ChatStreamChunk::content}}) {
                const auto text = message->find(key);
                if (text != message->end() && text->is_string() && !text->get<std::string>().empty()) {
                    out.chunks.append(make(QString::fromStdString(text->get<std::string>())));
                }
            }
            if (const auto calls = message->find("tool_calls");
                calls != message->end() && calls->is_array() && !calls->empty()) {
                toolCalls.merge(*calls);
            }
        }
        if (const auto done = value.find("done"); done != value.end() && done->is_boolean() && done->get<bool>()) {
            out.chunks.append(toolCalls.take());
            const auto prompt = value.find("prompt_eval_count");
            const auto eval = value.find("eval_count");
            const bool hasPrompt = prompt != value.end() && prompt->is_number_integer();
            const bool hasEval = eval != value.end() && eval->is_number_integer();
            if (hasPrompt || hasEval) {
                // Counts that do not fit, or whose sum does not, are not reported.
                const std::optional<qint64> p = hasPrompt ? Json::integerOf<qint64>(*prompt) : qint64(0);
                const std::optional<qint64> c = hasEval ? Json::integerOf<qint64>(*eval) : qint64(0);
                const std::optional<qint64> total = p && c ? checkedSum(*p, *c) : std::nullopt;
                if (total) out.chunks.append(ChatStreamChunk::tokenUsage(*p, *c, *total));
            }
        }
    } catch (const std::exception &e) {
        clientLog(u"OllamaService: parse error: "_s + QString::fromUtf8(e.what()));
        return {};
    }
    return out;
}

} // namespace

QCoro::AsyncGenerator<ChatStreamChunk> OllamaService::streamChat(std::optional<QString> apiToken, QString baseUrl,
                                                                 json history, AppSettings settings,
                                                                 std::optional<QString> memoryContext)
{
    return streamChat(std::move(apiToken), std::move(baseUrl), std::move(history), std::move(settings),
                      std::move(memoryContext), json());
}

QCoro::AsyncGenerator<ChatStreamChunk> OllamaService::streamChat(std::optional<QString> apiToken, QString baseUrl,
                                                                 json history, AppSettings settings,
                                                                 std::optional<QString> memoryContext, json tools)
{
    const QString base = _normalizeBase(baseUrl);
    // A malformed history throws here, before anything is sent.
    const json body = _chatBody(history, settings, memoryContext, tools);
    const QString url = base + u"/api/chat"_s;
    clientLog(u"OllamaService: POST "_s + url);
    clientLog(jsonEncodeForLog(logCopy(body)));
    const HttpHeaders headers = _headers(apiToken, base, settings.effectiveExtraHeaders());
    const int silenceMs = chatInactivityTimeoutMs;
    const qint64 contextWindow = settings.contextWindow;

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

    ToolCallTable toolCalls;
    for (;;) {
        // A last line written without a trailing newline still counts (it is
        // usually the one with "done" and the token counts).
        const std::optional<QString> line = co_await stream.nextLine();
        if (!line) {
            break;
        }
        LineOutcome outcome = handleLine(*line, toolCalls);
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
    case HttpStreamReader::Failure::Transport:
        co_yield ChatStreamChunk::error(stream.failureText());
        break;
    }
}
