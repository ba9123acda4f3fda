#pragma once

#include "utils/JsonObject.h"
#include "utils/Timestamp.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A conversation. Its messages are found through the conversation id stored with
// each message; messageIds is only what the chat engine last recorded (a branch
// starts with an empty list although it has messages).
struct ChatConversation {
    QString id{};
    QString title{};
    Timestamp createdAt{};
    Timestamp updatedAt{};
    QStringList messageIds{};
    JsonObject settings{}; // per-chat options, owned by the chat engine
    std::optional<QString> folderId{};
    std::optional<QString> lastResponseId{}; // server-side id of the last reply
    std::optional<QString> parentConversationId{};

    // An absent value keeps the current one; a clear flag empties its field even
    // when a value is given. createdAt and parentConversationId are always kept.
    struct Changes {
        std::optional<QString> id{};
        std::optional<QString> title{};
        std::optional<Timestamp> updatedAt{};
        std::optional<QStringList> messageIds{};
        std::optional<JsonObject> settings{};
        std::optional<QString> folderId{};
        std::optional<QString> lastResponseId{};
        bool clearFolderId = false;
        bool clearLastResponseId = false;
    };
    ChatConversation copyWith(const Changes &changes) const;

    // True only for the boolean true under "isGroupChat" (the text "true" is not).
    bool isGroupChat() const;

    // All nine keys, absent values as null.
    nlohmann::ordered_json toJson() const;
    static ChatConversation fromJson(const nlohmann::ordered_json &json);

    bool operator==(const ChatConversation &) const = default;
};
