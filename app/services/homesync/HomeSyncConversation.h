#pragma once

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"

#include <QList>

// A conversation as home sync carries it, with its messages (empty when only the
// conversation matters, as for the folder merge).
struct HomeSyncConversation {
    ChatConversation conversation{};
    QList<ChatMessage> messages{};
};
