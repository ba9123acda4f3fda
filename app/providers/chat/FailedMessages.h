#pragma once

#include "providers/chat/FailedRetryPlan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

struct ChatMessage;

// The user messages of a chat whose turn ended with an error and no reply, kept
// in the chat's settings under "failedMessageIds", and the rules on message order
// that decide when such a message counts as delivered.
class FailedMessages
{
public:
    FailedMessages() = delete;

    // The failed ids in the order they were added; only non-empty strings of a
    // list count, duplicates collapse.
    static QStringList read(const nlohmann::ordered_json &settings);
    // Copies of the map with the id added / the ids removed (the key goes when
    // the list becomes empty). An unchanged result compares equal to the input.
    static nlohmann::ordered_json withAdded(const nlohmann::ordered_json &settings, const QString &messageId);
    static nlohmann::ordered_json withRemoved(const nlohmann::ordered_json &settings, const QStringList &ids);

    static QStringList deliveredWith(const QList<ChatMessage> &messages, const QStringList &failed,
                                     const QString &messageId);
    static QStringList undeliveredBefore(const QList<ChatMessage> &messages, const QString &messageId);
    static bool isReply(const ChatMessage &message);
    static bool _isToolNoise(const ChatMessage &message);
    static bool isToolRecord(const QString &content);
    static bool hasReplyAfter(const QList<ChatMessage> &messages, const QString &messageId);
    static FailedRetryPlan retryPlan(const QList<ChatMessage> &messages, const QString &messageId);
    static bool isTempId(const QString &id) { return id.startsWith(QLatin1String("temp_")); }
};
