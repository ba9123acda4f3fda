#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/LMStudioModel.h"
#include "services/ondevice/models/LocalModelEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// What the chat settings dialog reads besides the chat's own map.
struct ChatSettingsContext {
    AppSettings global{};
    QList<CloudApiProvider> providers{};
    // The provider the global cloud kind resolves to (SettingsProvider::resolveCloudProvider).
    std::optional<QString> resolvedCloudProviderId{};
};

// Whether the reasoning switch is offered and whether it can act, for one state.
struct ChatReasoningGate {
    bool offered = false;
    bool canControl = false;
};

// The chat settings dialog's state: its fields, how they are loaded from a chat's
// map with the global settings as fallback, the effective provider and model,
// "Reset All", and the map a save builds. Pure values; the view model drives it.
//
// A stored value of the wrong type (from sync or an import) reads as absent, so
// the field takes the global value instead of failing.
struct ChatSettingsState {
    static constexpr const char *kOnDevice = "__on_device__";

    bool isGroupChat = false;
    QString promptText{};
    QString userName{};
    bool overrideModel = false;
    bool overrideSystemPrompt = false;
    bool overrideTemperature = false;
    QString systemPromptMode = QStringLiteral("saved");
    std::optional<QString> selectedPromptId{};
    bool overrideMaxTokens = false;
    bool overrideTopP = false;
    bool overrideTopK = false;
    bool overrideMinP = false;
    bool overrideRepeatPenalty = false;
    bool overrideContextLength = false;
    bool overrideMemory = false;
    bool overrideToolUse = false;
    std::optional<QString> selectedModel{};
    double temperature = 0.8;
    qint64 maxTokens = 2048;
    double topP = 0.9;
    qint64 topK = 40;
    double minP = 0.05;
    double repeatPenalty = 1.1;
    qint64 contextLength = 4096;
    bool enableToolUse = true;
    bool enableWebSearch = true;
    bool reasoningEnabled = true;
    QString turnMode = QStringLiteral("roundRobin");
    bool autonomousMode = false;
    bool parallelStreaming = false;
    bool autoLoadUnload = false;
    bool respondToUserOnly = false;
    QList<LMStudioModel> serverModels{};
    QStringList cloudModels{};
    QList<LocalModelEntry> localModels{};
    bool isLoadingModels = true;
    std::optional<QString> selectedProviderId{};
    bool modelUnavailable = false;

    // Fills the fields from the chat's map S and the global settings.
    void load(const nlohmann::ordered_json &chat, const ChatSettingsContext &context);
    QString effectiveProviderKind(const ChatSettingsContext &context) const;
    QString effectiveModelId(const AppSettings &global) const;
    // The selected provider id, none for on-device and the home host.
    std::optional<QString> reasoningChatCloudProviderId() const;
    AppSettings reasoningGateSettings(const ChatSettingsContext &context) const;
    // "Reset All": every override off and the values back to the global ones.
    void clearAllOverrides(const ChatSettingsContext &context);
    // The chat's map with the dialog's keys set or removed; every other key kept.
    nlohmann::ordered_json buildSettingsOverrides(const nlohmann::ordered_json &chat,
                                                  const ChatSettingsContext &context,
                                                  const ChatReasoningGate &reasoning) const;
    // Sets modelUnavailable: the chosen model is not in its provider's list.
    void validateSelectedModel();

    bool isOnDeviceProvider() const { return selectedProviderId == QLatin1String(kOnDevice); }
    // The provider kind of a configured provider's type ("cloud" when none has the id).
    static QString cloudKindOf(const QString &providerId, const QList<CloudApiProvider> &providers);
    // Whether the selected on-device model runs on MLX.
    bool selectedLocalIsMlx() const;
};
