// The "/api/chat" request of OllamaService: body, options, the think switch
// and the conversion of OpenAI-style messages into Ollama's message form.
#include "services/ollama/OllamaService.h"

#include "services/http/ClientLog.h"
#include "services/openai/ChatCompletionRequest.h"
#include "utils/ChatMessageNormalizer.h"
#include "utils/JsonFormatError.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// A value that must be text when it is there at all.
std::optional<QString> optionalText(const json &map, const char *key, const std::string &path)
{
    return Json::nested(path, [&] { return Json::optString(map, key); });
}

// The text form of a content value: text as it is, other values as JSON, none as "".
QString contentTextForm(const json &message)
{
    const json *content = Json::find(message, "content");
    return content ? Json::textForm(*content) : QString();
}

// Converts OpenAI-style tool calls to the form Ollama reads: only the function's name and
// arguments are carried over. Entries without a function object or with an empty name are skipped,
// while a name that is not text throws.
json toolCallsOf(const json &calls, const std::string &path)
{
    json out = json::array();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const json &call = calls[i];
        if (!call.is_object()) {
            continue;
        }
        const auto function = call.find("function");
        if (function == call.end() || !function->is_object()) {
            continue;
        }
        // Uses the index in the incoming list, so the second call of message 3 is named
        // "[3].tool_calls[1].function" even when the first was skipped.
        const std::string callPath = path + ".tool_calls[" + std::to_string(i) + "].function";
        const QString name = optionalText(*function, "name", callPath).value_or(QString());
        if (name.isEmpty()) {
            continue;
        }
        json arguments = json::object();
        if (const json *given = Json::find(*function, "arguments")) {
            // OpenAI-style arguments are JSON inside a string, while Ollama expects an object. The
            // string {"city":"Rome"} is parsed into that object; broken text or a list such as [1]
            // becomes {}, so the call is still sent.
            if (given->is_string()) {
                arguments = JsonInput::parse<json>(given->get<std::string>(), false);
            } else {
                arguments = *given;
            }
            if (arguments.is_discarded() || !arguments.is_object()) {
                arguments = json::object();
            }
        }
        // In nlohmann's initializer lists, a list of pairs that each start with a string becomes
        // an object, so this gives {"function": {"name": ..., "arguments": {...}}}.
        out.push_back(json{{"function", {{"name", name.toStdString()}, {"arguments", std::move(arguments)}}}});
    }
    return out;
}

// Splits a list of parts into what an Ollama message holds: one text and a separate list of
// images. The texts "a" and "b" are joined by a line break, and the place of an image between them
// is lost. Other part types are ignored.
json fromParts(const std::string &role, const json &parts, const std::string &path)
{
    QStringList texts;
    json images = json::array();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const json &part = parts[i];
        if (!part.is_object()) {
            continue;
        }
        const std::string partPath = path + ".content[" + std::to_string(i) + "]";
        const QString type = optionalText(part, "type", partPath).value_or(QString());
        if (type == u"text"_s) {
            const json *text = Json::find(part, "text");
            if (text && text->is_string() && !text->get<std::string>().empty()) {
                texts.append(Json::toQString(*text));
            }
        } else if (type == u"image_url"_s) {
            const json *image = Json::find(part, "image_url");
            std::optional<QString> url;
            if (!image) {
                continue;
            }
            if (image->is_object()) {
                url = optionalText(*image, "url", partPath + ".image_url");
            } else if (image->is_string()) {
                url = Json::toQString(*image);
            } else {
                throw JsonFormatError(partPath + ".image_url", "is not text");
            }
            // An image that yields no data, such as a remote URL, is left out and the rest of the
            // message still goes.
            if (const auto data = OllamaService::_imageToBase64(url)) {
                images.push_back(data->toStdString());
            }
        }
    }
    json out{{"role", role}, {"content", texts.join(u"\n"_s).toStdString()}};
    if (!images.empty()) {
        out["images"] = std::move(images);
    }
    return out;
}

} // namespace

// The match is exact and case-sensitive. The effort levels collapse to true, so "low" and "max"
// send the same value, while an unlisted spelling such as "High" gives none.
std::optional<bool> OllamaService::_thinkValue(const QString &reasoning)
{
    if (reasoning == u"off"_s || reasoning == u"false"_s) {
        return false;
    }
    static const QStringList on{u"on"_s, u"true"_s, u"low"_s, u"medium"_s, u"high"_s, u"max"_s};
    if (on.contains(reasoning)) {
        return true;
    }
    return std::nullopt;
}

