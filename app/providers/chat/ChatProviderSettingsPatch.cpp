// Saving what the chat's settings dialogs changed.
#include "providers/chat/ChatProvider.h"

#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ChatSettingsPatch.h"
#include "utils/ErrorText.h"

#include <QDebug>

#include <exception>
#include <nlohmann/json.hpp>

// Stores the patched chat first and changes the copies in memory only once that succeeded. False
// means the chat is unknown or the write failed.
QCoro::Task<bool> ChatProvider::applyChatSettingsPatch(QString conversationId, ChatSettingsPatch patch)
{
    // The engine's own copy is the newest: every settings write goes through it.
    std::optional<ChatConversation> conversation = conversationById(conversationId);
    if (m_open.conversation() && m_open.conversation()->id == conversationId) conversation = m_open.conversation();
    if (!conversation) co_return false;
    // Nothing to write counts as success, but only for a chat that exists.
    if (patch.isEmpty()) co_return true;

    const QStringList keys = patch.keys();
    auto touches = [&](std::string_view key) {
        return keys.contains(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
    };
    const bool instructionsChanged =
        touches(ChatSettingsKeys::systemPrompt) || touches(ChatSettingsKeys::systemPromptId);
    ChatConversation updated = *conversation;
    // The patch is applied over the full stored settings, not saved in their place.
    updated.settings = JsonObject(patch.appliedTo(conversation->settings.json()));
    const Timestamp stamp = now();
    // The time never runs backwards: with 1000 stored and a clock at 900, it stays 1000.
    updated.updatedAt = stamp < conversation->updatedAt ? conversation->updatedAt : stamp;
    // New instructions drop the link to the previous response.
    if (instructionsChanged) updated.lastResponseId.reset();
    try {
        co_await m_open.storeUpdateConversation(updated);
    } catch (const std::exception &error) {
        qWarning().noquote() << "Chat settings not saved: " + ErrorText::of(error);
        co_return false;
    }
    // Checked again because another chat may have been opened during the write.
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        if (instructionsChanged) m_open.setSessionWarm(false);
        m_open.conversation() = updated;
    }
    m_list.replace(updated);
    m_open.notifyListeners();
    co_return true;
}
