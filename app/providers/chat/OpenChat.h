#pragma once

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatHotValues.h"
#include "providers/chat/ChatToast.h"
#include "services/memory/MemoryService.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class DatabaseService;
class QTimer;
class ReplyPipeline;
class ReplySession;
class SettingsProvider;

// The chat that is open: its conversation and messages, whether a reply is
// being sent for it, its error and status lines, the replies in progress (at
// most one of them shown here, others answering chats in the background), the
// store the messages are written to, and the notifications the screens listen
// to. Setters only store: the caller notifies once it has changed all it meant to.
//
// The status, error and loading lines are those of the shown reply while one
// runs, else the chat's own (for example "Cancelled" after a stop).
class OpenChat : public QObject
{
    Q_OBJECT

public:
    using ReplyPtr = std::shared_ptr<ReplySession>;
    // Delay after which "Cancelled" is cleared.
    static constexpr int kCancelledStatusMs = 800;

    explicit OpenChat(QObject *parent = nullptr);
    ~OpenChat() override;

    // ---- The conversation and its messages (callers notify) ----
    const std::optional<ChatConversation> &conversation() const { return m_conversation; }
    std::optional<ChatConversation> &conversation() { return m_conversation; }
    void setConversation(std::optional<ChatConversation> conversation) { m_conversation = std::move(conversation); }
    const QList<ChatMessage> &messages() const { return m_messages; }
    QList<ChatMessage> &messages() { return m_messages; }
    void setMessages(QList<ChatMessage> messages) { m_messages = std::move(messages); }
    QString conversationId() const { return m_conversation ? m_conversation->id : QString(); }
    // Whether the reply's chat is the open one.
    bool isOpen(const ReplySession &reply) const;
    // The messages of the reply's chat: the open list while it is open, else
    // the copy the reply kept when the user left it (empty when none was kept).
    const QList<ChatMessage> &messagesOf(const ReplySession &reply) const;
    QList<ChatMessage> &messagesOf(ReplySession &reply);
    // The open chat is a group chat.
    bool isGroupChat() const;

    // ---- Sending ----
    bool isSendingMessage() const { return m_sending; }
    void setSendingMessage(bool sending) { m_sending = sending; }
    const std::optional<QString> &sendingConversationId() const { return m_sendingConversationId; }
    void setSendingConversationId(std::optional<QString> id) { m_sendingConversationId = std::move(id); }
    // A chat whose reply went on in the background when another was opened.
    const std::optional<QString> &backgroundGeneratingConversationId() const { return m_backgroundConversationId; }
    void setBackgroundGeneratingConversationId(std::optional<QString> id)
    {
        m_backgroundConversationId = std::move(id);
    }
    bool isCompacting() const { return m_compacting; }
    void setCompacting(bool compacting) { m_compacting = compacting; }
    // A compaction request still runs after a stop cleared the compacting flag;
    // no send may start until it has ended.
    bool compactionInFlight() const { return m_compactionInFlight; }
    void setCompactionInFlight(bool running) { m_compactionInFlight = running; }
    bool compactionCancelRequested() const { return m_compactionCancelRequested; }
    void setCompactionCancelRequested(bool requested) { m_compactionCancelRequested = requested; }
    bool isAutonomousRunning() const { return m_autonomousRunning; }
    void setAutonomousRunning(bool running) { m_autonomousRunning = running; }
    bool autonomousStopRequested() const { return m_autonomousStopRequested; }
    void setAutonomousStopRequested(bool requested) { m_autonomousStopRequested = requested; }
    // No reply is being sent, no compaction is shown and no compaction request runs.
    bool canStartSend() const { return !m_sending && !m_compacting && !m_compactionInFlight; }
    // The server session of the chat is known to hold its history.
    bool sessionWarm() const { return m_sessionWarm; }
    void setSessionWarm(bool warm) { m_sessionWarm = warm; }
    // The stored user message being sent again in place.
    const std::optional<QString> &replayMessageId() const { return m_replayMessageId; }
    void setReplayMessageId(std::optional<QString> id) { m_replayMessageId = std::move(id); }

