#pragma once

#include "models/ChatMessage.h"

// One message of the open chat as the message list shows it.
struct MessageListRow {
    ChatMessage message;
    bool failed = false; // listed in the chat's failed messages

    bool operator==(const MessageListRow &) const = default;
};
