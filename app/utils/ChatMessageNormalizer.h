#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Brings an outgoing message list into the shape strict chat templates accept:
// one leading system message, and (for the on-device engine) strictly
// alternating user and assistant turns.
class ChatMessageNormalizer
{
public:
    // One turn for the on-device engine.
    struct Turn {
        QString content;
        QString role;
        bool operator==(const Turn &) const = default;
    };

    ChatMessageNormalizer() = delete;

    // `messages` is a JSON array of message objects; returns a new array.
    static nlohmann::ordered_json coalesceSystemMessages(const nlohmann::ordered_json &messages);
    static nlohmann::ordered_json injectMemoryContext(const nlohmann::ordered_json &messages,
                                                      const std::optional<QString> &memory);
    static QList<Turn> strictTurnOrder(const QList<Turn> &turns);
    // A server's refusal of a layout with a system message after other turns.
    static bool isSystemMessageOrderError(const QString &error);
};
