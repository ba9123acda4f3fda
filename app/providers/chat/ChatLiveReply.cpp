// What the open chat shows and keeps of a reply while it streams: the live
// temporary row and its refresh per display frame, the model-loading banner,
// partial saves, the stop on a runaway reply, and the text kept after a failure.
#include "providers/chat/ChatLiveReply.h"

#include "providers/chat/ChatImageQueue.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "models/ProviderKind.h"
#include "providers/chat/PendingOperation.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplySizeCap.h"
#include "services/storage/DatabaseService.h"
#include "utils/ErrorText.h"
#include "utils/ResponseParser.h"

#include <QDebug>

ChatMessage ChatLiveReply::createTempAssistantMessage(const QString &id, const QString &content,
                                                      const std::optional<QList<ChatMessage>> &alternatives) const
{
    ChatMessage message;
    message.id = id;
    message.content = content;
    message.role = QStringLiteral("assistant");
    message.timestamp = m_clock.now();
    if (alternatives) {
        message.alternatives = *alternatives;
        message.alternativeIndex = static_cast<int>(alternatives->size());
    }
    return message;
}

void ChatLiveReply::appendTempMessage(ReplySession &reply)
{
    reply.liveRowWanted = true;
    if (!m_open.isOpen(reply)) return;
    if (!m_open.messages().isEmpty() && m_open.messages().last().id == reply.tempMessageId()) return;
    m_open.messages().append(createTempAssistantMessage(reply.tempMessageId(), QString(), reply.pendingAlternatives));
}

void ChatLiveReply::removeTempMessage(ReplySession &reply)
{
    reply.cancelDisplayRefresh();
    reply.liveRowWanted = false;
    if (!m_open.isOpen(reply) || m_open.messages().isEmpty()) return;
    if (m_open.messages().last().id == reply.tempMessageId()) m_open.messages().removeLast();
}

void ChatLiveReply::refreshLiveReply(ReplySession &reply, bool showReasoning)
{
    // Runs once per display frame, not per token: copying the text is the only
    // cost that grows with the reply, and it is paid at most ~30 times a second.
    if (!m_open.isOpen(reply) || m_open.messages().isEmpty()) return;
    ChatMessage &last = m_open.messages().last();
    if (last.id != reply.tempMessageId()) return;
    // The hidden tags (expression, image prompt) never show, not even while
    // they arrive; the stored reply has them taken out into their fields.
    const std::optional<QString> &reasoning = reply.reasoning();
    const QString answer = ResponseParser::withoutHiddenTagsForDisplay(reply.replyText());
    if (showReasoning && reasoning && !reasoning->isEmpty()) {
        last.content = QStringLiteral("<think>") + ResponseParser::withoutHiddenTagsForDisplay(*reasoning) +
                       QStringLiteral("</think>");
        if (!answer.isEmpty()) last.content += QLatin1Char('\n') + answer;
    } else {
        last.content = answer;
        // Detach now so the next appended token does not copy the whole text.
        last.content.detach();
    }
    Q_EMIT m_open.messagesChanged();
    m_open.notifyHot();
}

void ChatLiveReply::showRunningReply(const QString &conversationId)
{
    std::shared_ptr<ReplySession> running;
    for (const std::shared_ptr<ReplySession> &r : m_open.runningReplies()) {
        if (r->conversationId() == conversationId) running = r;
    }
    if (!running) return;
    // The stored rows the running reply owns are not shown beside it: its
    // partial saves (one may be in flight, so any "partial_" row of this chat)
    // and the reply it replaces, which goes once the new one is stored.
    m_open.messages().removeIf([&running](const ChatMessage &m) {
        return m.id.startsWith(QLatin1String("partial_")) ||
               (running->replacedMessageId && m.id == *running->replacedMessageId);
    });
    // The chat shows its reply streaming again, with its status and stop button.
    running->setForeground(true);
    m_open.setSendingMessage(true);
    m_open.setSendingConversationId(conversationId);
    if (m_open.backgroundGeneratingConversationId() == conversationId)
        m_open.setBackgroundGeneratingConversationId(std::nullopt);
    if (running->liveRowWanted) {
        appendTempMessage(*running);
        refreshLiveReply(*running, running->showReasoning);
    }
}

void ChatLiveReply::beginPendingModelLoadIfNeeded(ReplySession &reply, const AppSettings &settings, bool omitLoadParams)
{
    if (ChatRules::isHomeHost(settings)) {
        reply.loadHintTimer().start();
        return;
    }
    if (settings.providerKind() != ProviderKind::lmStudio) return;
    if (!settings.selectedModel || settings.selectedModel->isEmpty() || omitLoadParams) return;
    reply.clearPhaseLog();
    reply.isModelLoading = true;
    reply.modelLoadingProgress.reset();
    m_open.setReplyStatus(reply, QStringLiteral("Loading model..."));
    m_open.notifyListeners();
}

bool ChatLiveReply::stopIfRepetitionLoop(ReplySession &reply)
{
    if (ReplySizeCap::exceeded(reply.replyText())) {
        reply.setReplyText(reply.replyText().left(ReplySizeCap::kMaxReplyChars));
        reply.error = ReplySizeCap::stopMessage();
        reply.requestCancel();
        m_cancelGenerations();
        return true;
    }
    if (!reply.endsInRepetitionLoop()) return false;
    qInfo().noquote() << QStringLiteral("🛑 Stopping generation: repetition loop detected");
    reply.stoppedByRepetition = true;
    reply.requestCancel();
    m_cancelGenerations();
    return true;
}

