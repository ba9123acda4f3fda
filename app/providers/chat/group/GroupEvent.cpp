/*
 * Turns the JSON chunks of a streamed reply into one event shape and reads error and answer text
 * back out of it. Typed chunks go through a name lookup that picks the event type, and that type
 * then decides which further fields are copied; untyped chunks are sorted by whether they hold an
 * error, reasoning or content. Fields are type-checked before they are read as text, number or
 * map, so a field of another type leaves its default in the event. No state is kept between
 * chunks.
 */
#include "providers/chat/group/GroupEvent.h"

#include "models/ChatStreamChunk.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ReasoningSupportService.h"

using json = nlohmann::ordered_json;

namespace
{

// A string comes back without JSON quotes, null becomes an empty string, and other values become
// compact JSON, so 42 gives "42". The replace handler matters because dump by default throws on
// invalid UTF-8; here the bad bytes are substituted instead.
QString jsonText(const json &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return QString();
    return QString::fromStdString(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The match is exact and case-sensitive. A name not listed maps to other, so a new server event
// passes through without being taken for a failure.
GroupEvent::Type typeOf(const QString &name)
{
    using T = GroupEvent::Type;
    if (name == QLatin1String("chat.start")) return T::chatStart;
    if (name == QLatin1String("model_load.progress")) return T::modelLoadProgress;
    if (name == QLatin1String("model_load.end")) return T::modelLoadEnd;
    if (name == QLatin1String("reasoning.start")) return T::reasoningStart;
    if (name == QLatin1String("reasoning.delta")) return T::reasoningDelta;
    if (name == QLatin1String("reasoning.end")) return T::reasoningEnd;
    if (name == QLatin1String("message.delta")) return T::messageDelta;
    if (name == QLatin1String("error")) return T::error;
    if (name == QLatin1String("chat.end")) return T::chatEnd;
    return T::other;
}

} // namespace

GroupEvent GroupEvent::make(Type type, QString content)
{
    GroupEvent event;
    event.type = type;
    event.content = std::move(content);
    return event;
}

GroupEvent GroupEvent::errorEvent(const QString &message)
{
    GroupEvent event = make(Type::error);
    event.error = json{{"message", message.toStdString()}};
    return event;
}

// Needs a string "type"; without one, only a chunk that reports an error still yields an event. An
// unrecognised type yields an event of type other rather than nullopt. Content and model instance
// id are copied whatever the type is, while the switch adds what belongs to one type.
std::optional<GroupEvent> GroupEvent::fromStatefulChunk(const ChatStreamChunk &chunk)
{
    const json &values = chunk.values();
    if (!values.is_object() || !values.contains("type") || !values.at("type").is_string()) {
        // A transport failure without a type still reads as an error event.
        if (chunk.isError()) return errorEvent(jsonText(values.at("error")));
        return std::nullopt;
    }
    GroupEvent event = make(typeOf(chunk.text("type")));
    if (values.contains("content") && values.at("content").is_string()) event.content = chunk.text("content");
    if (values.contains("model_instance_id") && values.at("model_instance_id").is_string())
        event.modelInstanceId = chunk.text("model_instance_id");
    switch (event.type) {
    case Type::modelLoadProgress:
        if (values.contains("progress") && values.at("progress").is_number())
            event.progress = values.at("progress").get<double>();
        break;
    case Type::error: {
        // A missing "error" key leaves a JSON null here, which errorMessage() later turns into its
        // fallback text.
        event.error = values.value("error", json());
        // Both the whole chunk and its error value are tested, so the marker is found at either
        // level.
        event.staleSession = LMStudioService::isStalePreviousResponseId(values) ||
                             LMStudioService::isStalePreviousResponseId(event.error);
        // The flag is set by the service's own test or by an explicit true inside the error map.
        // The is_object() check must come first, since value() throws on anything but an object.
        event.reasoningConfigError =
            ReasoningSupportService::isReasoningConfigError(event.error) ||
            (event.error.is_object() && event.error.value("reasoning_config_error", false) == true);
        break;
    }
    case Type::chatEnd:
        if (values.contains("response_id") && values.at("response_id").is_string())
            event.responseId = chunk.text("response_id");
        // A "usage" map wins even when it is empty; "stats" is read only if "usage" is absent or
        // not a map.
        if (values.contains("usage") && values.at("usage").is_object())
            event.stats = values.at("usage");
        else if (values.contains("stats") && values.at("stats").is_object())
            event.stats = values.at("stats");
        if (values.contains("output")) event.output = values.at("output");
        break;
    default:
        break;
    }
    return event;
}

std::optional<GroupEvent> GroupEvent::fromOpenAiChunk(const ChatStreamChunk &chunk)
{
    const json &values = chunk.values();
    if (!values.is_object()) return std::nullopt;
    if (values.contains("error")) {
        const json &error = values.at("error");
        QString message = error.is_string() ? jsonText(error) : jsonText(error);
        // The map's own "message" replaces the JSON dump of the whole map, so
        // {"message":"busy","code":1} reports just "busy". If the text ends up empty, "Unknown"
        // stands in.
        if (error.is_object() && error.contains("message") && error.at("message").is_string())
            message = jsonText(error.at("message"));
        if (message.isEmpty()) message = QStringLiteral("Unknown");
        return errorEvent(message);
    }
    // An empty reasoning string counts as none, so {"reasoning":"","content":"Hi"} falls through
    // and gives a messageDelta of "Hi".
    const QString reasoning =
        values.contains("reasoning") && values.at("reasoning").is_string() ? chunk.text("reasoning") : QString();
    if (!reasoning.isEmpty()) return make(Type::reasoningDelta, reasoning);
    const QString content =
        values.contains("content") && values.at("content").is_string() ? chunk.text("content") : QString();
    if (!content.isEmpty()) return make(Type::messageDelta, content);
    return std::nullopt;
}

QString GroupEvent::errorMessage() const
{
    // Empty text never leaves this method. A map whose "message" is null or "" skips the later
    // branches and ends at the fallback, while a non-empty map with no "message" key is shown as
    // JSON.
    if (error.is_object() && error.contains("message") && !error.at("message").is_null()) {
        const QString m = jsonText(error.at("message"));
        if (!m.isEmpty()) return m;
    }
    if (!error.is_null() && !error.is_object()) {
        const QString m = jsonText(error);
        if (!m.isEmpty()) return m;
    }
    if (error.is_object() && !error.empty() && !error.contains("message")) return jsonText(error);
    return QStringLiteral("Unknown error");
}

QString GroupEvent::outputText() const
{
    QString text;
    if (!output.is_array()) return text;
    // Texts are joined in list order with no separator: message "Hel", a reasoning entry, then
    // message "lo" give "Hello". Content that is not a string is appended as JSON.
    for (const json &item : output) {
        if (!item.is_object() || item.value("type", json()) != "message") continue;
        if (!item.contains("content") || item.at("content").is_null()) continue;
        text += jsonText(item.at("content"));
    }
    return text;
}
