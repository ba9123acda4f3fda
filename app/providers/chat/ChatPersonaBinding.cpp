// The persona a chat is bound to: its greeting, its binding and its analytics.
#include "providers/chat/ChatPersonaBinding.h"

#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "models/PersonaGreeting.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "services/analytics/PersonaAnalyticsService.h"
#include "utils/ErrorText.h"
#include "utils/UniqueTimeId.h"

#include <QDebug>

#include <algorithm>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

// Ties a chat to a persona: its greeting, the persona id in the chat's settings, and the reply
// statistics. greetingPreview builds a message without storing it, and materializeGreetingIfNeeded
// saves the same text as a real message under a new id. ensureConversationPersonaBound fills in a
// persona only where the chat has none, while bindDraftPersonaIfNeeded also replaces a different
// one. The chat on screen can change during an await, so conversation ids are compared before the
// open chat is updated.
std::optional<ChatMessage> ChatPersonaBinding::greetingPreview(const AppSettings &settings) const
{
    if (!m_open.conversation() || !m_open.messages().isEmpty()) return std::nullopt;
    const json &map = m_open.conversation()->settings.json();
    // A group chat, or a chat that carries its own system prompt, gets no persona greeting.
    if (K::isTrue(map, K::isGroupChat) || K::containsKey(map, K::systemPrompt)) return std::nullopt;
    // The key's presence decides, not its value: a chat that stores the key without a usable
    // string gets an empty id, not the selected persona.
    const QString personaId = K::containsKey(map, K::systemPromptId)
                                  ? K::stringValue(map, K::systemPromptId).value_or(QString())
                                  : settings.selectedSystemPromptId.value_or(QString());
    const std::optional<QString> greeting = PersonaGreeting::greetingForConversation(
        ChatEffectiveSettings::systemPromptById(settings, personaId), m_open.conversation()->id);
    if (!greeting) return std::nullopt;
    ChatMessage message;
    // Built from the chat's id, so repeated previews of one chat share an id: chat 42 gives
    // greeting_42.
    message.id = QStringLiteral("greeting_") + m_open.conversation()->id;
    message.content = *greeting;
    message.role = QStringLiteral("assistant");
    message.timestamp = m_open.conversation()->createdAt;
    return message;
}

QCoro::Task<> ChatPersonaBinding::materializeGreetingIfNeeded(AppSettings settings)
{
    const std::optional<ChatMessage> preview = greetingPreview(settings);
    if (!preview || !m_open.conversation()) co_return;
    // Copied before the await, since another chat may be open when the insert returns.
    const QString conversationId = m_open.conversation()->id;
    ChatMessage stored = *preview;
    stored.id = uniqueTimeId();
    // One millisecond before now, so the greeting sorts ahead of a message stamped at this moment
    // or later: 5000000 becomes 4999000.
    stored.timestamp = Timestamp::fromMicrosecondsSinceEpoch(m_clock.now().microsecondsSinceEpoch() - 1000);
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    try {
        // Stored first and shown second: if the insert throws, the open chat's list stays without
        // the greeting.
        co_await m_open.storeInsertMessage(stored, conversationId);
        if (alive.expired()) co_return;
        if (m_open.conversation() && m_open.conversation()->id == conversationId) m_open.messages().append(stored);
    } catch (const std::exception &e) {
        // A failed save is logged and goes no further, so the caller carries on without a stored
        // greeting.
        qWarning().noquote() << "ChatProvider: saving persona greeting failed: " + ErrorText::of(e);
    }
}

QCoro::Task<> ChatPersonaBinding::ensureConversationPersonaBound(QString conversationId, AppSettings effectiveSettings)
{
    const std::optional<ChatConversation> conversation = m_list.known(conversationId);
    if (!conversation) co_return;
    // Refers into the local copy above, which lives in the coroutine's frame, so it stays valid
    // across the awaits.
    const json &map = conversation->settings.json();
    if (K::isTrue(map, K::isGroupChat)) co_return;
    // Either key counts as a choice already made, even when its value is empty.
    if (K::containsKey(map, K::systemPromptId) || K::containsKey(map, K::systemPrompt)) co_return;
    const QString personaId = effectiveSettings.selectedSystemPromptId.value_or(QString());
    if (personaId.isEmpty()) co_return;
    const json bound = K::with(map, K::systemPromptId, personaId.toStdString());
    // The open chat is changed through the list's own update call, and the copy below is for a
    // chat that is not open.
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        co_await m_list.updateOpenChatSettings(bound);
        co_return;
    }
    // The user opened another chat meanwhile: this one is bound all the same,
    // and its server session (made without that persona) starts afresh.
    ChatConversation updated = *conversation;
    updated.settings = JsonObject(bound);
    // The time never moves backwards: with a stored 200 and a clock at 150, it stays 200.
    updated.updatedAt = std::max(m_clock.now(), conversation->updatedAt);
    updated.lastResponseId.reset();
    co_await m_list.saveOpen(updated);
}

QCoro::Task<> ChatPersonaBinding::bindDraftPersonaIfNeeded(ChatConversation conversation,
                                                           std::optional<QString> personaId)
{
    if (!personaId || personaId->isEmpty()) co_return;
    // The same id again returns here, which spares a store write and a notification.
    if (K::stringValue(conversation.settings.json(), K::systemPromptId) == personaId) co_return;
    ChatConversation updated = conversation;
    updated.settings = JsonObject(K::with(conversation.settings.json(), K::systemPromptId, personaId->toStdString()));
    updated.updatedAt = std::max(m_clock.now(), conversation.updatedAt);
    // The store is written before the list and the open chat; if this throws, neither of them has
    // changed.
    co_await m_open.storeUpdateConversation(updated);
    // Still an empty draft: it counts as a conversation once its first message
    // clears the draft flag, not when it is given a persona.
    m_list.replace(updated);
    // The open chat is a separate copy from the list's entry, so it is replaced too, provided it
    // is still the same chat.
    if (m_open.conversation() && m_open.conversation()->id == updated.id) m_open.conversation() = updated;
    m_open.notifyListeners();
}

QCoro::Task<> ChatPersonaBinding::recordPersonaAnalytics(QString replyText, AppSettings settings,
                                                         std::optional<double> tokensPerSecond)
{
    const QString personaId = settings.selectedSystemPromptId.value_or(QString());
    // Replies without a persona, or with the built-in default one, are not counted.
    if (personaId.isEmpty() || personaId == QLatin1String("builtin_persona_default")) co_return;
    co_await PersonaAnalyticsService::instance().recordAssistantTurn(replyText, personaId, tokensPerSecond);
}
