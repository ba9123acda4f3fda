#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

class ChatProvider;

// The conversation a chat dialog edits, captured when it opens: its id and its
// settings map as they were then (the dialog saves its changes against them).
struct ChatDialogTarget {
    QString id{};
    std::shared_ptr<const nlohmann::ordered_json> settings{};

    // The given conversation, or the open one when none is given; none when it does not exist.
    static std::optional<ChatDialogTarget> of(const ChatProvider &chat, const QString &conversationId);
};
