#pragma once

#include "utils/Timestamp.h"

#include <QString>

#include <optional>

// What the conversation list shows of one conversation.
struct ConversationListRow {
    QString id;
    QString title;
    Timestamp updatedAt;
    std::optional<QString> folderId;
    bool isGroupChat = false;
    bool unread = false;
    std::optional<QString> preview;

    bool operator==(const ConversationListRow &) const = default;
};
