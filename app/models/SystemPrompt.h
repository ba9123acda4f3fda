#pragma once

#include "models/MemoryScope.h"
#include "models/ParamPreset.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

// A saved system prompt. With any persona trait (avatar, colour, preferred
// model or back-end, voice, greeting, expression sprites) it is a persona.
// Colours are 32-bit ARGB integers.
struct SystemPrompt {
    // Expression label ("joy") to sprite image path, in insertion order.
    using SpriteMap = QList<std::pair<QString, QString>>;

    QString id{}; // the built-in default persona is "builtin_persona_default"
    QString name{};
    QString content{};
    std::optional<QStringList> boundModelIds{}; // absent or empty: all models
    Timestamp createdAt{};
    Timestamp updatedAt{}; // home sync keeps the newer version by it
    std::optional<QString> avatarPath{};
    std::optional<double> avatarFocusX{};     // -1 left .. 1 right
    std::optional<double> avatarFocusY{};     // -1 top .. 1 bottom
    std::optional<double> avatarFocusScale{}; // zoom of the crop
    std::optional<qint64> palettePrimary{};   // cache derived from the avatar
    std::optional<qint64> paletteSecondary{};
    std::optional<qint64> color{};
    std::optional<QString> defaultModelId{};
    std::optional<QString> defaultProviderKind{}; // "lmStudio", "ollama", "cloud", ...
    std::optional<QString> defaultCloudProviderId{};
    std::optional<qint64> imageGenSeed{};
    std::optional<QString> comfyUiWorkflowPath{};
    std::optional<QString> comfyUiWorkflowJson{};
    std::optional<int> kokoroSpeakerId{};
    std::optional<double> kokoroSpeed{};
    std::optional<QString> elevenLabsVoiceId{};
    std::optional<QString> grokVoiceId{};
    bool shareMemories = true;
    std::optional<QStringList> sharedMemoryCategories{}; // absent: all categories
    MemoryScope memoryWriteScope = MemoryScope::global;
    bool useCustomParams = false;
    std::optional<ParamPreset> customParams{};
    std::optional<QString> greeting{};
    std::optional<QStringList> alternateGreetings{};
    std::optional<SpriteMap> expressionSprites{};

    // Every field but id, createdAt and alternateGreetings. An absent value keeps
    // the current one, except updatedAt, which becomes the current time. For
    // customParams any given value, even an empty one, is taken:
    // {.customParams = std::optional<ParamPreset>()} removes it. A clear flag
    // empties its fields and wins over a value given for them.
    struct Changes {
        std::optional<QString> name{};
        std::optional<QString> content{};
        std::optional<QStringList> boundModelIds{};
        std::optional<Timestamp> updatedAt{};
        std::optional<QString> avatarPath{};
        std::optional<double> avatarFocusX{};
        std::optional<double> avatarFocusY{};
        std::optional<double> avatarFocusScale{};
        std::optional<qint64> palettePrimary{};
        std::optional<qint64> paletteSecondary{};
        std::optional<qint64> color{};
        std::optional<QString> defaultModelId{};
        std::optional<QString> defaultProviderKind{};
        std::optional<QString> defaultCloudProviderId{};
        std::optional<qint64> imageGenSeed{};
        std::optional<QString> comfyUiWorkflowPath{};
        std::optional<QString> comfyUiWorkflowJson{};
        std::optional<int> kokoroSpeakerId{};
        std::optional<double> kokoroSpeed{};
        std::optional<QString> elevenLabsVoiceId{};
        std::optional<QString> grokVoiceId{};
        std::optional<bool> shareMemories{};
        std::optional<QStringList> sharedMemoryCategories{};
        std::optional<MemoryScope> memoryWriteScope{};
        std::optional<bool> useCustomParams{};
        std::optional<std::optional<ParamPreset>> customParams{};
        std::optional<QString> greeting{};
        std::optional<SpriteMap> expressionSprites{};
        bool clearAvatar = false; // also its focus and palette
        bool clearAvatarFocus = false;
        bool clearPalette = false;
        bool clearBoundModels = false;
        bool clearColor = false;
        bool clearDefaultModel = false;
        bool clearDefaultProvider = false;
        bool clearDefaultCloudProvider = false;
        bool clearImageGenSeed = false;
        bool clearComfyUiWorkflowPath = false;
        bool clearComfyUiWorkflowJson = false;
        bool clearKokoroSpeaker = false;
        bool clearKokoroSpeed = false;
        bool clearElevenLabsVoice = false;
        bool clearGrokVoice = false;
        bool clearSharedMemoryCategories = false;
        bool clearCustomParams = false;
        bool clearGreeting = false;
        bool clearExpressionSprites = false;
    };
    SystemPrompt copyWith(const Changes &changes) const;

    bool isPersona() const;
    bool hasExpressionSprites() const;
    // "All models", the last path segment of the one bound model, or "3 models".
    QString boundModelsDisplay() const;

    // Absent optional keys are left out; see the .cpp for which are always written.
    nlohmann::ordered_json toJson() const;
    // Fails on missing or wrong-typed required keys and wrong-typed strict keys;
    // colours, trimmed texts, sprites, memory scope and non-object parameters are
    // read leniently and never fail.
    static SystemPrompt fromJson(const nlohmann::ordered_json &json);

    bool operator==(const SystemPrompt &) const = default;

private:
    friend struct GroupChatParticipant; // shares the colour rule
    static std::optional<qint64> _parseArgb(const nlohmann::ordered_json &value);
    static std::optional<SpriteMap> _parseSprites(const nlohmann::ordered_json &value);
    static std::optional<ParamPreset> _parseCustomParams(const nlohmann::ordered_json &value);
    static std::optional<QString> _nonEmptyString(const nlohmann::ordered_json &value);
};
