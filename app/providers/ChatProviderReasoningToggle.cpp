// The composer's thinking switch for the open chat.
#include "providers/ChatProvider.h"

#include "providers/chat/ChatReasoningToggle.h"
#include "providers/chat/ChatSettingsKeys.h"

#include <nlohmann/json.hpp>

// Decides whether the open chat's thinking can be switched, and switches it by writing changed
// chat settings. Both steps work on the effective settings, in which the chat's own values are
// combined with the global ones.
ChatReasoningToggle::Providers ChatProvider::_reasoningToggleProviders() const
{
    const CloudProviders cloud = m_cloudProviders ? m_cloudProviders() : CloudProviders{};
    return ChatReasoningToggle::Providers{.providers = cloud.providers, .active = cloud.active};
}

bool ChatProvider::canToggleReasoning(const AppSettings &global) const
{
    // This check also lets toggleReasoning use the conversation without testing it again.
    if (!m_open.conversation()) return false;
    const std::optional<QString> providerId = ChatSettingsKeys::nonEmptyString(m_open.conversation()->settings.json(),
                                                                               ChatSettingsKeys::cloudProviderId, true);
    return ChatReasoningToggle::canControl(providerId, getEffectiveSettings(global));
}

QCoro::Task<std::optional<bool>> ChatProvider::toggleReasoning(AppSettings global)
{
    if (!canToggleReasoning(global)) co_return std::nullopt;
    // The new state is the opposite of the effective one: "off" gives true, anything else false.
    const bool enable = getEffectiveSettings(global).reasoning == QLatin1String("off");
    const nlohmann::ordered_json updated = ChatReasoningToggle::applyToChatSettings(
        m_open.conversation()->settings.json(), true, enable, global.reasoning != QLatin1String("off"));
    co_await updateChatSettings(updated);
    co_return enable;
}
