/*
 * Copies folders, converts them to and from JSON, and encodes and reads the one text field that
 * holds either a colour or a cover image. The "img:" prefix tells the two apart: usesImage() tests
 * it, and imagePath() and parsedColor() both ask usesImage() first, so at most one of them returns
 * a value.
 */
#include "models/ChatFolder.h"

#include "utils/JsonSupport.h"

namespace
{

// Part of the stored data: changing it would make saved image folders unreadable.
const QString kImagePrefix = QStringLiteral("img:");

} // namespace

ChatFolder ChatFolder::copyWith(const Changes &changes) const
{
    ChatFolder copy = *this;
    if (changes.id) copy.id = *changes.id;
    if (changes.name) copy.name = *changes.name;
    if (changes.color) copy.color = changes.color;
    if (changes.createdAt) copy.createdAt = *changes.createdAt;
    if (changes.updatedAt) copy.updatedAt = *changes.updatedAt;
    if (changes.conversationIds) copy.conversationIds = *changes.conversationIds;
    if (changes.sortOrder) copy.sortOrder = *changes.sortOrder;
    return copy;
}

QString ChatFolder::encodeColor(const QColor &color)
{
    const QRgb rgb = color.rgb();
    // Masks off alpha and pads with zeros, so 18, 171, 5 becomes "#12AB05"; without padding the
    // text could fall below the 7 characters parsedColor() needs.
    return u'#' + QStringLiteral("%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QString ChatFolder::encodeImage(const QString &path)
{
    return kImagePrefix + path;
}

bool ChatFolder::usesImage() const
{
    // A bare "img:" with no path does not count as an image.
    return color && color->startsWith(kImagePrefix) && color->size() > kImagePrefix.size();
}

std::optional<QString> ChatFolder::imagePath() const
{
    if (!usesImage()) return std::nullopt;
    return color->mid(kImagePrefix.size());
}

std::optional<QColor> ChatFolder::parsedColor() const
{
    if (!color || usesImage() || !color->startsWith(u'#') || color->size() < 7) return std::nullopt;
    bool ok = false;
    const qulonglong value = color->mid(1).toULongLong(&ok, 16);
    if (!ok) return std::nullopt;
    // Keeps the low 32 bits and forces full opacity, so "#8012AB05" reads as FF12AB05, the same as
    // "#12AB05".
    const QRgb argb = QRgb((value & 0xFFFFFFFFull) | 0xFF000000ull);
    return QColor::fromRgba(argb);
}

nlohmann::ordered_json ChatFolder::toJson() const
{
    Json::Value json = Json::Value::object();
    json["id"] = Json::fromQString(id);
    json["name"] = Json::fromQString(name);
    json["color"] = Json::fromOptional(color);
    json["createdAt"] = Json::fromDateTime(createdAt);
    json["updatedAt"] = Json::fromDateTime(updatedAt);
    json["conversationIds"] = Json::fromStringList(conversationIds);
    json["sortOrder"] = sortOrder;
    return json;
}

ChatFolder ChatFolder::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "Folder");
    // A folder without a sortOrder gets 0.
    return ChatFolder{
        .id = Json::string(json, "id"),
        .name = Json::string(json, "name"),
        .color = Json::optString(json, "color"),
        .createdAt = Json::dateTime(json, "createdAt"),
        .updatedAt = Json::dateTime(json, "updatedAt"),
        .conversationIds = Json::stringList(json, "conversationIds"),
        .sortOrder = int(Json::optInt64(json, "sortOrder").value_or(0)),
    };
}
