/*
 * Converts a theme to and from its JSON document. Reading insists on id, name and both colour
 * sets, while an absent optional key leaves a default or an unset value. Failures go through
 * Json::fail with the path of the offending key. The colour sets are left to AppThemeColors, which
 * gets its own path so that nested errors can be located.
 */
#include "models/AppTheme.h"

#include "utils/JsonFormatError.h"
#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace
{

// Json::fail must not return, since the iterator may be end() when the check fails. Empty text is
// accepted.
QString requiredText(const ordered_json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) Json::fail(QLatin1String(key), QStringLiteral("expected text"));
    return QString::fromStdString(it->get<std::string>());
}

// The default is a fixed false, matching the initialisers of the three flags read with it. A flag
// that defaults to true would need another reader, or an absent key would turn it off.
bool optionalBool(const ordered_json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return false;
    if (!it->is_boolean()) Json::fail(QLatin1String(key), QStringLiteral("expected a boolean"));
    return it->get<bool>();
}

// Returns a reference into j, valid only as long as j is.
const ordered_json &requiredObject(const ordered_json &j, const char *key)
{
    const auto it = j.find(key);
    if (it == j.end() || !it->is_object()) Json::fail(QLatin1String(key), QStringLiteral("expected an object"));
    return *it;
}

} // namespace

QString AppTheme::bubbleStyleName(BubbleStyle style)
{
    switch (style) {
    case BubbleStyle::tail:
        return QStringLiteral("tail");
    case BubbleStyle::flat:
        return QStringLiteral("flat");
    case BubbleStyle::pill:
        return QStringLiteral("pill");
    // Rounded leaves the switch to share the final return, which also covers a value outside the
    // enum.
    case BubbleStyle::rounded:
        break;
    }
    return QStringLiteral("rounded");
}

// Inverts bubbleStyleName by trying each style. A new style must be added to this list too, or its
// name would read back as rounded. Matching is exact, so "Pill" also gives rounded.
BubbleStyle AppTheme::bubbleStyleFromName(const QString &name)
{
    for (BubbleStyle s : {BubbleStyle::rounded, BubbleStyle::tail, BubbleStyle::flat, BubbleStyle::pill}) {
        if (bubbleStyleName(s) == name) return s;
    }
    return BubbleStyle::rounded;
}

ordered_json AppTheme::toJson() const
{
    ordered_json j = ordered_json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["description"] = description.toStdString();
    j["author"] = author.toStdString();
    j["version"] = version.toStdString();
    j["lightColors"] = lightColors.toJson();
    j["darkColors"] = darkColors.toJson();
    j["isBuiltIn"] = isBuiltIn;
    // An unset optional gets no key at all, rather than a null.
    if (previewImageUrl) j["previewImageUrl"] = previewImageUrl->toStdString();
    if (createdAt) j["createdAt"] = createdAt->toIso8601().toStdString();
    j["downloadCount"] = downloadCount;
    j["bubbleStyle"] = bubbleStyleName(bubbleStyle).toStdString();
    if (fontFamily) j["fontFamily"] = fontFamily->toStdString();
    if (iconPackUrl) j["iconPackUrl"] = iconPackUrl->toStdString();
    // An empty map is treated like an unset one, so it reads back as none.
    if (customIcons && !customIcons->isEmpty()) {
        ordered_json icons = ordered_json::object();
        // QMap iterates in key order, so the icons are written in the same order however they were
        // inserted.
        for (auto it = customIcons->begin(); it != customIcons->end(); ++it) {
            icons[it.key().toStdString()] = it.value().toStdString();
        }
        j["customIcons"] = icons;
    }
    j["showProfileImages"] = showProfileImages;
    j["profileImageRadius"] = profileImageRadius;
    j["isDarkTheme"] = isDarkTheme;
    return j;
}

AppTheme AppTheme::fromJson(const ordered_json &j)
{
    if (!j.is_object()) Json::fail(QStringLiteral("theme"), QStringLiteral("expected an object"));
    AppTheme t;
    t.id = requiredText(j, "id");
    t.name = requiredText(j, "name");
    t.description = Json::optString(j, "description").value_or(QString());
    t.author = Json::optString(j, "author").value_or(QStringLiteral("Unknown"));
    t.version = Json::optString(j, "version").value_or(QStringLiteral("1.0.0"));
    // The path argument makes an error inside read as, say, lightColors.seedColor.
    t.lightColors = AppThemeColors::fromJson(requiredObject(j, "lightColors"), QStringLiteral("lightColors"));
    t.darkColors = AppThemeColors::fromJson(requiredObject(j, "darkColors"), QStringLiteral("darkColors"));
    t.isBuiltIn = optionalBool(j, "isBuiltIn");
    t.previewImageUrl = Json::optString(j, "previewImageUrl");
    if (auto created = Json::optString(j, "createdAt")) t.createdAt = Timestamp::fromIso8601(*created);
    if (const auto it = j.find("downloadCount"); it != j.end() && !it->is_null()) {
        if (!it->is_number_integer())
            Json::fail(QStringLiteral("downloadCount"), QStringLiteral("expected an integer"));
        // The type check alone would let 3000000000 through, which an int cannot hold; an empty
        // result is refused as out of range.
        const std::optional<int> count = Json::integerOf<int>(*it);
        if (!count) Json::fail(QStringLiteral("downloadCount"), QStringLiteral("integer out of range"));
        t.downloadCount = *count;
    }
    // An unknown style name is no error: the theme loads with rounded bubbles.
    if (auto style = Json::optString(j, "bubbleStyle")) t.bubbleStyle = bubbleStyleFromName(*style);
    t.fontFamily = Json::optString(j, "fontFamily");
    t.iconPackUrl = Json::optString(j, "iconPackUrl");
    if (const auto it = j.find("customIcons"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) Json::fail(QStringLiteral("customIcons"), QStringLiteral("expected an object"));
        QMap<QString, QString> icons;
        for (auto e = it->begin(); e != it->end(); ++e) {
            // One icon that is not text, null included, refuses the whole theme, and the error
            // names it, as in customIcons.home.
            if (!e->is_string())
                Json::fail(QStringLiteral("customIcons.") + QString::fromStdString(e.key()),
                           QStringLiteral("expected text"));
            icons.insert(QString::fromStdString(e.key()), QString::fromStdString(e->get<std::string>()));
        }
        t.customIcons = icons;
    }
    t.showProfileImages = optionalBool(j, "showProfileImages");
    // Absent or null keeps the initial 22.0; a whole number such as 8 is accepted as 8.0.
    if (const auto it = j.find("profileImageRadius"); it != j.end() && !it->is_null()) {
        if (!it->is_number()) Json::fail(QStringLiteral("profileImageRadius"), QStringLiteral("expected a number"));
        t.profileImageRadius = it->get<double>();
    }
    t.isDarkTheme = optionalBool(j, "isDarkTheme");
    return t;
}