json OllamaService::_options(const ChatCompletionSettings &s)
{
    json options{
        {"temperature", s.temperature},
        {"top_p", s.topP},
        {"top_k", s.topK},
        {"min_p", s.minP},
        {"repeat_penalty", s.repeatPenalty},
        {"num_predict", s.maxTokens},
        {"num_ctx", s.contextWindow},
    };
    // The two penalties are sent only when they are not zero; at 0.0 the key is absent and the
    // server's own default applies.
    if (s.frequencyPenalty != 0.0) {
        options["frequency_penalty"] = s.frequencyPenalty;
    }
    if (s.presencePenalty != 0.0) {
        options["presence_penalty"] = s.presencePenalty;
    }
    return options;
}

std::optional<QString> OllamaService::_imageToBase64(const std::optional<QString> &url)
{
    if (!url || url->isEmpty()) {
        return std::nullopt;
    }
    // Of "data:image/png;base64,AAAA" only "AAAA" is returned. Text that is neither a data URL nor
    // an http(s) one is taken as base64 already and returned as it is.
    if (url->startsWith(u"data:"_s)) {
        const qsizetype comma = url->indexOf(QLatin1Char(','));
        if (comma > 0 && comma < url->size() - 1) {
            return url->mid(comma + 1);
        }
    } else if (url->startsWith(u"http://"_s) || url->startsWith(u"https://"_s)) {
        clientLog(u"OllamaService: skipping remote image URL (need base64 data URL)"_s);
        return std::nullopt;
    }
    return url;
}

json OllamaService::_toOllamaMessages(const json &messages)
{
    if (!messages.is_array()) {
        throw JsonFormatError("", "the message list is not a list");
    }
    json out = json::array();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const json &message = messages[i];
        const std::string path = "[" + std::to_string(i) + "]";
        if (!message.is_object()) {
            throw JsonFormatError(path, "is not a message map");
        }
        // A message without a role counts as the user's.
        const std::string role = optionalText(message, "role", path).value_or(u"user"_s).toStdString();
        const json *content = Json::find(message, "content");

        if (role == "tool") {
            // The content goes out as a string, so a structured result such as {"ok":true} is sent
            // as its JSON text.
            json tool{{"role", "tool"},
                      {"content", content && content->is_string() ? content->get<std::string>()
                                                                  : (content ? *content : json()).dump()}};
            if (const json *name = Json::find(message, "name"); name && name->is_string()) {
                tool["name"] = *name;
            }
            out.push_back(std::move(tool));
            continue;
        }
        // Only an assistant message with a list of calls is handled here. Content that is not
        // text, often null beside tool calls, becomes an empty string.
        if (const json *calls = Json::find(message, "tool_calls"); role == "assistant" && calls && calls->is_array()) {
            json assistant{{"role", "assistant"},
                           {"content", content && content->is_string() ? content->get<std::string>() : std::string()}};
            json converted = toolCallsOf(*calls, path);
            // When every call was skipped, the key is left out rather than sent as an empty list.
            if (!converted.empty()) {
                assistant["tool_calls"] = std::move(converted);
            }
            out.push_back(std::move(assistant));
            continue;
        }
        if (content && content->is_array()) {
            out.push_back(fromParts(role, *content, path));
            continue;
        }
        out.push_back(json{{"role", role}, {"content", contentTextForm(message).toStdString()}});
    }
    return out;
}

json OllamaService::_chatBody(const json &history, const ChatCompletionSettings &settings,
                              const std::optional<QString> &memoryContext, const json &tools)
{
    // The memory context is added while the history is still in its OpenAI-style form, so it goes
    // through the same conversion as the rest. A malformed history throws here, before the body is
    // built.
    const json messages = _toOllamaMessages(ChatMessageNormalizer::injectMemoryContext(history, memoryContext));
    json body{
        {"model", settings.selectedModel.value_or(QString()).toStdString()},
        {"messages", messages},
        {"stream", true},
        {"options", _options(settings)},
    };
    if (const auto think = _thinkValue(settings.reasoning)) {
        body["think"] = *think;
    }
    // streamChat passes null when the request has no tools; null and an empty list both leave the
    // key out.
    if (!tools.is_null() && !tools.empty()) {
        body["tools"] = tools;
    }
    if (settings.useStructuredOutput) {
        body["format"] = "json";
    }
    // Tests that a value is set, not that it is other than zero: 5 is sent as "5m" and 0 as "0m".
    if (settings.autoUnloadTtlMinutes) {
        body["keep_alive"] = QString(QString::number(*settings.autoUnloadTtlMinutes) + u"m"_s).toStdString();
    }
    return body;
}
