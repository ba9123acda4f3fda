/*
 * Finds the conversation a dialog will edit and gives the dialog its own copy of the settings map,
 * so that later changes to the chat don't alter the baseline its edits are compared with.
 */
#include "screens/chatsettings/ChatDialogTarget.h"

#include "providers/chat/ChatProvider.h"

#include <nlohmann/json.hpp>

std::optional<ChatDialogTarget> ChatDialogTarget::of(const ChatProvider &chat, const QString &conversationId)
{
    const QString id = conversationId.isEmpty() ? chat.currentConversationId() : conversationId;
    // The open chat's copy is the newest one.
    std::optional<ChatConversation> conversation = chat.conversationById(id);
    if (chat.currentConversation() && chat.currentConversation()->id == id) conversation = chat.currentConversation();
    if (!conversation) return std::nullopt;
    return ChatDialogTarget{.id = id,
                            .settings = std::make_shared<const nlohmann::ordered_json>(conversation->settings.json())};
}
