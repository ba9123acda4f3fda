/*
 * Finds the name of a request field that a server's error reply complains about. The body is
 * decoded as JSON when it looks like it, and known places are searched from the most to the least
 * specific. If that gives nothing, the raw body is matched against two known phrasings.
 */
#include "utils/MissingRequestField.h"

#include "utils/ErrorText.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Case is ignored in the phrasing, but the field name is returned as the server wrote it. If both
// phrasings occur, "Missing required field" wins.
std::optional<QString> fieldFromMessage(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression missing(QStringLiteral("Missing required field '([^']+)'"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression required(QStringLiteral("'([^']+)' field is required"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (const auto m = missing.match(text); m.hasMatch()) {
        return m.captured(1);
    }
    if (const auto m = required.match(text); m.hasMatch()) {
        return m.captured(1);
    }
    return std::nullopt;
}

std::optional<QString> fieldFromJson(const json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const json &error = ErrorText::member(value, "error");
    if (error.is_object()) {
        const QString param = ErrorText::memberText(error, "param").trimmed();
        // A "param" decides at once, whatever the message says. The null check keeps an explicit
        // null from being taken for a name.
        if (!param.isEmpty() && !ErrorText::member(error, "param").is_null()) {
            return param;
        }
        const json &message = ErrorText::member(error, "message");
        if (message.is_string()) {
            if (auto f = fieldFromMessage(ErrorText::of(message))) {
                return f;
            }
        }
    } else if (error.is_string()) {
        if (auto f = fieldFromMessage(ErrorText::of(error))) {
            return f;
        }
    }
    // Reached when "error" is absent or named no field; some replies carry the message at the top
    // level.
    const json &message = ErrorText::member(value, "message");
    if (message.is_string()) {
        return fieldFromMessage(ErrorText::of(message));
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> missingRequiredFieldFromHttpBody(const QString &body)
{
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) {
        if (const auto decoded = ErrorText::decode(trimmed)) {
            if (auto field = fieldFromJson(*decoded)) {
                return field;
            }
        }
    }
    // Also the fallback for JSON that named no field in the known places: {"detail":"'model' field
    // is required"} still gives "model". An array always ends up here, since fieldFromJson accepts
    // objects only.
    return fieldFromMessage(trimmed);
}
