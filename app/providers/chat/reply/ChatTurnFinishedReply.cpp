// The storing of a finished reply from a server: the row with its statistics,
// its chat updated (or marked unread when another chat is open meanwhile).
#include "providers/chat/ChatRules.h"
#include "providers/chat/reply/ChatTurn.h"

#include "providers/chat/ChatImageQueue.h"
#include "providers/chat/ChatLiveReply.h"
#include "providers/chat/ChatPersonaBinding.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "providers/chat/FinishedReply.h"
#include "providers/chat/ReplySession.h"
#include "services/analytics/AnalyticsService.h"

#include <QDebug>

#include <nlohmann/json.hpp>

// Passes the turn's own reply m_reply along with the row. The message is a reference used across
// the wait, so the caller must keep its row alive until this returns; storeFinishedReply goes on
// reading that row's id, content and model afterwards.
QCoro::Task<> ChatTurn::storeWithVersions(ChatMessage &message, QString conversationId)
{
    co_await m_host.liveReply.storeWithVersions(m_reply, message, conversationId);
}

// Builds the whole row first, stores it, and only then touches the chat record, the list and the
// analytics. The parameters are taken by value because the coroutine suspends several times and
// must not depend on the caller's objects.
QCoro::Task<> ChatTurn::storeFinishedReply(std::shared_ptr<ReplySession> reply, FinishedReply finished,
                                           AppSettings settings)
{
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    ReplySession &r = *reply;
    const QString conversationId = r.conversationId();
    // Either part is enough to keep the reply: blank text with non-blank reasoning still becomes a
    // row.
    if (finished.text.trimmed().isEmpty() && (!finished.reasoning || finished.reasoning->trimmed().isEmpty())) {
        co_return; // stopped before anything arrived: nothing to keep
    }
    ChatMessage message;
    message.id = ChatRules::newConversationId();
    const ChatImageQueue::AssistantImageContent stored =
        ChatImageQueue::assistantContentWithImagePrompt(finished.text, finished.reasoning, finished.showReasoning);
    message.content = stored.content;
    message.expression = stored.expression;
    message.imagePrompt = stored.imagePrompt;
    message.role = QStringLiteral("assistant");
    message.timestamp = m_host.clock.now();
    message.model = finished.model;
    message.responseId = finished.responseId;

    // Statistics: the server's, else counted from the stream.
    MessageStats stats;
    bool haveStats = false;
    // The usage JSON comes in two shapes, told apart by usageIsTokenUsage, so at most one of these
    // two blocks runs. If parsing throws, stats stays empty and the stream timings below can still
    // fill it.
    if (finished.usage && finished.usage->is_object() && !finished.usageIsTokenUsage) {
        try {
            stats = MessageStats::fromJson(*finished.usage);
            haveStats = true;
        } catch (const std::exception &) {
        }
    }
    if (finished.usage && finished.usageIsTokenUsage) {
        try {
            const TokenUsage usage = TokenUsage::fromJson(*finished.usage);
            message.usage = usage;
            stats.input_tokens = usage.prompt_tokens;
            stats.total_output_tokens = usage.completion_tokens;
            haveStats = true;
        } catch (const std::exception &) {
        }
    }
    // Fills only what the server left out. With the request at 1000 ms, the first delta at 1500 ms
    // and now at 3500 ms, the time to first token is 0.5 s and the generation time 2.0 s; 40 text
    // deltas without a server count give 40 estimated tokens at 20 per second.
    if (finished.firstDeltaAt && finished.requestStartAt) {
        const double generation =
            double(m_host.clock.now().millisecondsSinceEpoch() - finished.firstDeltaAt->millisecondsSinceEpoch()) /
            1000.0;
        if (!stats.time_to_first_token_seconds && !stats.time_to_first_token) {
            stats.time_to_first_token_seconds = double(finished.firstDeltaAt->millisecondsSinceEpoch() -
                                                       finished.requestStartAt->millisecondsSinceEpoch()) /
                                                1000.0;
        }
        if (!stats.generation_time) stats.generation_time = generation;
        // With neither a server count nor any text delta, tokens is 0 here but total_output_tokens
        // stays unset, so the row does not claim a count.
        const qint64 tokens = stats.total_output_tokens.value_or(finished.deltasWithText);
        if (!stats.total_output_tokens && finished.deltasWithText > 0) {
            // One chunk is not one token: the figures are marked as estimates.
            stats.total_output_tokens = tokens;
            stats.tokens_estimated = true;
        }
        // Uses the time measured here, even when the server sent its own generation time. The test
        // for zero avoids a division by zero when the reply ends in the same millisecond as its
        // first delta.
        if (!stats.tokens_per_second) stats.tokens_per_second = generation > 0 ? double(tokens) / generation : 0.0;
        haveStats = true;
    }
    // Either stop reason replaces one the server sent. Repetition is tested first, so it wins when
    // the reply is also marked as cancelled.
    if (r.stoppedByRepetition) {
        stats.stop_reason = StreamRepetitionGuard::stopReason();
        haveStats = true;
    } else if (r.cancelRequested()) {
        stats.stop_reason = ReplySession::stoppedReason();
        haveStats = true;
    }
    if (haveStats) message.stats = stats;

    co_await storeWithVersions(message, conversationId);
    // The engine may have been destroyed during the wait, and m_host and m_open refer to its
    // parts, so nothing of them may be touched before this check.
    if (alive.expired()) co_return;
    if (finished.showReasoning && r.streamStartAt && r.thinkingEndAt && r.reasoning() && !r.reasoning()->isEmpty()) {
        m_open.setThinkingDuration(message.id, r.thinkingEndAt->millisecondsSinceEpoch() -
                                                   r.streamStartAt->millisecondsSinceEpoch());
    }
    m_host.personas.recordPersonaAnalytics(message.content, settings, stats.tokens_per_second);
    AnalyticsService::instance().recordMessage(
        stats.total_output_tokens.value_or(0), message.model.value_or(QStringLiteral("unknown")),
        stats.input_tokens.value_or(0),
        r.streamStartAt ? std::optional<double>(double(m_host.clock.now().millisecondsSinceEpoch() -
                                                       r.streamStartAt->millisecondsSinceEpoch()))
                        : std::nullopt);

    // Asked only after the row is stored, since the user can switch chats during that wait.
    if (m_open.isOpen(r)) {
        m_open.messages().append(message);
        // Works on a copy, because the open conversation can change while the save is pending. The
        // copy goes back into the open chat only if that is still this reply's chat; the list gets
        // it in both cases.
        ChatConversation updated = *m_open.conversation();
        updated.updatedAt = m_host.clock.now();
        updated.settings = JsonObject(ChatRules::withLastUsedModel(updated.settings.json(), message.model));
        if (finished.responseId) {
            updated.lastResponseId = finished.responseId;
            updated.settings = JsonObject(ChatRules::withSessionInstructionsVersion(updated.settings.json()));
        }
        co_await m_open.storeUpdateConversation(updated);
        if (alive.expired()) co_return;
        if (m_open.isOpen(r)) m_open.conversation() = updated;
        m_host.list.sync(updated);
        m_open.setSessionWarm(finished.responseId.has_value());
    } else {
        // The user opened another chat meanwhile: the reply still belongs here.
        if (std::optional<ChatConversation> listed = m_host.list.byId(conversationId)) {
            // This is a local copy of the listed record, so the changes reach the list only
            // through sync after the save.
            listed->updatedAt = m_host.clock.now();
            listed->settings = JsonObject(ChatRules::withLastUsedModel(listed->settings.json(), message.model));
            if (finished.responseId) {
                listed->lastResponseId = finished.responseId;
                listed->settings = JsonObject(ChatRules::withSessionInstructionsVersion(listed->settings.json()));
            }
            co_await m_open.storeUpdateConversation(*listed);
            if (alive.expired()) co_return;
            m_host.list.sync(*listed);
        }
        m_host.list.markUnread(conversationId);
    }
    m_open.notifyListeners();
    // The chat list's line shows this reply (it replaced the one read before).
    m_host.list.refreshAssistantPreviews(QStringList{conversationId});
    m_host.images.startAutoImageAfterReply(message, settings);
}
