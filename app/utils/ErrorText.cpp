#include "utils/ErrorText.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace ErrorText
{

QString of(const json &error)
{
    if (error.is_null()) {
        return {};
    }
    if (error.is_string()) {
        return QString::fromStdString(error.get<std::string>());
    }
    return QString::fromStdString(error.dump(-1, ' ', false, json::error_handler_t::replace));
}

QString lower(const json &error)
{
    return of(error).toLower();
}

std::optional<json> decode(const QString &text)
{
    const std::string utf8 = text.toStdString();
    json decoded = json::parse(utf8, nullptr, false);
    if (decoded.is_discarded()) {
        return std::nullopt;
    }
    return decoded;
}

const json &member(const json &map, const char *key)
{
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
    QString text = QString::fromUtf8(error.what());
    if (text.startsWith(QLatin1String("Exception: "))) text = text.mid(11);
    return text;
}

bool containsAny(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *p : phrases) {
        if (text.contains(QString::fromUtf8(p))) {
            return true;
        }
    }
    return false;
}

} // namespace ErrorText
