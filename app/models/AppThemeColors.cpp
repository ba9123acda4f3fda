/*
 * Converts a colour set to and from JSON by walking one table that ties each key to a member
 * pointer. Since toJson and fromJson share that table, a new optional colour needs only a member
 * and a row to be both written and read. The seed colour and the background gradient stand outside
 * the table and have their own steps. Only the seed colour is required.
 */
#include "models/AppThemeColors.h"

#include "utils/JsonFormatError.h"
#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

// Row order is the order of the keys toJson writes. The flag in the third column is not consulted
// by toJson or fromJson, which treat both kinds of row as optional.
const QList<AppThemeColors::Role> &AppThemeColors::roles()
{
    using C = AppThemeColors;
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference.
    static const QList<Role> table{
        {"primary", &C::primary, true},
        {"onPrimary", &C::onPrimary, true},
        {"primaryContainer", &C::primaryContainer, true},
        {"onPrimaryContainer", &C::onPrimaryContainer, true},
        {"secondary", &C::secondary, true},
        {"onSecondary", &C::onSecondary, true},
        {"secondaryContainer", &C::secondaryContainer, true},
        {"onSecondaryContainer", &C::onSecondaryContainer, true},
        {"tertiary", &C::tertiary, true},
        {"surface", &C::surface, true},
        {"onSurface", &C::onSurface, true},
        {"surfaceContainerHighest", &C::surfaceContainerHighest, true},
        {"surfaceContainerHigh", &C::surfaceContainerHigh, true},
        {"surfaceContainer", &C::surfaceContainer, true},
        {"surfaceContainerLow", &C::surfaceContainerLow, true},
        {"surfaceContainerLowest", &C::surfaceContainerLowest, true},
        {"outline", &C::outline, true},
        {"outlineVariant", &C::outlineVariant, true},
        {"error", &C::error, true},
        {"userBubbleColor", &C::userBubbleColor, false},
        {"userBubbleTextColor", &C::userBubbleTextColor, false},
        {"assistantBubbleColor", &C::assistantBubbleColor, false},
        {"assistantBubbleTextColor", &C::assistantBubbleTextColor, false},
        {"conversationListBackground", &C::conversationListBackground, false},
        {"conversationListItemColor", &C::conversationListItemColor, false},
        {"conversationListSelectedColor", &C::conversationListSelectedColor, false},
        {"scaffoldBackground", &C::scaffoldBackground, false},
        {"appBarBackground", &C::appBarBackground, false},
        {"appBarForeground", &C::appBarForeground, false},
        {"navBarBackground", &C::navBarBackground, false},
        {"navBarSelectedColor", &C::navBarSelectedColor, false},
        {"navBarUnselectedColor", &C::navBarUnselectedColor, false},
        {"dialogBackground", &C::dialogBackground, false},
        {"settingsListTileColor", &C::settingsListTileColor, false},
    };
    return table;
}

namespace
{

AppThemeColors::Color readColor(const ordered_json &v, const QString &path)
{
    // A number written with a fraction is refused, even 255.0.
    if (!v.is_number_integer() && !v.is_number_unsigned()) {
        Json::fail(path, QStringLiteral("expected an integer colour"));
    }
    const std::optional<qint64> n = Json::integerOf<qint64>(v);
    // The value is read as 64 bits because a colour may use all 32: 4278190080 (0xFF000000) is
    // valid but exceeds a signed 32-bit integer. Both -1 and 4294967296 are refused before the
    // cast.
    if (!n || *n < 0 || *n > 0xFFFFFFFFLL) Json::fail(path, QStringLiteral("colour out of range"));
    return static_cast<AppThemeColors::Color>(*n);
}

} // namespace

ordered_json AppThemeColors::toJson() const
{
    ordered_json j = ordered_json::object();
    j["seedColor"] = seedColor;
    for (const Role &r : roles()) {
        // The condition tests whether a colour is set, not its value, so colour 0 is still
        // written.
        if (const OptColor &c = this->*(r.member)) j[r.name] = *c;
    }
    // An empty gradient is written as [] and reads back as an empty list, distinct from an unset
    // one.
    if (backgroundGradient) {
        ordered_json list = ordered_json::array();
        for (Color c : *backgroundGradient)
            list.push_back(c);
        j["backgroundGradient"] = list;
    }
    return j;
}

AppThemeColors AppThemeColors::fromJson(const ordered_json &json, const QString &path)
{
    if (!json.is_object()) Json::fail(path, QStringLiteral("expected an object"));
    AppThemeColors c;
    const auto seed = json.find("seedColor");
    // Only an absent key is reported as missing; a null seedColor goes on to readColor and fails
    // as not an integer.
    if (seed == json.end()) Json::fail(path + QStringLiteral(".seedColor"), QStringLiteral("missing"));
    c.seedColor = readColor(*seed, path + QStringLiteral(".seedColor"));
    for (const Role &r : roles()) {
        const auto it = json.find(r.name);
        // A null role counts as unset. Keys that are not in the table are never looked at, so
        // extra ones do no harm.
        if (it != json.end() && !it->is_null()) {
            c.*(r.member) = readColor(*it, path + QLatin1Char('.') + QLatin1String(r.name));
        }
    }
    const auto grad = json.find("backgroundGradient");
    if (grad != json.end() && !grad->is_null()) {
        const QString gpath = path + QStringLiteral(".backgroundGradient");
        if (!grad->is_array()) Json::fail(gpath, QStringLiteral("expected a list"));
        QList<Color> colors;
        // One bad element fails the whole set, and the error carries the path of the list, not the
        // element's index.
        for (const auto &v : *grad)
            colors.append(readColor(v, gpath));
        c.backgroundGradient = colors;
    }
    return c;
}
