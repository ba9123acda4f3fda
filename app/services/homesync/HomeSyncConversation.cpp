/*
 * Turns a conversation with its messages and message deletions into JSON and back. Reading is
 * strict about the conversation and about message objects, whose errors pass to the caller, but
 * lenient about deletions, which are caught one at a time. An absent list reads as empty, which
 * matches toJson leaving out an empty deletion list.
 */
#include "services/homesync/HomeSyncConversation.h"

#include "utils/JsonFormatError.h"
#include "utils/JsonSupport.h"

nlohmann::ordered_json HomeSyncConversation::toJson() const
{
    Json::Value list = Json::Value::array();
    for (const ChatMessage &message : messages)
        list.push_back(message.toJson());
    Json::Value out = {{"conversation", conversation.toJson()}, {"messages", std::move(list)}};
    if (!deletedMessages.isEmpty()) {
        Json::Value deleted = Json::Value::array();
        for (const HomeSyncTombstone &tombstone : deletedMessages)
            deleted.push_back(tombstone.toJson());
        out["deletedMessages"] = std::move(deleted);
    }
    return out;
}

HomeSyncConversation HomeSyncConversation::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "conversation entry");
    HomeSyncConversation entry;
    const Json::Value *record = Json::find(json, "conversation");
    if (!record || !record->is_object()) Json::fail("conversation", "must be an object");
    entry.conversation = Json::nested("conversation", [&] { return ChatConversation::fromJson(*record); });
    if (const Json::Value *list = Json::find(json, "messages"); list && list->is_array()) {
        entry.messages.reserve(qsizetype(list->size()));
        // Walks by index so the label given for an error is the place in the received array: with
        // a number at 0 and an unreadable message at 1 it is "[1]", though nothing has been
        // appended yet.
        for (std::size_t i = 0; i < list->size(); ++i) {
            const Json::Value &element = (*list)[i];
            if (!element.is_object()) continue;
            entry.messages.append(Json::nested("messages", [&] {
                return Json::nested("[" + std::to_string(i) + "]", [&] { return ChatMessage::fromJson(element); });
            }));
        }
    }
    if (const Json::Value *deleted = Json::find(json, "deletedMessages"); deleted && deleted->is_array()) {
        for (const Json::Value &element : *deleted) {
            // The try sits inside the loop so that the deletions after a bad one are still read.
            try {
                if (element.is_object()) entry.deletedMessages.append(HomeSyncTombstone::fromJson(element));
            } catch (const JsonFormatError &) {
                // One unreadable deletion costs only itself.
            }
        }
    }
    return entry;
}
