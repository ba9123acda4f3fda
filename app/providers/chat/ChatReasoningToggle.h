#pragma once

#include "models/CloudApiProvider.h"
#include "models/CloudApiType.h"
#include "models/LMStudioModel.h"
#include "providers/chat/ChatCloudProviders.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

struct AppSettings;
class ChatEffectiveSettings;
class ConversationList;
class OpenChat;

// The thinking switch of the open chat: whether it is shown, whether the chat
// may change it, and how a choice is written into the chat's settings (only
// while it differs from the global default). The rules are static; the object
// applies them to the open chat.
class ChatReasoningToggle
{
public:
    ChatReasoningToggle(const OpenChat &open, ConversationList &list, const ChatEffectiveSettings &effective,
                        ChatCloudProvidersSource cloudProviders)
        : m_open(open), m_list(list), m_effective(effective), m_cloudProviders(std::move(cloudProviders))
    {
    }

    // Whether the open chat may switch thinking, and the switch itself: the new
    // value, or none when the chat cannot change it.
    bool canToggle(const AppSettings &global) const;
    QCoro::Task<std::optional<bool>> toggle(AppSettings global);

    // The configured providers and the active one (none when not active and enabled).
    struct Providers {
        QList<CloudApiProvider> providers;
        std::optional<CloudApiProvider> active;
    };
    using ModelResolver = std::function<std::optional<LMStudioModel>(const QString &modelId)>;

    static QString modelIdFor(const AppSettings &settings);
    static bool canControl(const std::optional<QString> &cloudProviderId, const AppSettings &settings);
    static bool shouldShow(const QList<LMStudioModel> &models, const std::optional<QString> &cloudProviderId,
                           const ModelResolver &resolver, const AppSettings &settings, const Providers &providers);
    static nlohmann::ordered_json applyToChatSettings(const nlohmann::ordered_json &chatSettings, bool canControl,
                                                      bool value, bool globalDefault);
    static bool requestTypeSupportsNativeThink(CloudApiType type);
    static bool requestTypeSupportsThinkingUi(CloudApiType type);
    static bool modelLooksLikeReasoning(const QString &modelId, const QList<LMStudioModel> &models,
                                        const ModelResolver &resolver);
    static std::optional<CloudApiProvider> _cloudProvider(const std::optional<QString> &cloudProviderId,
                                                          const AppSettings &settings, const Providers &providers);
    // The configured providers, as the rules above read them.
    Providers providers() const;

private:
    const OpenChat &m_open;
    ConversationList &m_list;
    const ChatEffectiveSettings &m_effective;
    ChatCloudProvidersSource m_cloudProviders;
};
