/*
 * Keeps the state of the chat on screen and answers the screens from two places: the foreground
 * reply, found by searching the held pipelines, or the chat's own members when there is none. A
 * reply enters through addPipeline and leaves through endReply, which also wakes a reply waiting
 * in waitForEarlierReplies. When the user leaves the chat, moveSendToBackground has to run while
 * the old conversation is still set, because it copies that chat's messages into its replies.
 * After changing state, callers run notifyListeners, or notifyHot for the streaming lines alone;
 * the former also updates the live activity hold and background sync.
 */
#include "providers/chat/OpenChat.h"

#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/StreamingPhase.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/settings/SettingsProvider.h"
#include "services/storage/DatabaseService.h"
#include "services/widgets/LiveActivityService.h"
#include "utils/NextSignal.h"

#include <QTimer>

OpenChat::OpenChat(QObject *parent) : QObject(parent)
{
    m_cancelledStatusTimer = new QTimer(this);
    m_cancelledStatusTimer->setSingleShot(true);
    m_cancelledStatusTimer->setInterval(kCancelledStatusMs);
    connect(m_cancelledStatusTimer, &QTimer::timeout, this, [this] {
        // The status is checked again because it may have been cleared or replaced since the timer
        // started; a newer status has to stay.
        if (streamingStatus() == QStringLiteral("Cancelled")) {
            setStreamingStatus(std::nullopt);
            notifyListeners();
        }
    });
}

OpenChat::~OpenChat()
{
    // The flag pairs acquire with release, so a chat destroyed in the middle of a reply still
    // gives its hold back.
    if (m_liveActivityHeld) LiveActivityService::instance().release();
}

bool OpenChat::isOpen(const ReplySession &reply) const
{
    return m_conversation && m_conversation->id == reply.conversationId();
}

const QList<ChatMessage> &OpenChat::messagesOf(const ReplySession &reply) const
{
    // Static because a reference is returned: the empty list has to outlive the call.
    static const QList<ChatMessage> none;
    if (isOpen(reply)) return m_messages;
    return reply.away ? reply.away->messages : none;
}

// Which list is returned depends on the chat open at the time of the call, so ask again after a
// suspension instead of keeping the reference. For a chat that is not open, a missing copy is
// created empty, so that writes have somewhere to go.
QList<ChatMessage> &OpenChat::messagesOf(ReplySession &reply)
{
    if (isOpen(reply)) return m_messages;
    if (!reply.away) reply.away.emplace();
    return reply.away->messages;
}

bool OpenChat::isGroupChat() const
{
    return m_conversation && ChatSettingsKeys::isTrue(m_conversation->settings.json(), ChatSettingsKeys::isGroupChat);
}

// ---- The replies in progress ----

void OpenChat::addPipeline(std::shared_ptr<ReplyPipeline> pipeline)
{
    m_pipelines.append(std::move(pipeline));
}

void OpenChat::removePipeline(const ReplyPtr &reply)
{
    m_pipelines.removeIf([&](const std::shared_ptr<ReplyPipeline> &p) { return p->session() == reply; });
}

void OpenChat::endReply(const ReplyPtr &reply)
{
    reply->cancelDisplayRefresh();
    reply->partialSaveTimer().stop();
    reply->loadHintTimer().stop();
    // The pipeline goes before the signal: a waiter that resumes looks through the running replies
    // again, and would otherwise find this one and wait for a signal already sent.
    removePipeline(reply);
    Q_EMIT reply->ended();
}

QCoro::Task<> OpenChat::waitForEarlierReplies(ReplyPtr reply)
{
    // Looks again after each wait, since several replies of the chat may still be running. With A
    // and B held before this reply, it waits for B (the last match wins), then for A if that has
    // not ended yet.
    for (;;) {
        // Holds the other session alive through the wait, as endReply drops its pipeline before
        // emitting the signal.
        ReplyPtr other;
        for (const ReplyPtr &r : runningReplies()) {
            if (r != reply && r->conversationId() == reply->conversationId()) other = r;
        }
        if (!other || reply->cancelRequested()) co_return;
        setStreamingStatus(QStringLiteral("Waiting for the previous reply…"));
        notifyListeners();
        co_await NextSignal(other.get(), &ReplySession::ended);
    }
}

