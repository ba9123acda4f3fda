/*
 * Writes a persona as the JSON object that travels and reads it back, so both functions must agree
 * on the same four keys.
 */
#include "services/homesync/HomeSyncPersona.h"

#include "utils/JsonSupport.h"

nlohmann::ordered_json HomeSyncPersona::toJson() const
{
    Json::Value json = {{"prompt", prompt.toJson()}};
    // An avatar field that is not set leaves its key out rather than writing null.
    if (avatarBase64) json["avatarBase64"] = avatarBase64->toStdString();
    if (avatarExt) json["avatarExt"] = avatarExt->toStdString();
    Json::Value list = Json::Value::array();
    for (const JsonObject &memory : memories)
        list.push_back(memory.json());
    json["memories"] = std::move(list);
    return json;
}

HomeSyncPersona HomeSyncPersona::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "persona");
    HomeSyncPersona persona;
    const Json::Value *record = Json::find(json, "prompt");
    if (!record || !record->is_object()) Json::fail("prompt", "must be an object");
    persona.prompt = Json::nested("prompt", [&] { return SystemPrompt::fromJson(*record); });
    persona.avatarBase64 = Json::optString(json, "avatarBase64");
    persona.avatarExt = Json::optString(json, "avatarExt");
    // A missing or non-array "memories" gives a persona with no memories, and elements that are
    // not objects are skipped, whereas a bad "prompt" fails the whole persona.
    if (const Json::Value *list = Json::find(json, "memories"); list && list->is_array()) {
        for (const Json::Value &element : *list) {
            if (element.is_object()) persona.memories.append(JsonObject(element));
        }
    }
    return persona;
}
