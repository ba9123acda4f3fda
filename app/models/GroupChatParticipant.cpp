/*
 * Copies group chat participants with selected changes and moves them to and from JSON, singly or
 * as lists. The two list readers share fromJson but treat failure in opposite ways: listFromJson
 * throws on the first bad or repeated entry and sorts the result, while readableFromJson skips
 * what it cannot read and keeps the array's order. Writing leaves out optional values that are not
 * set, and reading accepts their absence.
 */
#include "GroupChatParticipant.h"

#include "models/OptionalUpdate.h"
#include "models/SystemPrompt.h"
#include "utils/JsonSupport.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <string>

// The id and order cannot be changed here and are carried over. Some optional fields come with a
// clear flag, because an unset change alone cannot tell "leave as is" from "erase".
GroupChatParticipant GroupChatParticipant::copyWith(const Changes &c) const
{
    GroupChatParticipant copy = *this;
    if (c.modelId) copy.modelId = *c.modelId;
    if (c.displayName) copy.displayName = *c.displayName;
    updateOptional(copy.systemPrompt, c.systemPrompt);
    updateOptional(copy.personaId, c.personaId);
    updateOptional(copy.avatarPath, c.avatarPath);
    updateOptional(copy.color, c.color, c.clearColor);
    if (c.enableToolUse) copy.enableToolUse = *c.enableToolUse;
    updateOptional(copy.lastResponseId, c.lastResponseId, c.clearLastResponseId);
    updateOptional(copy.providerKind, c.providerKind);
    updateOptional(copy.cloudProviderId, c.cloudProviderId, c.clearCloudProviderId);
    updateOptional(copy.kokoroSpeakerId, c.kokoroSpeakerId, c.clearKokoroSpeaker);
    updateOptional(copy.kokoroSpeed, c.kokoroSpeed, c.clearKokoroSpeed);
    updateOptional(copy.elevenLabsVoiceId, c.elevenLabsVoiceId, c.clearElevenLabsVoice);
    updateOptional(copy.grokVoiceId, c.grokVoiceId, c.clearGrokVoice);
    return copy;
}

nlohmann::ordered_json GroupChatParticipant::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Tests whether a value is set, not what it holds: a speaker id of 0 or an empty string is
    // still written.
    const auto ifPresent = [&json](const char *key, const auto &value) {
        if (value) json[key] = Json::fromOptional(value);
    };
    json["id"] = Json::fromQString(id);
    json["modelId"] = Json::fromQString(modelId);
    json["displayName"] = Json::fromQString(displayName);
    ifPresent("systemPrompt", systemPrompt);
    ifPresent("personaId", personaId);
    ifPresent("avatarPath", avatarPath);
    ifPresent("color", color);
    json["order"] = order;
    json["enableToolUse"] = enableToolUse;
    ifPresent("lastResponseId", lastResponseId);
    ifPresent("providerKind", providerKind);
    ifPresent("cloudProviderId", cloudProviderId);
    ifPresent("kokoroSpeakerId", kokoroSpeakerId);
    ifPresent("kokoroSpeed", kokoroSpeed);
    ifPresent("elevenLabsVoiceId", elevenLabsVoiceId);
    ifPresent("grokVoiceId", grokVoiceId);
    return json;
}

GroupChatParticipant GroupChatParticipant::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "Group chat participant");
    const Json::Value *color = Json::find(json, "color");
    // Read as 64 bits and checked before the cast to int, so 2147483648 is refused instead of
    // wrapping to a negative order. A missing order becomes 0.
    const std::optional<qint64> order = Json::optInt64(json, "order");
    if (order && (*order < std::numeric_limits<int>::min() || *order > std::numeric_limits<int>::max()))
        throw JsonFormatError("order", "number out of range");
    return GroupChatParticipant{
        .id = Json::string(json, "id"),
        .modelId = Json::string(json, "modelId"),
        .displayName = Json::string(json, "displayName"),
        .systemPrompt = Json::optString(json, "systemPrompt"),
        .personaId = Json::optString(json, "personaId"),
        .avatarPath = Json::optString(json, "avatarPath"),
        .color = color ? SystemPrompt::_parseArgb(*color) : std::nullopt,
        .order = int(order.value_or(0)),
        .enableToolUse = Json::optBool(json, "enableToolUse").value_or(false),
        .lastResponseId = Json::optString(json, "lastResponseId"),
        .providerKind = Json::optString(json, "providerKind"),
        .cloudProviderId = Json::optString(json, "cloudProviderId"),
        .kokoroSpeakerId = Json::optInt(json, "kokoroSpeakerId"),
        .kokoroSpeed = Json::optDouble(json, "kokoroSpeed"),
        .elevenLabsVoiceId = Json::optString(json, "elevenLabsVoiceId"),
        .grokVoiceId = Json::optString(json, "grokVoiceId"),
    };
}

// Null means no participants; any other value that is not an array throws. A single bad entry
// fails the whole list.
QList<GroupChatParticipant> GroupChatParticipant::listFromJson(const nlohmann::ordered_json &value)
{
    QList<GroupChatParticipant> list;
    if (value.is_null()) return list;
    if (!value.is_array()) throw JsonFormatError("participants", "not a list");
    QSet<QString> ids;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Names the entry in error messages, counting from zero: a fault in the third one is
        // reported within "participants[2]".
        const std::string index = "participants[" + std::to_string(i) + "]";
        GroupChatParticipant p;
        try {
            p = fromJson(value[i]);
        } catch (const JsonFormatError &e) {
            throw e.within(index);
        }
        if (ids.contains(p.id)) throw JsonFormatError(index + ".id", "duplicate participant id");
        // The id must be stored before the append below, which moves the participant away.
        ids.insert(p.id);
        list.append(std::move(p));
    }
    // A stable sort keeps the array's order for equal values, including entries whose missing
    // order became 0. Orders 1, 0, 0 come out as the second, third and first entry.
    std::stable_sort(list.begin(), list.end(),
                     [](const GroupChatParticipant &a, const GroupChatParticipant &b) { return a.order < b.order; });
    return list;
}

// Never throws for bad content: null or anything else that is not an array gives an empty list.
// Unlike listFromJson, it neither sorts nor drops repeated ids, so callers must not rely on
// either.
QList<GroupChatParticipant> GroupChatParticipant::readableFromJson(const nlohmann::ordered_json &value)
{
    QList<GroupChatParticipant> list;
    if (!value.is_array()) return list;
    for (const nlohmann::ordered_json &entry : value) {
        // The try sits inside the loop so that one bad entry costs only itself. It catches
        // std::exception, which is wider than the JsonFormatError handled in listFromJson.
        try {
            list.append(fromJson(entry));
        } catch (const std::exception &) {
            // An unreadable entry is left out; the chat's own screen reports it.
        }
    }
    return list;
}

// Entries are written in list order without renumbering. Since listFromJson sorts by the order
// field, moving a participant within the list lasts only if its order is changed too.
nlohmann::ordered_json GroupChatParticipant::listToJson(const QList<GroupChatParticipant> &participants)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const GroupChatParticipant &p : participants)
        list.push_back(p.toJson());
    return list;
}
