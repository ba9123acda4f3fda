/*
 * Copies a group chat participant with selected changes and converts it to and from JSON. Absent
 * optional values are left out of the JSON, and fromJson() takes a missing key as absent, so the
 * two methods must keep the same key names.
 */
#include "GroupChatParticipant.h"

#include "models/OptionalUpdate.h"
#include "models/SystemPrompt.h"
#include "utils/JsonSupport.h"

#include <limits>

// Starts from a full copy, so a field not named in the changes keeps its value. The id and the
// order are not touched here.
GroupChatParticipant GroupChatParticipant::copyWith(const Changes &c) const
{
    GroupChatParticipant copy = *this;
    if (c.modelId) copy.modelId = *c.modelId;
    if (c.displayName) copy.displayName = *c.displayName;
    updateOptional(copy.systemPrompt, c.systemPrompt);
    updateOptional(copy.personaId, c.personaId);
    updateOptional(copy.avatarPath, c.avatarPath);
    // An empty change alone cannot say whether to keep or remove the value, so a separate clear
    // flag goes along.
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
    // An ordered object keeps the keys in the order in which they are written here.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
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
    const std::optional<qint64> order = Json::optInt64(json, "order");
    // The order is read as 64 bits and checked before the cast below, so 2147483648 raises a
    // format error instead of wrapping to -2147483648. A missing order becomes 0.
    if (order && (*order < std::numeric_limits<int>::min() || *order > std::numeric_limits<int>::max()))
        throw JsonFormatError("order", "number out of range");
    // Designated initializers must follow the order in which the fields are declared, so a new
    // field has to go in at the matching place.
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
