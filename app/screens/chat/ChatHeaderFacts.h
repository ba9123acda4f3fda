#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One entry of the chat header's options menu.
struct ChatGlassMenuItem {
    QString id{};
    QString label{};
    QString icon{};
    bool enabled = true;
    bool showBadge = false;
    QString badgeColor{}; // "#RRGGBB"; empty: the theme's primary colour

    QVariantMap toVariantMap() const;
};

// What the chat header shows for the open chat: persona, model and provider
// labels, and the options menu.
namespace ChatHeaderFacts
{

struct PersonaAndModel {
    QString personaName{};
    QString modelName{};
    std::optional<QString> providerName{};
};

struct GroupMember {
    QString displayName{};
    QString modelId{};
    int order = 0;
};

// The chat's active persona id: "systemPromptId" when present (none when empty),
// none with a chat-specific "systemPrompt", else the selected persona.
std::optional<QString> activePersonaId(const std::optional<ChatConversation> &conversation,
                                       const AppSettings &settings);
std::optional<SystemPrompt> editablePersona(const std::optional<ChatConversation> &conversation,
                                            const AppSettings &settings, bool isGroupChat);

// `resolvedCloudProviderId`: the id of the provider the settings owner resolves, if any.
PersonaAndModel resolve(const std::optional<ChatConversation> &conversation, const AppSettings &settings,
                        bool isGroupChat, QList<GroupMember> members,
                        const std::optional<QString> &resolvedCloudProviderId, const QString &anyModelLabel);

// The display name of a provider kind (a cloud provider by its id when given).
QString providerDisplayName(const QString &kind, const std::optional<QString> &cloudProviderId);

struct MenuInputs {
    bool searchAvailable = false;
    bool isGroupChat = false;
    bool hasOverrides = false;
    bool hasGeneratedImages = false;
    bool desktopShell = false;
    bool supportUnread = false;
    bool hasMessages = false;
};
QList<ChatGlassMenuItem> menuItems(const MenuInputs &in);

// The conversation's title, or the fallback title when there is none.
QString title(const std::optional<ChatConversation> &conversation);

} // namespace ChatHeaderFacts
