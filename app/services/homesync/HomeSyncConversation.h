#pragma once

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"

#include <QList>

#include <nlohmann/json_fwd.hpp>

// A conversation as home sync carries it, with all its messages, oldest first
// (empty when only the conversation matters, as for the folder merge).
struct HomeSyncConversation {
    ChatConversation conversation{};
    QList<ChatMessage> messages{};

    nlohmann::ordered_json toJson() const;
    // "conversation" must be a readable conversation; "messages" of another kind
    // reads as none, elements that are not objects are dropped, and a message
    // that does not read fails the whole. Throws JsonFormatError.
    static HomeSyncConversation fromJson(const nlohmann::ordered_json &json);
};
