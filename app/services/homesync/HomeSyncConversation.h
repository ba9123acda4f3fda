#pragma once

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/homesync/HomeSyncTombstone.h"

#include <QList>

#include <nlohmann/json_fwd.hpp>

// A conversation as home sync carries it, with all its messages, oldest first
// (empty when only the conversation matters, as for the folder merge), and the
// deletions of its messages that the sender knows of.
struct HomeSyncConversation {
    ChatConversation conversation{};
    QList<ChatMessage> messages{};
    QList<HomeSyncTombstone> deletedMessages{};

    // "deletedMessages" only when there are any.
    nlohmann::ordered_json toJson() const;
    // "conversation" must be a readable conversation; "messages" of another kind
    // reads as none, elements that are not objects are dropped, and a message
    // that does not read fails the whole. A deletion that does not read is
    // dropped. Throws JsonFormatError.
    static HomeSyncConversation fromJson(const nlohmann::ordered_json &json);
};
