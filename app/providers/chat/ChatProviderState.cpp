// State, notification, the small state operations, stopping a reply and
// saving the replies when the app is paused.
#include "providers/chat/ChatProvider.h"

#include "models/ProviderKind.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ConversationListModel.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/MessageListModel.h"
#include "providers/chat/PendingOperation.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/UsbBridgeService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/storage/DatabaseService.h"
#include "services/widgets/LiveActivityService.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

ChatProvider::ChatProvider(QObject *parent) : QObject(parent), m_clock([] { return Timestamp::now(); })
{
    // Nothing starts here: no timer runs, no database is touched.
    m_conversationModel = new ConversationListModel(m_list, this);
    m_messageModel = new MessageListModel(m_open, m_failedTurns, this);
    connect(this, &ChatProvider::changed, m_conversationModel, [m = m_conversationModel] { m->scheduleSync(); });
    connect(this, &ChatProvider::changed, m_messageModel, [m = m_messageModel] { m->scheduleSync(); });
    // A streaming reply refreshes its message without a full change notification.
    connect(this, &ChatProvider::messagesChanged, m_messageModel, [m = m_messageModel] { m->scheduleSync(); });
    // The open chat's notifications are the engine's own to the screens.
    connect(&m_open, &OpenChat::changed, this, &ChatProvider::changed);
    connect(&m_open, &OpenChat::messagesChanged, this, &ChatProvider::messagesChanged);
    connect(&m_open, &OpenChat::isSendingMessageChanged, this, &ChatProvider::isSendingMessageChanged);
    connect(&m_open, &OpenChat::errorChanged, this, &ChatProvider::errorChanged);
    connect(&m_open, &OpenChat::streamingStatusChanged, this, &ChatProvider::streamingStatusChanged);
    connect(&m_open, &OpenChat::streamingProgressChanged, this, &ChatProvider::streamingProgressChanged);
    connect(&m_open, &OpenChat::modelLoadingChanged, this, &ChatProvider::modelLoadingChanged);
    connect(&m_open, &OpenChat::reasoningChanged, this, &ChatProvider::reasoningChanged);
    connect(&m_open, &OpenChat::thinkingBudgetNoticeChanged, this, &ChatProvider::thinkingBudgetNoticeChanged);
    connect(&m_open, &OpenChat::syncPauseRequested, this, &ChatProvider::syncPauseRequested);
    connect(&m_open, &OpenChat::syncScheduleRequested, this, &ChatProvider::syncScheduleRequested);
}

ChatProvider::~ChatProvider()
{
    m_lifeToken.reset();
}

QString ChatProvider::currentReasoningForQml() const
{
    return currentReasoning().value_or(QString());
}

void ChatProvider::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return Timestamp::now(); });
}

Timestamp ChatProvider::now() const
{
    return m_clock();
}

OllamaService &ChatProvider::ollamaService() const
{
    return m_ollama ? *m_ollama : OllamaService::instance();
}

QString ChatProvider::currentConversationTitle() const
{
    return m_open.conversation() ? m_open.conversation()->title : QString();
}

QVariantList ChatProvider::currentMessagesForQml() const
{
    QVariantList out;
    for (const ChatMessage &m : m_open.messages()) {
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("role"), m.role},
                               {QStringLiteral("content"), m.content},
                               {QStringLiteral("timestamp"), m.timestamp.toIso8601()}});
    }
    return out;
}

void ChatProvider::dismissThinkingBudgetNotice()
{
    if (!m_open.thinkingBudgetNotice()) return;
    m_open.setThinkingBudgetNotice(false);
    m_open.notifyListeners();
}

void ChatProvider::clearError()
{
    m_open.clearErrors();
    m_open.notifyListeners();
}

bool ChatProvider::isGroupChat() const
{
    return m_open.isGroupChat();
}

QList<GroupChatParticipant> ChatProvider::groupParticipants()
{
    return groupChat().participants();
}

QCoro::Task<> ChatProvider::resyncGroupSessions()
{
    if (m_group) co_await m_group->resyncParticipantSessions();
}

QString ChatProvider::groupTurnMode() const
{
    if (!m_open.conversation()) return QStringLiteral("roundRobin");
    // A value that is not text reads as the default.
    return ChatSettingsKeys::stringValue(m_open.conversation()->settings.json(), ChatSettingsKeys::turnMode)
        .value_or(QStringLiteral("roundRobin"));
}

QCoro::Task<> ChatProvider::onAppPaused()
{
    // Every running reply is saved, the background ones too.
    const QList<ReplyPtr> replies = m_open.runningReplies();
    bool announced = false;
    for (const ReplyPtr &reply : replies) {
        if (reply->replyText().isEmpty()) continue;
        if (!announced) {
            qInfo().noquote() << QStringLiteral("📱 App paused during streaming – saving partial response");
            announced = true;
        }
        co_await m_liveReply.savePartialResponse(reply);
    }
}

void ChatProvider::stopGeneration()
{
    // A running compaction stops too (its request ends at the next piece).
    if (m_open.compactionInFlight()) m_open.setCompactionCancelRequested(true);
    if (!m_open.isSendingMessage() && !m_open.backgroundGeneratingConversationId() && !m_open.isAutonomousRunning() &&
        m_open.pipelines().isEmpty() && !m_open.isCompacting()) {
        return;
    }
    // The open chat's reply stops, and what it had streamed is kept as its
    // reply; replies of other chats stream on. With no chat open every reply stops.
    QList<ReplyPtr> stopping;
    for (const ReplyPtr &r : m_open.runningReplies()) {
        if (m_open.conversation() && !m_open.isOpen(*r)) continue;
        r->requestCancel();
        r->setForeground(false);
        r->loadHintTimer().stop();
        stopping.append(r);
    }
    m_open.setAutonomousStopRequested(true);
    m_open.setAutonomousRunning(false);
    if (m_group) m_group->stop();
    m_open.setSendingMessage(false);
    // The compaction request itself may still be running: canStartSend() keeps
    // refusing sends until it has ended (m_open.compactionInFlight()).
    m_open.setCompacting(false);
    if (!m_open.conversation() || m_open.backgroundGeneratingConversationId() == m_open.conversation()->id)
        m_open.setBackgroundGeneratingConversationId(std::nullopt);
    m_open.setSendingConversationId(std::nullopt);
    m_open.setStreamingStatus(QStringLiteral("Cancelled"));
    _cancelActiveGenerations(stopping);
    m_open.messages().removeIf([](const ChatMessage &m) { return FailedMessages::isTempId(m.id); });
    m_open.notifyListeners();
    m_open.clearCancelledLater();
}

void ChatProvider::_cancelActiveGenerations(const QList<ReplyPtr> &stopping)
{
    for (const ReplyPtr &r : m_open.runningReplies()) {
        if (!stopping.contains(r) && !r->cancelRequested()) return;
    }
    // The open LM Studio, OpenAI-style and Ollama streams close now; the
    // on-device engine stops at its next piece.
    LMStudioService::cancelAllActiveStreams();
    OllamaService::cancelAllActiveStreams();
    LocalInferenceEngine::instance().cancelActive();
    // In USB mode the computer across the cable stops generating too.
    UsbBridgeService::instance().cancelGenerations();
}
