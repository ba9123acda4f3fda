/*
 * Turns single lines of Ollama's streamed JSON into values the app can use. The chat decoder keeps
 * state between lines: tool calls gather in its table and leave it as chunks when a line with a
 * true "done" arrives, so one decoder has to see the lines of one stream in order. The pull
 * decoder keeps nothing and hands what it reads to a callback. They also differ on malformed JSON:
 * the chat decoder logs it and yields an empty result, the pull decoder just returns false.
 */
#include "services/ollama/OllamaStreamDecoders.h"

#include "l10n/L10nText.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpError.h"
#include "services/ollama/OllamaService.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

// Position 0 of a later line continues position 0 of an earlier one. An entry that is skipped as
// unusable still counts, so the positions of those after it do not shift.
void OllamaChatStreamDecoder::mergeToolCalls(const json &calls)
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
        ToolCall &entry = toolCallAt(int(position));
        // A new name replaces the old one and an empty name leaves it alone, so a continuation may
        // carry arguments only.
        if (const auto name = function->find("name");
            name != function->end() && name->is_string() && !name->get<std::string>().empty()) {
            entry.name = QString::fromStdString(name->get<std::string>());
        }
        if (const auto args = function->find("arguments"); args != function->end() && !args->is_null()) {
            // Text is a fragment and is appended: `{"a":` followed by `1}` gives `{"a":1}`. Any
            // other JSON value is taken as complete and replaces what was collected.
            if (args->is_string()) {
                entry.arguments += QString::fromStdString(args->get<std::string>());
            } else {
                entry.arguments = QString::fromStdString(args->dump());
            }
        }
    }
}

QList<ChatStreamChunk> OllamaChatStreamDecoder::takeToolCalls()
{
    QList<ChatStreamChunk> chunks;
    for (const ToolCall &entry : std::exchange(m_toolCalls, {})) {
        const QString name = entry.name.trimmed();
        if (name.isEmpty()) {
            continue;
        }
        // A call without arguments is reported with an empty JSON object, so the text is still
        // valid JSON.
        chunks.append(ChatStreamChunk::toolCall(name, entry.arguments.isEmpty() ? u"{}"_s : entry.arguments));
    }
    // The finishing chunk follows only when a named call was reported; a reply without tools adds
    // nothing here.
    if (!chunks.isEmpty()) {
        chunks.append(ChatStreamChunk::finishToolCalls());
    }
    return chunks;
}

// Finds the entry or appends a blank one. The reference holds only until the next append, which
// may move the entries, so it is fetched again for each call.
OllamaChatStreamDecoder::ToolCall &OllamaChatStreamDecoder::toolCallAt(int position)
{
    for (ToolCall &entry : m_toolCalls) {
        if (entry.position == position) {
            return entry;
        }
    }
    m_toolCalls.append(ToolCall{.position = position, .name = {}, .arguments = {}});
    return m_toolCalls.last();
}

OllamaChatStreamDecoder::Result OllamaChatStreamDecoder::decodeLine(const QString &rawLine)
{
    Result out;
    const QString line = rawLine.trimmed();
    if (line.isEmpty()) {
        return out;
    }
    try {
        const json value = JsonInput::parse<json>(line.toStdString());
        if (!value.is_object()) {
            return out;
        }
        // Checked before the message and "done", so an error line yields the error chunk alone. A
        // null "error" counts as no error.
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
            // The order of the pairs is the order of the chunks: thinking comes before the reply
            // text when one line has both.
            for (const auto &[key, make] : {std::pair{"thinking", &ChatStreamChunk::reasoning},
                                            std::pair{"content", &ChatStreamChunk::content}}) {
                const auto text = message->find(key);
                if (text != message->end() && text->is_string() && !text->get<std::string>().empty()) {
                    out.chunks.append(make(QString::fromStdString(text->get<std::string>())));
                }
            }
            if (const auto calls = message->find("tool_calls");
                calls != message->end() && calls->is_array() && !calls->empty()) {
                mergeToolCalls(*calls);
            }
        }
        if (const auto done = value.find("done"); done != value.end() && done->is_boolean() && done->get<bool>()) {
            // The tool calls go out before the token counts. `end` stays false here, since only an
            // error line sets it.
            out.chunks.append(takeToolCalls());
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
        // Chunks already read from this line are dropped with it, but `end` is false, so the
        // caller can go on with the next line.
        return {};
    }
    return out;
}

namespace OllamaPullDecoder
{

bool decodeLine(const QString &rawLine, const Progress &onProgress)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty()) {
        return false;
    }
    const json value = JsonInput::parse<json>(line.toStdString(), false);
    if (value.is_discarded() || !value.is_object()) {
        return false;
    }
    if (const auto error = value.find("error"); error != value.end() && !error->is_null()) {
        const QString text = OllamaService::_jsonText(*error);
        // An error with no text does not throw; the line is then handled like an ordinary progress
        // line.
        if (!text.isEmpty()) {
            throw HttpError(text);
        }
    }
    const auto statusIt = value.find("status");
    const QString status = (statusIt != value.end() && !statusIt->is_null()) ? OllamaService::_jsonText(*statusIt)
                                                                             : l10nText("downloadInProgress");
    const auto number = [&value](const char *key) -> std::optional<double> {
        const auto it = value.find(key);
        return (it != value.end() && it->is_number()) ? std::optional<double>(it->get<double>()) : std::nullopt;
    };
    const std::optional<double> total = number("total");
    const std::optional<double> completed = number("completed");
    const bool success = status.contains(u"success"_s, Qt::CaseInsensitive);
    std::optional<double> fraction;
    // A total of 0 would divide by zero, so it gives no fraction. 50 of 200 gives 0.25, and 250 of
    // 200 is held at 1.0.
    if (total && *total > 0 && completed) {
        fraction = std::clamp(*completed / *total, 0.0, 1.0);
    } else if (success) {
        fraction = 1.0;
    }
    if (onProgress) {
        onProgress(fraction, status);
    }
    // Stricter than the test for the full fraction above: a longer status that merely contains the
    // word shows 1.0 but does not count as the end.
    return status.compare(u"success"_s, Qt::CaseInsensitive) == 0;
}

} // namespace OllamaPullDecoder