void OpenChat::moveSendToBackground()
{
    // The replies of the chat being left keep what they read their history
    // from (a stopped one still running too).
    for (const ReplyPtr &r : runningReplies()) {
        // Copied before the sending check below, so a stopped reply that has not ended yet gets
        // its history too.
        if (isOpen(*r)) r->away = ReplySession::AwayChat{messages(), sessionWarm()};
    }
    if (!isSendingMessage()) return;
    std::optional<QString> away = sendingConversationId();
    // Without a recorded id for the send, the chat being left is taken as the one generating.
    if (!away && conversation()) away = conversation()->id;
    setBackgroundGeneratingConversationId(std::move(away));
    setSendingMessage(false);
    // The reply goes on storing into its own conversation, unseen; its status,
    // progress and reasoning leave the screen with it.
    for (const ReplyPtr &r : runningReplies()) {
        r->setForeground(false);
    }
    // No reply is in the foreground any more, so this clears the chat's own line. Done before the
    // loop, it would wipe the status of the reply that goes on.
    setStreamingStatus(std::nullopt);
    setOwnProgress(std::nullopt);
}

// Returns a new list of shared pointers, so callers can go through it while pipelines are added or
// removed.
QList<OpenChat::ReplyPtr> OpenChat::runningReplies() const
{
    QList<ReplyPtr> replies;
    replies.reserve(m_pipelines.size());
    for (const std::shared_ptr<ReplyPipeline> &p : m_pipelines)
        replies.append(p->session());
    return replies;
}

// The raw pointer is good only while the pipeline stays in the list; callers should not keep it
// across a suspension.
ReplyPipeline *OpenChat::foregroundPipeline() const
{
    for (const std::shared_ptr<ReplyPipeline> &pipeline : m_pipelines) {
        if (pipeline->session()->isForeground()) return pipeline.get();
    }
    return nullptr;
}

ReplySession *OpenChat::foregroundReply() const
{
    const ReplyPipeline *pipeline = foregroundPipeline();
    return pipeline ? pipeline->session().get() : nullptr;
}

// Matches by the session's address; the result is null as well once the reply's pipeline has been
// dropped.
SettingsProvider *OpenChat::settingsHolderOf(const ReplySession &reply) const
{
    for (const std::shared_ptr<ReplyPipeline> &pipeline : m_pipelines) {
        if (pipeline->session().get() == &reply) return pipeline->turn().settingsHolder.data();
    }
    return nullptr;
}

bool OpenChat::isGeneratingReply() const
{
    // Any of the three is enough: the sending flag also counts while no pipeline is held, and a
    // stopped reply counts until its pipeline goes.
    return m_sending || m_backgroundConversationId.has_value() || !m_pipelines.isEmpty();
}

void OpenChat::setSendSettingsProvider(SettingsProvider *provider)
{
    m_sendSettingsProvider = provider;
}

SettingsProvider *OpenChat::sendSettingsProvider() const
{
    // While the open chat's reply runs, the holder its send was given.
    if (const ReplyPipeline *pipeline = foregroundPipeline()) return pipeline->turn().settingsHolder.data();
    return m_sendSettingsProvider;
}

SettingsProvider *OpenChat::startupSettingsProvider() const
{
    return m_sendSettingsProvider;
}

// ---- Error, status and loading lines ----

const std::optional<QString> &OpenChat::error() const
{
    const ReplySession *r = foregroundReply();
    // Falls back to the chat's own error when the reply has none, unlike the status and progress
    // lines, where a shown reply's empty value stands.
    return r && r->error ? r->error : m_error;
}

const std::optional<QString> &OpenChat::errorDetail() const
{
    const ReplySession *r = foregroundReply();
    // Chosen by the error, not by the detail, so the two stay a pair: a reply error without detail
    // gives none, never the detail of the chat's own error.
    return r && r->error ? r->errorDetail : m_errorDetail;
}

void OpenChat::clearErrors()
{
    if (ReplySession *r = foregroundReply()) {
        r->error.reset();
        r->errorDetail.reset();
    }
    // Cleared as well, or an older error of the chat would show through once the reply's is gone.
    m_error.reset();
    m_errorDetail.reset();
}

const std::optional<QString> &OpenChat::streamingStatus() const
{
    if (const ReplySession *r = foregroundReply()) return r->status();
    return m_status;
}

void OpenChat::setStreamingStatus(std::optional<QString> status)
{
    // A real new status calls off the pending clearing of "Cancelled"; an empty one leaves the
    // timer running, which then finds nothing to clear.
    if (status && *status != QLatin1String("Cancelled")) m_cancelledStatusTimer->stop();
    if (ReplySession *reply = foregroundReply()) {
        reply->setStatus(status);
        return;
    }
    StreamingPhase::setStatus(m_status, m_phaseLog, status);
}