    // ---- The replies in progress ----
    const QList<std::shared_ptr<ReplyPipeline>> &pipelines() const { return m_pipelines; }
    void addPipeline(std::shared_ptr<ReplyPipeline> pipeline);
    // Drops the reply's pipeline (it stays alive while its run holds it).
    void removePipeline(const ReplyPtr &reply);
    // The reply has ended: its timers stop, its pipeline is dropped and those
    // waiting for it hear ReplySession::ended.
    void endReply(const ReplyPtr &reply);
    // Waits until no other reply of the same chat runs (one stopped but not yet ended).
    QCoro::Task<> waitForEarlierReplies(ReplyPtr reply);
    // Another chat opens: a reply still running here goes on in the background,
    // reading its history from the messages it keeps.
    void moveSendToBackground();
    // The sessions of the replies held now, oldest first.
    QList<ReplyPtr> runningReplies() const;
    // The reply whose conversation is open and shown, if one runs.
    ReplyPipeline *foregroundPipeline() const;
    ReplySession *foregroundReply() const;
    // The settings holder of the reply's send (none when the send had none).
    SettingsProvider *settingsHolderOf(const ReplySession &reply) const;
    // A reply is produced for the open chat or in the background (one chat's or several).
    bool isGeneratingReply() const;
    // The settings holder handed in at start-up, and the one of the running send.
    void setSendSettingsProvider(SettingsProvider *provider);
    SettingsProvider *sendSettingsProvider() const;
    SettingsProvider *startupSettingsProvider() const;

    // ---- Error, status and loading lines ----
    const std::optional<QString> &error() const;
    const std::optional<QString> &errorDetail() const;
    // The chat's own lines, shown while no reply of the open chat runs.
    void setError(std::optional<QString> error) { m_error = std::move(error); }
    void setErrorDetail(std::optional<QString> detail) { m_errorDetail = std::move(detail); }
    const std::optional<QString> &ownError() const { return m_error; }
    const std::optional<QString> &ownErrorDetail() const { return m_errorDetail; }
    std::optional<QString> &ownError() { return m_error; }
    std::optional<QString> &ownErrorDetail() { return m_errorDetail; }
    // Clears the shown reply's error and the chat's own.
    void clearErrors();
    const std::optional<QString> &streamingStatus() const;
    const std::optional<QString> &ownStreamingStatus() const { return m_status; }
    // A new send starts with no status, phases or progress of the chat's own.
    void resetOwnStatus();
    // The status of the shown reply (or the chat's own when none runs).
    void setStreamingStatus(std::optional<QString> status);
    void setReplyStatus(ReplySession &reply, std::optional<QString> status);
    // "Cancelled", shown after a stop, is cleared a moment later.
    void clearCancelledLater();
    QStringList streamingPhaseLog() const;
    std::optional<double> streamingProgress() const;
    void setOwnProgress(std::optional<double> progress) { m_progress = progress; }
    bool isModelLoading() const;
    std::optional<double> modelLoadingProgress() const;
    bool ownModelLoading() const { return m_modelLoading; }
    void setOwnModelLoading(bool loading, std::optional<double> progress = std::nullopt);
    // Hides the reply's loading banner (the shown reply's when none is given) and the chat's own.
    void clearModelLoadingBanner(ReplySession *reply = nullptr);
    const std::optional<QString> &currentReasoning() const;
    bool isInReasoningMode() const;
    bool thinkingBudgetNotice() const { return m_thinkingBudgetNotice; }
    void setThinkingBudgetNotice(bool shown) { m_thinkingBudgetNotice = shown; }
    // The reply of the open chat was asked to stop.
    bool cancelRequested() const;
    // The text streamed so far by the open chat's reply ("" when none).
    QString partialResponseContent() const;
    std::optional<QString> partialMessageId() const;
    bool isPartialSaveTimerActive() const;
    // A notice the screen shows once.
    void setPendingToast(ChatToast toast) { m_pendingToast = toast; }
    const std::optional<ChatToast> &pendingToast() const { return m_pendingToast; }
    std::optional<ChatToast> takePendingToast();

    // How long a shown reply thought (by message id), for the replies of this run.
    void setThinkingDuration(const QString &messageId, qint64 ms) { m_thinkingDurationsMs.insert(messageId, ms); }
    std::optional<qint64> thinkingDurationFor(const QString &messageId) const;
    // The last reply ended well in the open chat (a review may be asked for once).
    void setReviewEligibleReply(bool eligible) { m_reviewEligibleReply = eligible; }
    bool takeReviewEligibleReply() { return std::exchange(m_reviewEligibleReply, false); }

