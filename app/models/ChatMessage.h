#pragma once

#include "models/FileAttachment.h"
#include "models/MessageStats.h"
#include "models/ModelInfo.h"
#include "models/RuntimeInfo.h"
#include "models/TokenUsage.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One message of a conversation. An immutable value: changes build a copy.
//
// Versions of a reply: the shown version is the message itself; `alternatives`
// holds every other version (each with an empty `alternatives` of its own and its
// place in `alternativeIndex`). The shown version's place is `alternativeIndex`,
// or the number of alternatives when that is absent.
struct ChatMessage {
    QString id{};
    QString content{};
    QString role{}; // "user", "assistant", "system" or "tool"
    Timestamp timestamp{};
    std::optional<QString> model{};
    std::optional<MessageStats> stats{};
    std::optional<ModelInfo> modelInfo{};
    std::optional<RuntimeInfo> runtimeInfo{};
    std::optional<TokenUsage> usage{};
    std::optional<QStringList> imageUrls{}; // data URLs
    std::optional<QList<FileAttachment>> fileAttachments{};
    std::optional<QString> responseId{};
    std::optional<QString> imagePrompt{};
    std::optional<QString> generatedImagePath{}; // single path of older records
    std::optional<QStringList> generatedImagePaths{};
    std::optional<QString> generatedImageInfo{}; // JSON text of the image generation feature
    std::optional<QString> participantId{};
    std::optional<QString> expression{};
    std::optional<QList<ChatMessage>> alternatives{};
    std::optional<int> alternativeIndex{};

    // Only these fields can change through copyWith; an absent value keeps the
    // current one, so copyWith never clears: build a new message for that.
    struct Changes;
    ChatMessage copyWith(const Changes &changes) const;

    // generatedImagePaths when not empty, else the single generatedImagePath when
    // not empty, else nothing.
    QStringList allGeneratedImagePaths() const;
    bool hasGeneratedImages() const;

    // All twenty keys, absent values as null.
    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError on a missing required key, a wrong type, a bad
    // date-time or a nested record (alternatives included) that fails to read.
    static ChatMessage fromJson(const nlohmann::ordered_json &json);

    bool operator==(const ChatMessage &) const = default;
};

struct ChatMessage::Changes {
    std::optional<QString> id{};
    std::optional<QString> content{};
    std::optional<Timestamp> timestamp{};
    std::optional<QStringList> imageUrls{};
    std::optional<QString> generatedImagePath{};
    std::optional<QStringList> generatedImagePaths{};
    std::optional<QString> generatedImageInfo{};
    std::optional<QString> participantId{};
    std::optional<QList<ChatMessage>> alternatives{};
    std::optional<int> alternativeIndex{};
};