void OpenChat::setReplyStatus(ReplySession &reply, std::optional<QString> status)
{
    // The timer belongs to the screen: a background reply that stopped it would leave "Cancelled"
    // standing there.
    if (status && *status != QLatin1String("Cancelled") && reply.isForeground()) m_cancelledStatusTimer->stop();
    reply.setStatus(status);
}

void OpenChat::resetOwnStatus()
{
    m_status.reset();
    m_phaseLog.clear();
    m_progress.reset();
    m_cancelledStatusTimer->stop();
}

void OpenChat::clearCancelledLater()
{
    // Starting a running timer begins its interval again: stops at 0 and 500 ms clear the line at
    // 1300 ms, not at 800.
    m_cancelledStatusTimer->start();
}

QStringList OpenChat::streamingPhaseLog() const
{
    if (const ReplySession *r = foregroundReply()) return r->phaseLog();
    return m_phaseLog;
}

std::optional<double> OpenChat::streamingProgress() const
{
    if (const ReplySession *r = foregroundReply()) return r->progress;
    return m_progress;
}

bool OpenChat::isModelLoading() const
{
    // While a reply is shown its flag alone counts, even if the chat's own loading flag is set.
    if (const ReplySession *r = foregroundReply()) return r->isModelLoading;
    return m_modelLoading;
}

std::optional<double> OpenChat::modelLoadingProgress() const
{
    if (const ReplySession *r = foregroundReply()) return r->modelLoadingProgress;
    return m_modelLoadingProgress;
}

void OpenChat::setOwnModelLoading(bool loading, std::optional<double> progress)
{
    m_modelLoading = loading;
    m_modelLoadingProgress = progress;
}

void OpenChat::clearModelLoadingBanner(ReplySession *reply)
{
    // The chat's own values below are cleared whether or not a reply is found, so the banner does
    // not come back when the reply ends.
    if (ReplySession *r = reply ? reply : foregroundReply()) {
        r->isModelLoading = false;
        r->modelLoadingProgress.reset();
        r->progress.reset();
    }
    m_modelLoading = false;
    m_modelLoadingProgress.reset();
    m_progress.reset();
    notifyHot();
}

const std::optional<QString> &OpenChat::currentReasoning() const
{
    static const std::optional<QString> none;
    if (const ReplySession *r = foregroundReply()) return r->reasoning();
    return none;
}

bool OpenChat::isInReasoningMode() const
{
    const ReplySession *r = foregroundReply();
    return r && r->inReasoningMode;
}

bool OpenChat::cancelRequested() const
{
    const ReplySession *r = foregroundReply();
    return r && r->cancelRequested();
}

QString OpenChat::partialResponseContent() const
{
    const ReplySession *r = foregroundReply();
    return r ? r->replyText() : QString();
}

std::optional<QString> OpenChat::partialMessageId() const
{
    const ReplySession *r = foregroundReply();
    return r ? r->partialMessageId : std::nullopt;
}

bool OpenChat::isPartialSaveTimerActive() const
{
    const ReplySession *r = foregroundReply();
    // The cast is there to reach the timer from a const method; the timer is just read.
    return r && const_cast<ReplySession *>(r)->partialSaveTimer().isActive();
}

std::optional<qint64> OpenChat::thinkingDurationFor(const QString &messageId) const
{
    const auto it = m_thinkingDurationsMs.constFind(messageId);
    // No entry gives no value, which keeps "not recorded" apart from a duration of 0 ms.
    if (it == m_thinkingDurationsMs.constEnd()) return std::nullopt;
    return *it;
}

std::optional<ChatToast> OpenChat::takePendingToast()
{
    // Taking the toast empties the slot, so a second call gets nothing.
    return std::exchange(m_pendingToast, std::nullopt);
}

void OpenChat::setMemoryEvents(const QString &messageId, QList<MemoryEvent> events)
{
    // Replaces the events already listed under the message; it does not add to them.
    m_memoryEvents[messageId] = std::move(events);
}

// ---- Notifications ----

ChatHotValues OpenChat::hotValues() const
{
    ChatHotValues v;
    v.sending = m_sending;
    v.error = error();
    v.errorDetail = errorDetail();
    v.status = streamingStatus();
    v.phases = streamingPhaseLog();
    v.progress = streamingProgress();
    v.loading = isModelLoading();
    v.loadingProgress = modelLoadingProgress();
    v.reasoningMode = isInReasoningMode();
    v.budgetNotice = m_thinkingBudgetNotice;
    // The reasoning grows with the reply: compared by identity and size, never by content.
    if (const std::optional<QString> &r = currentReasoning()) {
        // The pointer is kept for comparison and must not be read through later, as the text may
        // have moved by then. Growth from 100 to 120 characters in the same buffer shows in the
        // size.
        v.reasoningData = r->constData();
        v.reasoningSize = r->size();
    }
    return v;
}