    // ---- Memory changes of the replies' tool calls ----
    // Those made since the last flush, and those listed under each reply (by message id).
    QList<MemoryEvent> &pendingToolMemoryEvents() { return m_pendingToolMemoryEvents; }
    const QList<MemoryEvent> &pendingToolMemoryEvents() const { return m_pendingToolMemoryEvents; }
    QHash<QString, QList<MemoryEvent>> &memoryEvents() { return m_memoryEvents; }
    QList<MemoryEvent> memoryEventsFor(const QString &messageId) const { return m_memoryEvents.value(messageId); }
    void setMemoryEvents(const QString &messageId, QList<MemoryEvent> events);

    // ---- Notifications ----
    // Notifies the screens and pauses or schedules background sync.
    void notifyListeners();
    // Emits the signals of the lines that change while a reply streams, where they changed.
    void notifyHot();
    ChatHotValues hotValues() const;

    // ---- The store (the engine owns a database handle unless one is given) ----
    void setDatabaseService(DatabaseService *database) { m_database = database; }
    DatabaseService *databaseService() const { return m_database; }
    DatabaseService &database();
    QCoro::Task<QList<ChatConversation>> storeAllConversations();
    QCoro::Task<QList<ChatMessage>> storeMessages(QString conversationId);
    QCoro::Task<> storeInsertConversation(ChatConversation conversation);
    QCoro::Task<> storeUpdateConversation(ChatConversation conversation);
    QCoro::Task<> storeDeleteConversation(QString conversationId);
    QCoro::Task<> storeInsertMessage(ChatMessage message, QString conversationId);
    QCoro::Task<> storeUpdateMessage(ChatMessage message, QString conversationId);
    QCoro::Task<> storeDeleteMessage(QString messageId);
    QCoro::Task<QHash<QString, std::optional<QString>>> storeLastAssistantPreviews(QStringList conversationIds);

Q_SIGNALS:
    void changed();
    void messagesChanged();
    void isSendingMessageChanged();
    void errorChanged();
    void streamingStatusChanged();
    void streamingProgressChanged();
    void modelLoadingChanged();
    void reasoningChanged();
    void thinkingBudgetNoticeChanged();
    void syncPauseRequested();
    void syncScheduleRequested();

private:
    // A reply being generated holds the screen awake (one hold, however many replies).
    void syncLiveActivity();

    DatabaseService *m_database = nullptr;
    std::unique_ptr<DatabaseService> m_ownDatabase;

    std::optional<ChatConversation> m_conversation;
    QList<ChatMessage> m_messages;
    bool m_sending = false;
    std::optional<QString> m_sendingConversationId;
    std::optional<QString> m_backgroundConversationId;
    bool m_compacting = false;
    bool m_compactionInFlight = false;
    bool m_compactionCancelRequested = false;
    bool m_autonomousRunning = false;
    bool m_autonomousStopRequested = false;
    bool m_sessionWarm = false;
    std::optional<QString> m_replayMessageId;

    std::optional<QString> m_error;
    std::optional<QString> m_errorDetail;
    std::optional<QString> m_status;
    QStringList m_phaseLog;
    std::optional<double> m_progress;
    bool m_modelLoading = false;
    std::optional<double> m_modelLoadingProgress;
    bool m_thinkingBudgetNotice = false;
    std::optional<ChatToast> m_pendingToast;
    QHash<QString, qint64> m_thinkingDurationsMs;
    bool m_reviewEligibleReply = false;
    QTimer *m_cancelledStatusTimer = nullptr;

    QList<MemoryEvent> m_pendingToolMemoryEvents;
    QHash<QString, QList<MemoryEvent>> m_memoryEvents;

    QPointer<SettingsProvider> m_sendSettingsProvider;
    bool m_liveActivityHeld = false;
    ChatHotValues m_lastHot;

    // The pipelines of the replies in progress, each with its conversation.
    // Last, so they go before the store they write to.
    QList<std::shared_ptr<ReplyPipeline>> m_pipelines;
};
