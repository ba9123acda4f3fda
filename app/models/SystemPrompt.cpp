#include "SystemPrompt.h"

#include "utils/JsonFormatError.h"

#include <nlohmann/json.hpp>

// FIXME: stand-in until the shared records land; replaced by their version on merge.
namespace {
using json = nlohmann::ordered_json;
QString req(const json &j, const char *key)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        throw JsonFormatError(QString::fromLatin1(key), QStringLiteral("expected a string"));
    return QString::fromStdString(it->get<std::string>());
}
std::optional<QString> opt(const json &j, const char *key)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw JsonFormatError(QString::fromLatin1(key), QStringLiteral("expected a string"));
    return QString::fromStdString(it->get<std::string>());
}
Timestamp time(const json &j, const char *key)
{
    auto t = Timestamp::fromIso(req(j, key));
    if (!t)
        throw JsonFormatError(QString::fromLatin1(key), QStringLiteral("expected a date-time"));
    return *t;
}
} // namespace

SystemPrompt SystemPrompt::fromJson(const json &j)
{
    if (!j.is_object())
        throw JsonFormatError(QString(), QStringLiteral("expected an object"));
    SystemPrompt p;
    p.id = req(j, "id");
    p.name = req(j, "name");
    p.content = req(j, "content");
    p.createdAt = time(j, "createdAt");
    p.updatedAt = time(j, "updatedAt");
    p.avatarPath = opt(j, "avatarPath");
    p.greeting = opt(j, "greeting");
    auto u = j.find("useCustomParams");
    p.useCustomParams = u != j.end() && u->is_boolean() && u->get<bool>();
    auto c = j.find("customParams");
    if (c != j.end() && c->is_object())
        p.customParams = ParamPreset::fromJson(*c);
    return p;
}

json SystemPrompt::toJson() const
{
    json j = json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["content"] = content.toStdString();
    j["createdAt"] = createdAt.toIso().toStdString();
    j["updatedAt"] = updatedAt.toIso().toStdString();
    if (avatarPath)
        j["avatarPath"] = avatarPath->toStdString();
    j["useCustomParams"] = useCustomParams;
    if (customParams)
        j["customParams"] = customParams->toJson();
    if (greeting)
        j["greeting"] = greeting->toStdString();
    return j;
}
