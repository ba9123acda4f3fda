/*
 * Copies messages with selected changes, picks the generated images to show and converts messages
 * to and from JSON. A message can hold other versions of itself, so toJson() and fromJson() call
 * themselves for each alternative and go as deep as the data is nested. Both sides list the same
 * twenty keys; a new field needs a line in each, and one in copyWith() as well if it may change.
 */
#include "ChatMessage.h"

#include "utils/JsonSupport.h"

namespace
{

// For plain fields, which have no empty state: a change is unwrapped and its value stored.
template <typename T> void keepOrReplace(T &field, const std::optional<T> &change)
{
    if (change) field = *change;
}

// For fields that are optional themselves. The overload above cannot take them, because T would
// have to be both the optional and its content. An absent change leaves the field alone, so no
// call can empty it.
template <typename T> void keepOrReplace(std::optional<T> &field, const std::optional<T> &change)
{
    if (change) field = change;
}

} // namespace

ChatMessage ChatMessage::copyWith(const Changes &changes) const
{
    // Starts from a full copy, so fields without a line below, such as role, model and usage,
    // carry over unchanged.
    ChatMessage copy = *this;
    keepOrReplace(copy.id, changes.id);
    keepOrReplace(copy.content, changes.content);
    keepOrReplace(copy.timestamp, changes.timestamp);
    keepOrReplace(copy.imageUrls, changes.imageUrls);
    keepOrReplace(copy.generatedImagePath, changes.generatedImagePath);
    keepOrReplace(copy.generatedImagePaths, changes.generatedImagePaths);
    keepOrReplace(copy.generatedImageInfo, changes.generatedImageInfo);
    keepOrReplace(copy.participantId, changes.participantId);
    // The alternatives and the index are replaced independently. A caller that adds or removes
    // versions should give both, or the index may no longer match the list.
    keepOrReplace(copy.alternatives, changes.alternatives);
    keepOrReplace(copy.alternativeIndex, changes.alternativeIndex);
    return copy;
}

QStringList ChatMessage::allGeneratedImagePaths() const
{
    // A list that is present but empty falls through to the single path: an empty list with
    // "a.png" gives "a.png". When the list has entries, the single path is ignored, not added.
    if (generatedImagePaths && !generatedImagePaths->isEmpty()) return *generatedImagePaths;
    if (generatedImagePath && !generatedImagePath->isEmpty()) return {*generatedImagePath};
    return {};
}

bool ChatMessage::hasGeneratedImages() const
{
    // Goes through the same choice as allGeneratedImagePaths(), so the two cannot disagree, and an
    // empty path text does not count as an image.
    return !allGeneratedImagePaths().isEmpty();
}

nlohmann::ordered_json ChatMessage::toJson() const
{
    // Generic, so that it serves the four different record types. The null is wrapped in
    // Json::Value because both branches of the conditional need a common type.
    const auto objectOrNull = [](const auto &record) { return record ? record->toJson() : Json::Value(nullptr); };
    Json::Value json = Json::Value::object();
    json["id"] = Json::fromQString(id);
    json["content"] = Json::fromQString(content);
    json["role"] = Json::fromQString(role);
    json["timestamp"] = Json::fromDateTime(timestamp);
    json["model"] = Json::fromOptional(model);
    json["stats"] = objectOrNull(stats);
    json["modelInfo"] = objectOrNull(modelInfo);
    json["runtimeInfo"] = objectOrNull(runtimeInfo);
    json["usage"] = objectOrNull(usage);
    json["imageUrls"] = Json::fromOptional(imageUrls);
    json["fileAttachments"] =
        Json::fromOptionalList(fileAttachments, [](const FileAttachment &a) { return a.toJson(); });
    json["responseId"] = Json::fromOptional(responseId);
    json["imagePrompt"] = Json::fromOptional(imagePrompt);
    json["generatedImagePath"] = Json::fromOptional(generatedImagePath);
    json["generatedImagePaths"] = Json::fromOptional(generatedImagePaths);
    json["generatedImageInfo"] = Json::fromOptional(generatedImageInfo);
    json["participantId"] = Json::fromOptional(participantId);
    json["expression"] = Json::fromOptional(expression);
    // Each alternative is written as a full message with all its keys, including its own
    // alternatives.
    json["alternatives"] = Json::fromOptionalList(alternatives, [](const ChatMessage &m) { return m.toJson(); });
    json["alternativeIndex"] = Json::fromOptional(alternativeIndex);
    return json;
}

ChatMessage ChatMessage::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "Message");
    // The initialisers must follow the field order of the struct. Alternatives are read by this
    // same method, so each must be a complete message with its own id, content, role and
    // timestamp.
    return ChatMessage{
        .id = Json::string(json, "id"),
        .content = Json::string(json, "content"),
        .role = Json::string(json, "role"),
        .timestamp = Json::dateTime(json, "timestamp"),
        .model = Json::optString(json, "model"),
        .stats = Json::optObject(json, "stats", &MessageStats::fromJson),
        .modelInfo = Json::optObject(json, "modelInfo", &ModelInfo::fromJson),
        .runtimeInfo = Json::optObject(json, "runtimeInfo", &RuntimeInfo::fromJson),
        .usage = Json::optObject(json, "usage", &TokenUsage::fromJson),
        .imageUrls = Json::optStringList(json, "imageUrls"),
        .fileAttachments = Json::optObjectList<FileAttachment>(json, "fileAttachments", &FileAttachment::fromJson),
        .responseId = Json::optString(json, "responseId"),
        .imagePrompt = Json::optString(json, "imagePrompt"),
        .generatedImagePath = Json::optString(json, "generatedImagePath"),
        .generatedImagePaths = Json::optStringList(json, "generatedImagePaths"),
        .generatedImageInfo = Json::optString(json, "generatedImageInfo"),
        .participantId = Json::optString(json, "participantId"),
        .expression = Json::optString(json, "expression"),
        .alternatives = Json::optObjectList<ChatMessage>(json, "alternatives", &ChatMessage::fromJson),
        .alternativeIndex = Json::optInt(json, "alternativeIndex"),
    };
}
