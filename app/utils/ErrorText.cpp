/*
 * Gives the failure classifiers one way to get text out of JSON values, exceptions and exception
 * pointers, and to look into maps without checking their type first. The JSON helpers build on
 * each other: memberText reads through member, and both it and lower get their text from of.
 */
#include "utils/ErrorText.h"

#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace ErrorText
{

QString of(const json &error)
{
    return Json::textOf(error);
}

QString of(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString of(const std::exception_ptr &failure)
{
    try {
        // The pointer must not be null, as rethrowing null is undefined.
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return of(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString withoutExceptionPrefix(const QString &text)
{
    // "FormatException: " is the prefix of a reply that could not be read.
    for (const QLatin1String prefix : {QLatin1String("Exception: "), QLatin1String("FormatException: ")}) {
        // One prefix at most is removed: "Exception: Exception: x" becomes "Exception: x".
        if (text.startsWith(prefix)) return text.mid(prefix.size());
    }
    return text;
}

QString lower(const json &error)
{
    return of(error).toLower();
}

std::optional<json> decode(const QString &text)
{
    const std::string utf8 = text.toStdString();
    json decoded = JsonInput::parse<json>(utf8, false);
    // Text that cannot be parsed shows up as a discarded value, which is different from a valid
    // JSON null.
    if (decoded.is_discarded()) {
        return std::nullopt;
    }
    return decoded;
}

const json &member(const json &map, const char *key)
{
    // Being static, this null outlives the call, so a reference to it stays valid. A found member
    // instead lives inside the map and only as long as it does.
    static const json null;
    if (!map.is_object()) {
        return null;
    }
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

QString memberText(const json &map, const char *key)
{
    return of(member(map, key));
}

QString ofException(const std::exception &error)
{
    return withoutExceptionPrefix(of(error));
}

bool containsAny(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *p : phrases) {
        // The comparison is case-sensitive, so callers with lower-case phrases must lower the text
        // first.
        if (text.contains(QString::fromUtf8(p))) {
            return true;
        }
    }
    return false;
}

} // namespace ErrorText
