/*
 * Copies a conversation with selected changes and converts it to and from JSON. toJson() and
 * fromJson() share nine key names, so a key renamed on one side must be renamed on the other or
 * stored conversations no longer read back. Copying works on a fresh value and leaves the original
 * untouched.
 */
#include "ChatConversation.h"

#include "utils/JsonSupport.h"

ChatConversation ChatConversation::copyWith(const Changes &changes) const
{
    ChatConversation copy = *this;
    if (changes.id) copy.id = *changes.id;
    if (changes.title) copy.title = *changes.title;
    if (changes.updatedAt) copy.updatedAt = *changes.updatedAt;
    if (changes.messageIds) copy.messageIds = *changes.messageIds;
    if (changes.settings) copy.settings = *changes.settings;
    // An absent value already means "keep", so emptying the folder needs a flag of its own, tested
    // before the value.
    if (changes.clearFolderId)
        copy.folderId.reset();
    else if (changes.folderId)
        copy.folderId = changes.folderId;
    if (changes.clearLastResponseId)
        copy.lastResponseId.reset();
    else if (changes.lastResponseId)
        copy.lastResponseId = changes.lastResponseId;
    return copy;
}

bool ChatConversation::isGroupChat() const
{
    const Json::Value *value = settings.find("isGroupChat");
    // The type is checked before get<bool>(), which throws on a value that is not a boolean; a
    // missing key gives a null pointer and so false.
    return value && value->is_boolean() && value->get<bool>();
}

nlohmann::ordered_json ChatConversation::toJson() const
{
    Json::Value json = Json::Value::object();
    json["id"] = Json::fromQString(id);
    json["title"] = Json::fromQString(title);
    json["createdAt"] = Json::fromDateTime(createdAt);
    json["updatedAt"] = Json::fromDateTime(updatedAt);
    json["messageIds"] = Json::fromStringList(messageIds);
    json["settings"] = settings.json();
    json["folderId"] = Json::fromOptional(folderId);
    json["lastResponseId"] = Json::fromOptional(lastResponseId);
    json["parentConversationId"] = Json::fromOptional(parentConversationId);
    return json;
}

namespace
{

JsonObject readSettings(const Json::Value &json)
{
    const Json::Value &value = Json::require(json, "settings");
    // Settings must be an object, even an empty one: an array or a text goes to failType before a
    // JsonObject is built from it.
    if (!value.is_object()) Json::failType("settings", "an object", value);
    return JsonObject(value);
}

} // namespace

ChatConversation ChatConversation::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "Conversation");
    // Designated initialisers must keep the order of the fields in the struct, and they are
    // evaluated in that order.
    return ChatConversation{
        .id = Json::string(json, "id"),
        .title = Json::string(json, "title"),
        .createdAt = Json::dateTime(json, "createdAt"),
        .updatedAt = Json::dateTime(json, "updatedAt"),
        .messageIds = Json::stringList(json, "messageIds"),
        .settings = readSettings(json),
        .folderId = Json::optString(json, "folderId"),
        .lastResponseId = Json::optString(json, "lastResponseId"),
        .parentConversationId = Json::optString(json, "parentConversationId"),
    };
}
