#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>

// The one table of the keys of a conversation's own settings map, with the type
// each value must have. Every reader goes through the typed accessors below, so a
// value of the wrong type (from an import, a sync peer or an older build) reads as
// absent instead of being trusted.
class ChatSettingsKeys
{
public:
    enum class Type {
        Bool,
        String,
        Integer,    // any JSON number, truncated
        Number,     // any JSON number, read as double
        StringList, // list of strings
        MapList,    // list of objects
    };

    struct Key {
        std::string_view name;
        Type type;
        // A null value means something ("reasoningEnabled": on; "activeIntegratedNames": none enabled).
        bool nullIsValue = false;
    };

    ChatSettingsKeys() = delete;

    // State flags.
    static constexpr std::string_view isDraft = "isDraft";
    static constexpr std::string_view isGroupChat = "isGroupChat";
    static constexpr std::string_view isTranscriptionChat = "isTranscriptionChat";
    static constexpr std::string_view hasTranscriptions = "hasTranscriptions";
    // Overrides of the global settings.
    static constexpr std::string_view model = "model";
    static constexpr std::string_view providerKind = "providerKind";
    static constexpr std::string_view cloudProviderId = "cloudProviderId";
    static constexpr std::string_view systemPromptId = "systemPromptId";
    static constexpr std::string_view systemPrompt = "systemPrompt";
    static constexpr std::string_view temperature = "temperature";
    static constexpr std::string_view maxTokens = "maxTokens";
    static constexpr std::string_view topP = "topP";
    static constexpr std::string_view topK = "topK";
    static constexpr std::string_view minP = "minP";
    static constexpr std::string_view repeatPenalty = "repeatPenalty";
    static constexpr std::string_view reasoningEnabled = "reasoningEnabled";
    static constexpr std::string_view contextLength = "contextLength";
    static constexpr std::string_view enableToolUse = "enableToolUse";
    static constexpr std::string_view enableWebSearch = "enableWebSearch";
    static constexpr std::string_view preferSearxng = "preferSearxng";
    static constexpr std::string_view enableCodeSandbox = "enableCodeSandbox";
    static constexpr std::string_view activeMcpServerLabels = "activeMcpServerLabels";
    static constexpr std::string_view activeIntegratedNames = "activeIntegratedNames";
    static constexpr std::string_view memoryEnabled = "memoryEnabled";
    // Group chats.
    static constexpr std::string_view participants = "participants";
    static constexpr std::string_view turnMode = "turnMode";
    static constexpr std::string_view parallelStreaming = "parallelStreaming";
    static constexpr std::string_view autoLoadUnload = "autoLoadUnload";
    static constexpr std::string_view respondToUserOnly = "respondToUserOnly";
    static constexpr std::string_view autonomousMode = "autonomousMode";
    static constexpr std::string_view userName = "userName";
    static constexpr std::string_view scenario = "scenario";
    // Engine bookkeeping.
    static constexpr std::string_view compactSummary = "compactSummary";
    static constexpr std::string_view compactThroughMessageId = "compactThroughMessageId";
    static constexpr std::string_view failedMessageIds = "failedMessageIds";
    static constexpr std::string_view lastUsedModel = "lastUsedModel";
    static constexpr std::string_view sessionInstructionsVersion = "sessionInstructionsVersion";
    static constexpr std::string_view titleSource = "titleSource";
    // Transcription chats.
    static constexpr std::string_view transcriptions = "transcriptions";
    static constexpr std::string_view transcriptionJobId = "transcriptionJobId";
    static constexpr std::string_view transcriptionTitle = "transcriptionTitle";
    static constexpr std::string_view transcriptionPlainText = "transcriptionPlainText";
    static constexpr std::string_view transcriptionSrtText = "transcriptionSrtText";
    // Look of the chat.
    static constexpr std::string_view chatBackground = "chatBackground";
    static constexpr std::string_view userAvatar = "userAvatar";
    static constexpr std::string_view assistantAvatar = "assistantAvatar";
    static constexpr std::string_view userBubbleColor = "userBubbleColor";
    static constexpr std::string_view userTextColor = "userTextColor";
    static constexpr std::string_view assistantBubbleColor = "assistantBubbleColor";
    static constexpr std::string_view assistantTextColor = "assistantTextColor";
    static constexpr std::string_view chatFontFamily = "chatFontFamily";
    static constexpr std::string_view backgroundOverlayOpacity = "backgroundOverlayOpacity";

    static std::span<const Key> all();
    static const Key *find(std::string_view name);

    // The keys that make the chat header show "overrides".
    static std::span<const std::string_view> settingOverrideKeys();
    // The keys that switch on the identity and tool layer of the effective settings.
    static std::span<const std::string_view> identityOverrideKeys();

    // Whether a value has the type the table gives its key (unknown keys: false).
    static bool isValid(std::string_view name, const nlohmann::ordered_json &value);

    // Present means: the key exists, and its value is not null (unless null is a value for it).
    static bool has(const nlohmann::ordered_json &map, std::string_view name);
    static bool containsKey(const nlohmann::ordered_json &map, std::string_view name);

    // Typed reads: absent, null and mistyped values give nullopt.
    static std::optional<bool> boolValue(const nlohmann::ordered_json &map, std::string_view name);
    static std::optional<QString> stringValue(const nlohmann::ordered_json &map, std::string_view name);
    static std::optional<qint64> intValue(const nlohmann::ordered_json &map, std::string_view name);
    static std::optional<double> numberValue(const nlohmann::ordered_json &map, std::string_view name);
    static std::optional<QStringList> stringListValue(const nlohmann::ordered_json &map, std::string_view name);
    // A string that is not empty (after trimming when asked).
    static std::optional<QString> nonEmptyString(const nlohmann::ordered_json &map, std::string_view name,
                                                 bool trim = false);
    static bool isTrue(const nlohmann::ordered_json &map, std::string_view name)
    {
        return boolValue(map, name).value_or(false);
    }

    // A map that came from outside (import, sync): keeps the known keys whose
    // values have the table's type and drops everything else. `dropped` receives
    // the names of what was dropped.
    static nlohmann::ordered_json sanitized(const nlohmann::ordered_json &incoming, QStringList *dropped = nullptr);

    // Writers: a copy of the map with the key set or removed (never in place).
    static nlohmann::ordered_json with(const nlohmann::ordered_json &map, std::string_view name,
                                       const nlohmann::ordered_json &value);
    static nlohmann::ordered_json without(const nlohmann::ordered_json &map, std::string_view name);
};
