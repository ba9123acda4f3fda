/*
 * Reduces tool output to readable text by walking its JSON. extractPlainText() parses only text
 * that starts like a list or an object and hands the result to reducedPlainText(), which calls
 * extractPlainText() again for a string, so JSON packed inside a JSON string is unpacked as well.
 */
#include "ProSearchResultLogger.h"
#include "utils/JsonInput.h"

#include <nlohmann/json.hpp>

namespace
{

QString reducedPlainText(const nlohmann::json &value);

QString loggerJsonText(const nlohmann::json &value)
{
    // dump() would add quotes and escapes to a string, so strings are taken as they are.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

QString reducedPlainText(const nlohmann::json &value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return ProSearchResultLogger::extractPlainText(loggerJsonText(value));
    if (value.is_array()) {
        QStringList parts;
        for (const auto &item : value) {
            if (item.is_object() && item.contains("text") && !item["text"].is_null())
                parts.append(loggerJsonText(item["text"]));
            else
                parts.append(loggerJsonText(item));
        }
        return parts.join(u'\n').trimmed();
    }
    if (value.is_object()) {
        // The first non-null key wins, in the order text, content, result; the last two are
        // reduced further, text is not.
        if (value.contains("text") && !value["text"].is_null()) return loggerJsonText(value["text"]).trimmed();
        if (value.contains("content") && !value["content"].is_null()) return reducedPlainText(value["content"]);
        if (value.contains("result") && !value["result"].is_null()) return reducedPlainText(value["result"]);
        return QString::fromStdString(value.dump());
    }
    return QString::fromStdString(value.dump()).trimmed();
}

} // namespace

QString ProSearchResultLogger::extractPlainText(const QString &output)
{
    const QString trimmed = output.trimmed();
    if (!trimmed.startsWith(u'[') && !trimmed.startsWith(u'{')) return trimmed;
    const nlohmann::json decoded = JsonInput::parse<nlohmann::json>(trimmed.toStdString(), false);
    // Text such as "[note] see below" begins like a list but is not JSON, and is kept.
    if (decoded.is_discarded()) return trimmed;
    return reducedPlainText(decoded);
}
