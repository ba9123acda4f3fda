#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <QList>

#include <optional>

// One member of a group chat: a persona or a bare model on its own back-end.
// Stored as one object of the chat settings' "participants" list; this type
// owns that JSON form for every reader and writer.
struct GroupChatParticipant {
    QString id{}; // unique in the chat, never changed; ChatMessage::participantId
    QString modelId{};
    QString displayName{};
    std::optional<QString> systemPrompt{};
    std::optional<QString> personaId{};
    std::optional<QString> avatarPath{};
    std::optional<qint64> color{}; // ARGB
    int order = 0;
    bool enableToolUse = false;
    std::optional<QString> lastResponseId{};
    std::optional<QString> providerKind{}; // kept as read, even when unknown
    std::optional<QString> cloudProviderId{};
    std::optional<int> kokoroSpeakerId{};
    std::optional<double> kokoroSpeed{};
    std::optional<QString> elevenLabsVoiceId{};
    std::optional<QString> grokVoiceId{};

    struct Changes {
        std::optional<QString> modelId{};
        std::optional<QString> displayName{};
        std::optional<QString> systemPrompt{};
        std::optional<QString> personaId{};
        std::optional<QString> avatarPath{};
        std::optional<qint64> color{};
        std::optional<bool> enableToolUse{};
        std::optional<QString> lastResponseId{};
        std::optional<QString> providerKind{};
        std::optional<QString> cloudProviderId{};
        std::optional<int> kokoroSpeakerId{};
        std::optional<double> kokoroSpeed{};
        std::optional<QString> elevenLabsVoiceId{};
        std::optional<QString> grokVoiceId{};
        // A clear flag wins over a value given for the same field.
        bool clearColor = false;
        bool clearLastResponseId = false;
        bool clearCloudProviderId = false;
        bool clearKokoroSpeaker = false;
        bool clearKokoroSpeed = false;
        bool clearElevenLabsVoice = false;
        bool clearGrokVoice = false;
    };
    // id and order never change through it.
    GroupChatParticipant copyWith(const Changes &changes) const;

    // Keys in a fixed order; unset optional fields are left out.
    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError when "id", "modelId" or "displayName" is
    // missing or not text, or another key (colour excepted) has the wrong
    // type. Unknown keys are ignored; null counts as absent.
    static GroupChatParticipant fromJson(const nlohmann::ordered_json &json);

    // The chat settings' "participants" value: none or null is an empty list;
    // anything but a list of readable objects with distinct ids throws
    // JsonFormatError naming the entry. Sorted by ascending order; equal
    // orders keep their stored order.
    static QList<GroupChatParticipant> listFromJson(const nlohmann::ordered_json &value);
    // The entries that read (screens that only show names), in stored order.
    static QList<GroupChatParticipant> readableFromJson(const nlohmann::ordered_json &value);
    // The list in the given order.
    static nlohmann::ordered_json listToJson(const QList<GroupChatParticipant> &participants);

    bool operator==(const GroupChatParticipant &) const = default;
};
