#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatCloudProviders.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

class OpenChat;

// The settings a turn of the open chat runs with: the global settings overlaid
// with the model's preset, the persona's parameters, the chat's own overrides,
// the transcripts, the cloud routing and the persona's expression labels.
class ChatEffectiveSettings
{
public:
    // The chat's transcripts over the settings (layer 5; the transcriptions' own).
    using TranscriptLayer =
        std::function<AppSettings(const AppSettings &settings, const nlohmann::ordered_json &chatSettings)>;
    ChatEffectiveSettings(const OpenChat &open, TranscriptLayer transcripts, ChatCloudProvidersSource cloudProviders)
        : m_open(open), m_transcripts(std::move(transcripts)), m_cloudProviders(std::move(cloudProviders))
    {
    }
    // The same layers over a given chat instead of the open one: a reply reads
    // its own chat's overrides however often the user switches chats meanwhile.
    ChatEffectiveSettings forChat(std::optional<ChatConversation> conversation) const;

    // Every layer over the global settings.
    AppSettings apply(const AppSettings &global) const;
    // The cloud provider the chat is routed to: the chat's own, else the active
    // one, else the first serving the settings' kind (none for local kinds).
    std::optional<CloudApiProvider> resolveCloudProvider(const AppSettings &settings) const;
    // The provider's address, key and headers (and its model unless the chat has one).
    static AppSettings patchForCloudProvider(const AppSettings &settings, const CloudApiProvider &provider,
                                             bool chatHasModel);
    AppSettings patchForCloudProvider(const AppSettings &settings, const CloudApiProvider &provider) const;
    AppSettings applyCloudRouting(const AppSettings &settings) const;
    // Layer 7: the persona's expression labels and the instruction naming them.
    // The persona is the settings' selectedSystemPromptId unless personaId is given.
    AppSettings withExpressionLabels(const AppSettings &settings, const AppSettings &global,
                                     const std::optional<QString> &personaId = std::nullopt) const;
    static std::optional<SystemPrompt> systemPromptById(const AppSettings &settings, const QString &id);
    // The configured cloud and local OpenAI-style providers.
    QList<CloudApiProvider> cloudProviders() const
    {
        return m_cloudProviders ? m_cloudProviders().providers : QList<CloudApiProvider>{};
    }

private:
    AppSettings base(const AppSettings &global) const;
    AppSettings withParamPresets(const AppSettings &settings, const nlohmann::ordered_json &chat) const;
    AppSettings identitySettingsForPresets(const AppSettings &settings, const nlohmann::ordered_json &chat) const;
    std::optional<QString> presetCloudProviderId(const AppSettings &settings, const nlohmann::ordered_json &chat) const;
    std::optional<SystemPrompt> personaForParamOverlay(const AppSettings &settings,
                                                       const nlohmann::ordered_json &chat) const;
    const std::optional<ChatConversation> &conversation() const;
    const nlohmann::ordered_json &chatSettings() const;

    const OpenChat &m_open;
    TranscriptLayer m_transcripts;
    ChatCloudProvidersSource m_cloudProviders;
    // Set for the layers of a given chat (forChat).
    std::shared_ptr<const std::optional<ChatConversation>> m_fixed;
};