// ---------------------------------------------------------------- partial saves

void ChatLiveReply::startPartialSaveTimer(ReplySession &reply)
{
    reply.partialSaveTimer().stop();
    reply.partialSaveTimer().start(m_partialSaveMs);
}

QCoro::Task<> ChatLiveReply::savePartialResponse(std::shared_ptr<ReplySession> reply)
{
    if (reply->partialSaveRunning) {
        // One save at a time: the running one makes one more pass with the
        // newest text, and this caller waits for it.
        reply->partialSaveAgain = true;
        co_await PendingOperation::wait(reply->partialSaveDone, false);
        co_return;
    }
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    reply->partialSaveRunning = true;
    auto done = std::make_shared<PendingOperation>();
    reply->partialSaveDone = done;
    do {
        reply->partialSaveAgain = false;
        // The row goes to the reply's own conversation, also when the user has
        // opened another one meanwhile.
        if (reply->replyText().isEmpty()) break;
        const QString conversationId = reply->conversationId();
        const Timestamp at = m_clock.now();
        ChatMessage message;
        message.content = reply->replyText();
        message.role = QStringLiteral("assistant");
        message.timestamp = at;
        try {
            if (!reply->partialMessageId) {
                message.id = QStringLiteral("partial_") + QString::number(at.millisecondsSinceEpoch());
                co_await m_open.storeInsertMessage(message, conversationId);
                if (alive.expired()) co_return;
                reply->partialMessageId = message.id;
                qInfo().noquote()
                    << QStringLiteral("💾 Partial response saved (new): %1 chars").arg(message.content.size());
            } else {
                message.id = *reply->partialMessageId;
                co_await m_open.storeUpdateMessage(message, conversationId);
                if (alive.expired()) co_return;
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "⚠️ Partial save failed: " + ErrorText::of(e);
            if (alive.expired()) co_return;
        }
    } while (reply->partialSaveAgain);
    reply->partialSaveRunning = false;
    done->finish();
}

QCoro::Task<> ChatLiveReply::stopPartialSaveTimer(std::shared_ptr<ReplySession> reply)
{
    reply->partialSaveTimer().stop();
    // A save in flight finishes its insert first, so its row is the one deleted
    // below and no orphan "partial_" row is left behind.
    if (reply->partialSaveRunning) {
        reply->partialSaveAgain = false;
        co_await PendingOperation::wait(reply->partialSaveDone, false);
    }
    if (reply->partialMessageId) {
        const QString id = *reply->partialMessageId;
        try {
            co_await m_open.storeDeleteMessage(id);
            qInfo().noquote() << "🗑️ Cleaned up partial message: " + id;
        } catch (const std::exception &e) {
            qWarning().noquote() << "⚠️ Could not clean up partial message: " + ErrorText::of(e);
        }
        reply->partialMessageId.reset();
    }
}

QCoro::Task<> ChatLiveReply::storeWithVersions(std::shared_ptr<ReplySession> reply, ChatMessage &message,
                                               QString conversationId)
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    ReplySession &r = *reply;
    // A regenerated reply takes the next slot after its earlier versions.
    if (r.pendingAlternatives) {
        message.alternatives = *r.pendingAlternatives;
        message.alternativeIndex = static_cast<int>(r.pendingAlternatives->size());
    }
    co_await m_open.storeInsertMessage(message, conversationId);
    if (alive.expired()) co_return;
    r.alternativesStored = r.pendingAlternatives.has_value();
    r.replyStored = true;
    if (r.replacedMessageId && r.alternativesStored) {
        // The new reply holds the replaced one as a version now; its images
        // stay with that version.
        const QString replaced = *r.replacedMessageId;
        try {
            co_await m_open.database().deleteMessage(replaced, true);
            r.replacedMessageId.reset();
        } catch (const std::exception &e) {
            qWarning().noquote() << "ChatProvider: the replaced reply could not be removed: " +
                                        QString::fromUtf8(e.what());
        }
    }
}

QCoro::Task<> ChatLiveReply::keepPartialReplyAfterError(QString conversationId, QString text,
                                                        std::shared_ptr<ReplySession> session)
{
    // A stream that failed part-way keeps what had arrived as the reply, next to
    // the error, instead of dropping it with the partial row.
    if (text.trimmed().isEmpty()) co_return;
    ChatMessage reply;
    reply.id = ChatRules::newConversationId();
    // Its hidden tags go into their fields, as for a reply that finished.
    const ChatImageQueue::AssistantImageContent split =
        ChatImageQueue::assistantContentWithImagePrompt(text, std::nullopt, false);
    reply.content = split.content;
    reply.expression = split.expression;
    reply.imagePrompt = split.imagePrompt;
    if (reply.content.trimmed().isEmpty()) co_return;
    reply.role = QStringLiteral("assistant");
    reply.timestamp = m_clock.now();
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    try {
        if (session)
            co_await storeWithVersions(session, reply, conversationId);
        else
            co_await m_open.storeInsertMessage(reply, conversationId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "⚠️ Could not keep the partial reply: " + ErrorText::of(e);
        co_return;
    }
    if (alive.expired()) co_return;
    if (m_open.conversation() && m_open.conversation()->id == conversationId) {
        m_open.messages().removeIf([](const ChatMessage &m) { return m.id.startsWith(QLatin1String("temp_")); });
        m_open.messages().append(reply);
    } else {
        m_list.markUnread(conversationId);
    }
    // The chat list's line shows the kept text, as after a reply that finished.
    m_list.refreshAssistantPreviews(QStringList{conversationId});
}