void OpenChat::notifyHot()
{
    const ChatHotValues now = hotValues();
    // The new values are stored before any signal goes out, so a slot that calls notifyHot again
    // compares with them and does not repeat the same signals.
    const ChatHotValues before = std::exchange(m_lastHot, now);
    if (now.sending != before.sending) Q_EMIT isSendingMessageChanged();
    if (now.error != before.error || now.errorDetail != before.errorDetail) Q_EMIT errorChanged();
    if (now.status != before.status || now.phases != before.phases) Q_EMIT streamingStatusChanged();
    if (now.progress != before.progress) Q_EMIT streamingProgressChanged();
    if (now.loading != before.loading || now.loadingProgress != before.loadingProgress) Q_EMIT modelLoadingChanged();
    if (now.reasoningMode != before.reasoningMode || now.reasoningData != before.reasoningData ||
        now.reasoningSize != before.reasoningSize) {
        Q_EMIT reasoningChanged();
    }
    if (now.budgetNotice != before.budgetNotice) Q_EMIT thinkingBudgetNoticeChanged();
}

void OpenChat::notifyListeners()
{
    // These two are sent on every call, without a comparison; the streaming lines go through
    // notifyHot, which compares.
    Q_EMIT changed();
    Q_EMIT messagesChanged();
    notifyHot();
    syncLiveActivity();
    // Background sync is paused while a reply is generated, so no sync pass
    // rewrites a conversation that a reply is being stored into.
    if (isGeneratingReply()) {
        Q_EMIT syncPauseRequested();
    } else {
        Q_EMIT syncScheduleRequested();
    }
}

void OpenChat::syncLiveActivity()
{
    const bool generating = isGeneratingReply();
    // Acts on changes alone: when one of two replies ends, generating is still true and the hold
    // stays as it is.
    if (generating == m_liveActivityHeld) return;
    m_liveActivityHeld = generating;
    if (!generating) {
        LiveActivityService::instance().release();
        return;
    }
    // Title, model and settings are read once, when the hold begins; later changes do not reach
    // the activity while it lasts.
    std::optional<AppSettings> settings;
    if (m_sendSettingsProvider) settings = m_sendSettingsProvider->settings();
    const QString title = m_conversation ? m_conversation->title : QString();
    const QString model = settings ? settings->selectedModel.value_or(QString()) : QString();
    LiveActivityService::instance().acquire(title.isEmpty() ? QStringLiteral("Chat") : title, QStringLiteral("chat"),
                                            model.isEmpty() ? QStringLiteral("AI Model") : model, settings);
}

// ---- The store ----

DatabaseService &OpenChat::database()
{
    // Creates a handle on first use when none was given; from then on databaseService() returns
    // that one too.
    if (!m_database) {
        m_ownDatabase = std::make_unique<DatabaseService>();
        m_database = m_ownDatabase.get();
    }
    return *m_database;
}

QCoro::Task<QList<ChatConversation>> OpenChat::storeAllConversations()
{
    co_return co_await database().getAllConversations();
}

// The id is taken by value, as in the other store calls, so it lives in the coroutine's frame
// while the database works.
QCoro::Task<QList<ChatMessage>> OpenChat::storeMessages(QString conversationId)
{
    co_return co_await database().getMessagesForConversation(conversationId);
}

QCoro::Task<> OpenChat::storeInsertConversation(ChatConversation conversation)
{
    co_await database().insertConversation(conversation);
}

QCoro::Task<> OpenChat::storeUpdateConversation(ChatConversation conversation)
{
    co_await database().updateConversation(conversation);
}

QCoro::Task<> OpenChat::storeDeleteConversation(QString conversationId)
{
    co_await database().deleteConversation(conversationId);
}

QCoro::Task<> OpenChat::storeInsertMessage(ChatMessage message, QString conversationId)
{
    co_await database().insertMessage(message, conversationId);
}

QCoro::Task<> OpenChat::storeUpdateMessage(ChatMessage message, QString conversationId)
{
    Q_UNUSED(conversationId);
    co_await database().updateMessage(message);
}

QCoro::Task<> OpenChat::storeDeleteMessage(QString messageId)
{
    co_await database().deleteMessage(messageId);
}

QCoro::Task<QHash<QString, std::optional<QString>>> OpenChat::storeLastAssistantPreviews(QStringList conversationIds)
{
    co_return co_await database().getLastAssistantPreviews(conversationIds);
}
