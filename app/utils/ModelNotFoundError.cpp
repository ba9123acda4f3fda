/*
 * Decides whether an error reply means that the requested model is missing, and words the message
 * for the user. Objects are judged by their type and code fields, level by level; what remains at
 * the bottom is judged as text, which may itself hold JSON and start the check again. A lost
 * stored response is ruled out first, because its wording can resemble a missing model.
 */
#include "utils/ModelNotFoundError.h"

#include "utils/ErrorText.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Only a real boolean true counts; the string "true" does not.
bool hasStaleSessionFlag(const json &value)
{
    const json &flag = ErrorText::member(value, "stale_previous_response_id");
    return flag.is_boolean() && flag.get<bool>();
}

// Both phrases are required, and the text must already be in lower case.
bool textTellsStaleSession(const QString &lowerText)
{
    return lowerText.contains(QLatin1String("previous_response_id")) &&
           lowerText.contains(QLatin1String("stored response"));
}

} // namespace

bool ModelNotFoundError::_looksLikeStaleSession(const json &value)
{
    return hasStaleSessionFlag(value) || textTellsStaleSession(ErrorText::lower(value));
}

bool ModelNotFoundError::matches(const QString &text)
{
    // This wraps the text as a JSON string and does not parse it, so the other overload skips its
    // object loop and goes straight to the text checks.
    return matches(json(text.toStdString()));
}

bool ModelNotFoundError::matches(const json &topError)
{
    // The text of the whole value holds that of every nested part, so the
    // stale-session text is looked for once; the nesting is then walked level
    // by level (a loop, not recursion: a reply may nest "error" deeply).
    if (topError.is_null() || _looksLikeStaleSession(topError)) {
        return false;
    }
    const json *node = &topError;
    while (node->is_object()) {
        const json &error = *node;
        // The check before the loop saw only the flag of the top level; nested flags are found
        // here.
        if (hasStaleSessionFlag(error)) {
            return false;
        }
        const QString type = ErrorText::memberText(error, "type").toLower();
        const QString errorType = ErrorText::memberText(error, "error_type").toLower();
        const QString code = ErrorText::memberText(error, "code").toLower();
        if (type == QLatin1String("model_not_found") || type == QLatin1String("not_found_error") ||
            errorType == QLatin1String("model_not_found") || errorType == QLatin1String("not_found_error") ||
            type == QLatin1String("model_not_found_error") || code == QLatin1String("model_not_found")) {
            return true;
        }
        const json &inner = ErrorText::member(error, "error");
        const json &message = ErrorText::member(error, "message");
        // "error" is preferred to "message". An object with neither has nothing left to judge and
        // is no match.
        node = !inner.is_null() ? &inner : &message;
        if (node->is_null()) {
            return false;
        }
    }
    const json &error = *node;
    const QString text = ErrorText::of(error);
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'{')) {
        // A decoded plain string is not passed on, which keeps the recursion to structured values.
        // Without a match, the text checks below still apply.
        if (const auto decoded = ErrorText::decode(trimmed); decoded && !decoded->is_string() && matches(*decoded)) {
            return true;
        }
    }
    // Finds JSON after a prefix: in 'HTTP 404: {"error":{"code":"model_not_found"}}' the brace is
    // at 10, and the part from there matches by its code.
    const qsizetype brace = text.indexOf(u'{', 1);
    if (brace > 0) {
        if (const auto decoded = ErrorText::decode(text.mid(brace));
            decoded && !decoded->is_string() && matches(*decoded)) {
            return true;
        }
    }
    const QString t = text.toLower();
    // Must come before the wording checks: "stored response for previous_response_id not found"
    // next to the word "model" would otherwise match.
    if (_looksLikeStaleSession(json(t.toStdString()))) {
        return false;
    }
    // These phrases are enough on their own, without the word "model".
    if (ErrorText::containsAny(t, {"model_not_found", "not_found_error", "file not found", "is not downloaded",
                                   "pick an installed model", "no model selected", "isn't available on the server",
                                   "is not available on the server", "invalid model identifier",
                                   "valid downloaded model", "unknown model"})) {
        return true;
    }
    // General phrases count only together with "model": "Model x does not exist" matches, "Route
    // not found" does not.
    return t.contains(QLatin1String("model")) &&
           ErrorText::containsAny(t, {"does not exist", "not found", "not downloaded", "no longer available"});
}

QString ModelNotFoundError::userMessageFor(const std::optional<QString> &modelId)
{
    // An absent id and a blank one both lead to the message without a name.
    const QString id = modelId.value_or(QString()).trimmed();
    if (!id.isEmpty()) {
        return QStringLiteral("Model \"") + id +
               QStringLiteral("\" isn't available on the server. Pick another in Model Selection.");
    }
    return QStringLiteral("This model isn't available on the server. Pick another in Model Selection.");
}
