// LM Studio and llama.cpp failures that get their own handling: context
// overflow, a stale previous response id, a missing model, a stream closed
// right after it started, and a request field the server says is missing.

#include "services/lmstudio/LMStudioService.h"

#include "services/http/ClientLog.h"
#include "utils/ByteSizeText.h"
#include "utils/ErrorText.h"
#include "utils/JsonSupport.h"
#include "utils/ModelNotFoundError.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>

using json = nlohmann::ordered_json;

namespace
{

// Sorts error payloads, given as JSON values or raw body text, into a few recognised kinds and
// builds the texts or JSON maps for them. The classifiers recurse: an object is judged by its own
// fields first, then by a nested "error" or "message", and text that starts with a brace is
// decoded and judged again. The overflow test rules out the closed-stream kind first, so one
// object is never both. The HTTP body helpers wrap the body as a JSON string to enter the same
// recursion, and the stale id test goes before the model test.
const QRegularExpression &contextOverflowTokensRe()
{
    static const QRegularExpression re(
        QStringLiteral(
            "request\\s*\\((\\d+)\\s*tokens?\\)\\s*exceeds the available context size\\s*\\((\\d+)\\s*tokens?\\)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Tries the keys in order and needs an exact, case-sensitive match. A null member is skipped, so
// one spelling of the key can be absent while another decides.
bool typeIs(const json &map, std::initializer_list<const char *> keys, const char *value)
{
    for (const char *key : keys) {
        const json &v = ErrorText::member(map, key);
        if (!v.is_null() && ErrorText::of(v) == QLatin1String(value)) {
            return true;
        }
    }
    return false;
}

std::optional<int> numberOf(const json &value)
{
    return Json::integerOf<int>(value);
}

// Fills only counts that are still empty, so the first one found wins and the two may come from
// different levels. With {"error":{"n_prompt_tokens":5000,"n_ctx":4096}} the outer object gives
// neither, and the step into "error" sets 5000 and 4096.
void walkOverflow(const json &error, ContextOverflowTokens &out, int depth = 0)
{
    // Bounds the recursion, which also goes through JSON held inside strings. Depths 0 to 8 are
    // read and anything deeper is ignored.
    if (depth > 8) {
        return;
    }
    if (error.is_object()) {
        if (!out.promptTokens) {
            out.promptTokens = numberOf(ErrorText::member(error, "n_prompt_tokens"));
            if (!out.promptTokens) {
                out.promptTokens = numberOf(ErrorText::member(error, "prompt_tokens"));
            }
        }
        if (!out.contextWindow) {
            out.contextWindow = numberOf(ErrorText::member(error, "n_ctx"));
            if (!out.contextWindow) {
                out.contextWindow = numberOf(ErrorText::member(error, "context_length"));
            }
        }
        walkOverflow(ErrorText::member(error, "error"), out, depth + 1);
        walkOverflow(ErrorText::member(error, "message"), out, depth + 1);
        return;
    }
    const QString text = ErrorText::of(error);
    const auto m = contextOverflowTokensRe().match(text);
    // "request (5000 tokens) exceeds the available context size (4096 tokens)" gives 5000 and
    // 4096. A number too large for int becomes 0 through toInt, which the user message treats as
    // unknown.
    if (m.hasMatch()) {
        if (!out.promptTokens) out.promptTokens = m.captured(1).toInt();
        if (!out.contextWindow) out.contextWindow = m.captured(2).toInt();
    }
    // The JSON may follow plain words, so decoding starts at the first brace rather than at the
    // start of the text.
    const qsizetype brace = text.indexOf(u'{');
    if (brace >= 0) {
        if (const auto decoded = ErrorText::decode(text.mid(brace)); decoded && !decoded->is_string()) {
            walkOverflow(*decoded, out, depth + 1);
        }
    }
}

// The message a JSON error body carries itself, if any.
std::optional<QString> ownMessage(const QString &body)
{
    // The top-level "message" wins, then "message" inside "error", then "error" itself when it is
    // a string. A candidate of another type is passed over, and a body that isn't a JSON object
    // gives nothing.
    const auto decoded = ErrorText::decode(body);
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    const json &message = ErrorText::member(*decoded, "message");
    if (message.is_string()) {
        return ErrorText::of(message);
    }
    const json &error = ErrorText::member(*decoded, "error");
    const json &inner = ErrorText::member(error, "message");
    if (inner.is_string()) {
        return ErrorText::of(inner);
    }
    if (error.is_string()) {
        return ErrorText::of(error);
    }
    return std::nullopt;
}

QString largeImageCause(std::optional<qint64> imageBytes)
{
    // A missing, zero or negative size adds no sentence. The text starts with a space because it
    // is appended straight after a full stop.
    if (imageBytes && *imageBytes > 0) {
        return QStringLiteral(" A large attached image (") + formatBytes(*imageBytes) +
               QStringLiteral(") is the likely cause \u2014 try a smaller photo.");
    }
    return {};
}

} // namespace

bool LMStudioService::isContextOverflowError(const json &error)
{
    // Also ends the recursion for an object whose "error" and "message" are both null.
    if (error.is_null()) {
        return false;
    }
    if (error.is_object()) {
        // Must come before the type test: an object can carry the closed-stream flag together with
        // the overflow type, and the flag has to win.
        if (isStreamClosedAfterStart(error)) {
            return false;
        }
        if (typeIs(error, {"error_type", "type"}, "exceed_context_size_error")) {
            return true;
        }
        // A non-null "error" settles the answer alone; a "message" beside it is then not looked
        // at.
        const json &inner = ErrorText::member(error, "error");
        if (!inner.is_null()) {
            return isContextOverflowError(inner);
        }
        return isContextOverflowError(ErrorText::member(error, "message"));
    }
    const QString text = ErrorText::of(error);
    // Only a positive answer from the decoded JSON returns here. If decoding fails or finds no
    // overflow, the raw text still goes through the phrase tests below.
    if (text.trimmed().startsWith(u'{')) {
        if (const auto decoded = ErrorText::decode(text.trimmed());
            decoded && !decoded->is_string() && isContextOverflowError(*decoded)) {
            return true;
        }
    }
    const QString t = text.toLower();
    if (t.contains(QLatin1String("exceed_context_size_error")) ||
        t.contains(QLatin1String("exceeds the available context size"))) {
        return true;
    }
    // Field names and general words count only in pairs, so a text that merely mentions "n_ctx"
    // isn't taken for an overflow.
    if (t.contains(QLatin1String("n_prompt_tokens")) && t.contains(QLatin1String("n_ctx"))) {
        return true;
    }
    if (t.contains(QLatin1String("context length")) &&
        (t.contains(QLatin1String("exceed")) || t.contains(QLatin1String("n_ctx")))) {
        return true;
    }
    if (t.contains(QLatin1String("n_keep")) && t.contains(QLatin1String("context"))) {
        return true;
    }
    return contextOverflowTokensRe().match(text).hasMatch();
}

// Either count can stay empty, so callers must handle each one separately.
ContextOverflowTokens LMStudioService::contextOverflowTokens(const json &error)
{
    ContextOverflowTokens out;
    walkOverflow(error, out);
    return out;
}

QString LMStudioService::contextOverflowUserMessage(const json &error, std::optional<qint64> imageBytes)
{
    const ContextOverflowTokens tokens = contextOverflowTokens(error);
    const QString cause = largeImageCause(imageBytes);
    const QString ending = QStringLiteral(" Increase context length, compact the chat, or use Roll / Cut middle.");
    // An absent count becomes 0, so it is handled just like a reported 0: unknown.
    const int window = tokens.contextWindow.value_or(0);
    const int prompt = tokens.promptTokens.value_or(0);
    if (prompt > 0 && window > 0) {
        return QStringLiteral("Context ran out. This prompt is ") + QString::number(prompt) +
               QStringLiteral(" tokens but the loaded window is only ") + QString::number(window) +
               QStringLiteral(".") + cause + ending;
    }
    // The prompt size is shown only together with a window size. An error with 5000 prompt tokens
    // and no window gets this text without numbers, while a window of 4096 alone gets the last
    // text, with "(4096 tokens)".
    if (window < 1) {
        return QStringLiteral("Context ran out. This prompt is larger than the loaded window.") + cause + ending;
    }
    return QStringLiteral("Context ran out. This prompt is larger than the loaded window (") + QString::number(window) +
           QStringLiteral(" tokens).") + cause + ending;
}

// Looks only at the object it is given and doesn't go down into "error" or "message".
bool LMStudioService::isStreamClosedAfterStart(const json &error)
{
    if (!error.is_object()) {
        return false;
    }
    if (typeIs(error, {"error_type", "type"}, "stream_closed_after_chat_start")) {
        return true;
    }
    // The flag has to be a real boolean; the string "true" or the number 1 doesn't count.
    const json &flag = ErrorText::member(error, "stream_closed_after_start");
    return flag.is_boolean() && flag.get<bool>();
}

QString LMStudioService::streamClosedAfterStartUserMessage(std::optional<int> contextLength,
                                                           std::optional<qint64> imageBytes)
{
    // Builds an overflow error by hand so that the wording stays in one place. It has no prompt
    // count, so a length of 4096 gives the window-only text, and an empty or zero length the one
    // without numbers.
    json map = json::object();
    map["error_type"] = "exceed_context_size_error";
    if (contextLength && *contextLength > 0) {
        map["n_ctx"] = *contextLength;
    }
    return contextOverflowUserMessage(map, imageBytes);
}

bool LMStudioService::isStalePreviousResponseId(const json &error)
{
    if (error.is_null()) {
        return false;
    }
    if (error.is_string()) {
        const QString text = ErrorText::of(error).trimmed();
        if (text.startsWith(u'{')) {
            // Once the text decodes, the decoded value alone decides. The phrase search below is
            // only for text that isn't JSON.
            if (const auto decoded = ErrorText::decode(text)) {
                return isStalePreviousResponseId(*decoded);
            }
        }
        const QString t = text.toLower();
        // Both phrases are needed, since the field name alone can appear in unrelated complaints
        // about the request.
        return t.contains(QLatin1String("could not find stored response")) &&
               t.contains(QLatin1String("previous_response_id"));
    }
    if (error.is_object()) {
        // Recognises the maps that stalePreviousResponseErrorFromHttpBody builds, so a converted
        // error is still classified the same way.
        const json &flag = ErrorText::member(error, "stale_previous_response_id");
        if (flag.is_boolean() && flag.get<bool>()) {
            return true;
        }
        if (typeIs(error, {"error_type"}, "stale_previous_response_id")) {
            return true;
        }
        const json &code = ErrorText::member(error, "code");
        // Naming the field in "param" is enough only with no code or "invalid_value". With another
        // code the search goes on into "error" and "message".
        if (typeIs(error, {"param"}, "previous_response_id") &&
            (code.is_null() || ErrorText::of(code) == QLatin1String("invalid_value"))) {
            return true;
        }
        const json &inner = ErrorText::member(error, "error");
        if (!inner.is_null()) {
            return isStalePreviousResponseId(inner);
        }
        const json &message = ErrorText::member(error, "message");
        return !message.is_null() && isStalePreviousResponseId(message);
    }
    // Numbers, booleans and arrays are judged by their text. Wrapping it as a JSON string sends
    // the next call into the string branch.
    return isStalePreviousResponseId(json(ErrorText::of(error).toStdString()));
}

std::optional<json> LMStudioService::stalePreviousResponseErrorFromHttpBody(const QString &body)
{
    // Passing the body as a JSON string lets the string branch trim and decode it, and plain-text
    // bodies work too.
    if (!isStalePreviousResponseId(json(body.toStdString()))) {
        return std::nullopt;
    }
    const std::optional<QString> own = ownMessage(body);
    json map = json::object();
    map["error"] = own.value_or(QStringLiteral("Previous response was not found on the server.")).toStdString();
    map["error_type"] = "stale_previous_response_id";
    map["stale_previous_response_id"] = true;
    return map;
}

std::optional<json> LMStudioService::modelNotFoundErrorFromHttpBody(const QString &body)
{
    const json asText(body.toStdString());
    // The stale id test comes first, so a body that fits both kinds is reported only as a stale
    // id.
    if (isStalePreviousResponseId(asText) || !ModelNotFoundError::matches(asText)) {
        return std::nullopt;
    }
    const std::optional<QString> own = ownMessage(body);
    json map = json::object();
    map["error"] =
        own.value_or(QStringLiteral("This model isn't available on the server. Pick another in Model Selection."))
            .toStdString();
    map["error_type"] = "model_not_found";
    return map;
}

QString LMStudioService::_exactLmStudioErrorText(const json *error)
{
    // A null pointer means there is no error value and prints "<null>"; a JSON null is dumped as
    // "null", so the log tells them apart.
    if (!error) {
        return QStringLiteral("<null>");
    }
    if (error->is_string()) {
        return QString::fromStdString(error->get<std::string>());
    }
    // With the replace handler, invalid UTF-8 is substituted. The default handler would throw
    // here, in the middle of reporting another error.
    return QString::fromStdString(error->dump(-1, ' ', false, json::error_handler_t::replace));
}

void LMStudioService::_debugPrintExactLmStudioError(const QString &label, const json *error)
{
    clientLog(QStringLiteral("📥 LM Studio error [") + label + QStringLiteral("]: ") + _exactLmStudioErrorText(error));
}

// Asks whether the field carries something, not just whether the key exists. Null, blank strings
// and empty arrays or objects count as absent, while 0 and false count as present.
bool requestJsonHasField(const json &request, const QString &field)
{
    if (!request.is_object()) {
        return false;
    }
    const auto it = request.find(field.toStdString());
    if (it == request.end() || it->is_null()) {
        return false;
    }
    if (it->is_string()) {
        return !QString::fromStdString(it->get<std::string>()).trimmed().isEmpty();
    }
    if (it->is_array() || it->is_object()) {
        return !it->empty();
    }
    return true;
}
