// State, notification, the small state operations and stopping a reply.
#include "providers/ChatProvider.h"
#include "providers/ChatProviderReplyHost.h"

#include "models/ProviderKind.h"
#include "premium/PersonaAnalyticsService.h"
#include "providers/SettingsProvider.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ConversationListModel.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/MessageListModel.h"
#include "providers/chat/PendingOperation.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/LocalInferenceEngine.h"
#include "services/storage/DatabaseService.h"
#include "services/usb/UsbBridgeService.h"
#include "services/widgets/LiveActivityService.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

// Answers what the interface asks about the reply being generated, tells listeners when that
// changes, and carries out a stop. Many values exist twice: in the ReplySession of a running
// reply, and as members of this object for when no reply is in the foreground. The getters go
// through foregroundReply() to choose between the two, so resetting a value usually means
// resetting both. Code that changes state finishes its changes first and then calls
// notifyListeners(), which emits the signals, updates the live activity and pauses or schedules
// sync. stopGeneration() drops the foreground flag, which makes the getters fall back to the
// members holding "Cancelled".
ChatProvider::ChatProvider(QObject *parent) : QObject(parent), m_clock([] { return Timestamp::now(); })
{
    // Nothing starts here: no timer runs, no database is touched.
    m_conversationModel = new ConversationListModel(this);
    m_messageModel = new MessageListModel(this);
    m_cancelledStatusTimer = new QTimer(this);
    m_cancelledStatusTimer->setSingleShot(true);
    m_cancelledStatusTimer->setInterval(kCancelledStatusMs);
    // The text is checked again because another status may have taken its place during the delay,
    // and that one must not be wiped.
    connect(m_cancelledStatusTimer, &QTimer::timeout, this, [this] {
        if (streamingStatus() == QStringLiteral("Cancelled")) {
            _setStreamingStatus(std::nullopt);
            notifyListeners();
        }
    });
}

// Shows that a model is being loaded before the first piece arrives. A home host only gets its
// hint timer started. The banner is for LM Studio alone, and only with a model selected and load
// parameters being sent; in the other cases the reply is left untouched.
void ChatProvider::_beginPendingModelLoadIfNeeded(ReplySession &reply, const AppSettings &settings, bool omitLoadParams)
{
    if (isHomeHost(settings)) {
        reply.loadHintTimer().start();
        return;
    }
    if (settings.providerKind() != ProviderKind::lmStudio) return;
    if (!settings.selectedModel || settings.selectedModel->isEmpty() || omitLoadParams) return;
    // The old phases go before the new status is set, so the log of this reply starts with the
    // loading step.
    reply.clearPhaseLog();
    reply.isModelLoading = true;
    // No value means the percentage is not known yet, which is different from 0.
    reply.modelLoadingProgress.reset();
    _setReplyStatus(reply, QStringLiteral("Loading model..."));
    notifyListeners();
}

ChatProvider::~ChatProvider()
{
    // Coroutines hold weak pointers to this token and test them after each wait, as
    // _savePartialResponse() does. Resetting it tells them that the members may no longer be
    // touched.
    m_lifeToken.reset();
    // Balances the acquire() in _syncLiveActivity(), since no later notification will release it.
    if (_liveActivityHeld) LiveActivityService::instance().release();
}

// Returns the first pipeline whose session is in the foreground, or null. The pointer is borrowed
// from m_pipelines, so don't keep it across a co_await, during which the list may change.
ReplyPipeline *ChatProvider::foregroundPipeline() const
{
    for (const std::shared_ptr<ReplyPipeline> &pipeline : m_pipelines) {
        if (pipeline->session()->isForeground()) return pipeline.get();
    }
    return nullptr;
}

ReplySession *ChatProvider::foregroundReply() const
{
    const ReplyPipeline *pipeline = foregroundPipeline();
    return pipeline ? pipeline->session().get() : nullptr;
}

// The reply is matched by address, not by id or content, so a copy would not be found. Null comes
// back both when no pipeline runs this reply and when its holder is gone or is not a
// SettingsProvider.
SettingsProvider *ChatProvider::settingsHolderOf(const ReplySession &reply) const
{
    for (const std::shared_ptr<ReplyPipeline> &pipeline : m_pipelines) {
        if (pipeline->session().get() == &reply)
            return qobject_cast<SettingsProvider *>(pipeline->turn().settingsHolder.data());
    }
    return nullptr;
}

// A pipeline counts until it has left m_pipelines, so this can stay true for a while after
// stopGeneration() has cleared _isSendingMessage. Sync and the live activity follow this wider
// answer, not the sending flag.
bool ChatProvider::isGeneratingReply() const
{
    return _isSendingMessage || _backgroundGeneratingConversationId.has_value() || !m_pipelines.isEmpty();
}

// Unlike the status getters, this falls back to the member even while a reply is in the
// foreground, as long as that reply has no error of its own.
const std::optional<QString> &ChatProvider::error() const
{
    const ReplySession *r = foregroundReply();
    return r && r->error ? r->error : _error;
}

const std::optional<QString> &ChatProvider::errorDetail() const
{
    const ReplySession *r = foregroundReply();
    // The choice depends on r->error, not on r->errorDetail, so both getters use the same source.
    // A reply error without detail gives no detail here, rather than the detail of some older
    // error.
    return r && r->error ? r->errorDetail : _errorDetail;
}

// With a reply in the foreground its status counts even when empty; the member is not used to fill
// the gap. The phase log, progress and loading getters follow the same rule.
const std::optional<QString> &ChatProvider::streamingStatus() const
{
    if (const ReplySession *r = foregroundReply()) return r->status();
    return _streamingStatus;
}

QStringList ChatProvider::streamingPhaseLog() const
{
    if (const ReplySession *r = foregroundReply()) return r->phaseLog();
    return _streamingPhaseLog;
}

std::optional<double> ChatProvider::streamingProgress() const
{
    if (const ReplySession *r = foregroundReply()) return r->progress;
    return _streamingProgress;
}

bool ChatProvider::isModelLoading() const
{
    if (const ReplySession *r = foregroundReply()) return r->isModelLoading;
    return _isModelLoading;
}

std::optional<double> ChatProvider::modelLoadingProgress() const
{
    if (const ReplySession *r = foregroundReply()) return r->modelLoadingProgress;
    return _modelLoadingProgress;
}

const std::optional<QString> &ChatProvider::currentReasoning() const
{
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::optional<QString> none;
    if (const ReplySession *r = foregroundReply()) return r->reasoning();
    return none;
}

bool ChatProvider::isInReasoningMode() const
{
    const ReplySession *r = foregroundReply();
    return r && r->inReasoningMode;
}

bool ChatProvider::cancelRequested() const
{
    const ReplySession *r = foregroundReply();
    return r && r->cancelRequested();
}

QString ChatProvider::partialResponseContent() const
{
    const ReplySession *r = foregroundReply();
    return r ? r->replyText() : QString();
}

std::optional<QString> ChatProvider::partialMessageId() const
{
    const ReplySession *r = foregroundReply();
    return r ? r->partialMessageId : std::nullopt;
}

bool ChatProvider::isPartialSaveTimerActive() const
{
    const ReplySession *r = foregroundReply();
    // The timer accessor is not const, hence the cast; only isActive() is read and the reply isn't
    // changed.
    return r && const_cast<ReplySession *>(r)->partialSaveTimer().isActive();
}

QString ChatProvider::currentReasoningForQml() const
{
    return currentReasoning().value_or(QString());
}

// Takes a snapshot of the values that change often during a reply, through the same getters the
// interface uses. notifyHot() compares two of them to find out which signals are due.
ChatProvider::HotValues ChatProvider::hotValues() const
{
    HotValues v;
    v.sending = _isSendingMessage;
    v.error = error();
    v.errorDetail = errorDetail();
    v.status = streamingStatus();
    v.phases = streamingPhaseLog();
    v.progress = streamingProgress();
    v.loading = isModelLoading();
    v.loadingProgress = modelLoadingProgress();
    v.reasoningMode = isInReasoningMode();
    v.budgetNotice = _thinkingBudgetNotice;
    // The reasoning grows with the reply: compared by identity and size, never by content.
    if (const std::optional<QString> &r = currentReasoning()) {
        // The address is kept only for comparison and must not be dereferenced, because the text
        // may have been reallocated or freed by then. The size is needed as well: text growing
        // from 10 to 14 characters within the same buffer keeps its address.
        v.reasoningData = r->constData();
        v.reasoningSize = r->size();
    }
    return v;
}

// Emits a signal only for the groups that differ from the last snapshot, which makes it cheap
// enough to call for small changes. A new hot value needs a field in HotValues, a line in
// hotValues() and a comparison here.
void ChatProvider::notifyHot()
{
    const HotValues now = hotValues();
    // The new snapshot is stored before the first signal. A slot that leads back into this
    // function then compares against the current values and doesn't emit the same changes again.
    const HotValues before = std::exchange(m_lastHot, now);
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

// The pointer is not owned and has to outlive its use here. Null makes database() create its own
// service at the next access.
void ChatProvider::setDatabaseService(DatabaseService *database)
{
    m_database = database;
}

void ChatProvider::setClock(Clock clock)
{
    // An empty function is replaced by the real clock, so now() can call m_clock without a check.
    m_clock = clock ? std::move(clock) : Clock([] { return Timestamp::now(); });
}

Timestamp ChatProvider::now() const
{
    return m_clock();
}

void ChatProvider::notifyListeners()
{
    // These two go out on every call, whether or not anything changed, while notifyHot() filters.
    // Code that touches only hot values can call notifyHot() alone, as _clearModelLoadingBanner()
    // does.
    Q_EMIT changed();
    Q_EMIT messagesChanged();
    notifyHot();
    _syncLiveActivity();
    // Background sync is paused while a reply is generated, so no sync pass
    // rewrites a conversation that a reply is being stored into.
    if (isGeneratingReply()) {
        Q_EMIT syncPauseRequested();
    } else {
        Q_EMIT syncScheduleRequested();
    }
}

// Acts only when generating starts or ends. If a second reply begins while the first is running
// and both then finish, there is still one acquire() and one release().
void ChatProvider::_syncLiveActivity()
{
    const bool generating = isGeneratingReply();
    if (generating == _liveActivityHeld) return;
    // Recorded before the service is called, so the flag matches the request that follows; the
    // destructor relies on it too.
    _liveActivityHeld = generating;
    if (!generating) {
        LiveActivityService::instance().release();
        return;
    }
    std::optional<AppSettings> settings;
    if (_sendSettingsProvider) settings = _sendSettingsProvider->settings;
    // Title and model are read once, at the start. A rename during the reply doesn't reach the
    // activity, because the early return above is taken until generating ends.
    const QString title = _currentConversation ? _currentConversation->title : QString();
    const QString model = settings ? settings->selectedModel.value_or(QString()) : QString();
    LiveActivityService::instance().acquire(title.isEmpty() ? QStringLiteral("Chat") : title, QStringLiteral("chat"),
                                            model.isEmpty() ? QStringLiteral("AI Model") : model, settings);
}

QString ChatProvider::currentConversationId() const
{
    return _currentConversation ? _currentConversation->id : QString();
}

QString ChatProvider::currentConversationTitle() const
{
    return _currentConversation ? _currentConversation->title : QString();
}

// Builds a fresh list of plain maps at each call, so QML gets a copy that doesn't follow later
// changes. Missing folders and previews become empty strings, which means QML can't tell "none"
// from "empty".
QVariantList ChatProvider::conversationsForQml() const
{
    QVariantList out;
    for (const ChatConversation &c : listedConversations()) {
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("title"), c.title},
                               {QStringLiteral("updatedAt"), c.updatedAt.toIso8601()},
                               {QStringLiteral("folderId"), c.folderId.value_or(QString())},
                               {QStringLiteral("unread"), _unreadConversationIds.contains(c.id)},
                               {QStringLiteral("preview"), _assistantPreviews.value(c.id).value_or(QString())}});
    }
    return out;
}

QVariantList ChatProvider::currentMessagesForQml() const
{
    QVariantList out;
    for (const ChatMessage &m : _currentMessages) {
        out.append(QVariantMap{{QStringLiteral("id"), m.id},
                               {QStringLiteral("role"), m.role},
                               {QStringLiteral("content"), m.content},
                               {QStringLiteral("timestamp"), m.timestamp.toIso8601()}});
    }
    return out;
}

void ChatProvider::dismissThinkingBudgetNotice()
{
    if (!_thinkingBudgetNotice) return;
    _thinkingBudgetNotice = false;
    notifyListeners();
}

// No value means nothing was recorded for this message, which keeps it apart from a recorded
// duration of 0 ms.
std::optional<qint64> ChatProvider::thinkingDurationFor(const QString &messageId) const
{
    auto it = _thinkingDurationsMs.constFind(messageId);
    if (it == _thinkingDurationsMs.constEnd()) return std::nullopt;
    return *it;
}

void ChatProvider::clearError()
{
    // Both places are cleared: with only the reply's error gone, error() would fall through to
    // _error and show an older one.
    if (ReplySession *r = foregroundReply()) {
        r->error.reset();
        r->errorDetail.reset();
    }
    _error.reset();
    _errorDetail.reset();
    notifyListeners();
}

// Hands the toast out once. The slot is emptied on reading, so a second call gets nothing until
// another toast is set.
std::optional<ChatToast> ChatProvider::takePendingToast()
{
    std::optional<ChatToast> toast = _pendingToast;
    _pendingToast.reset();
    return toast;
}

bool ChatProvider::takeReviewEligibleReply()
{
    const bool eligible = _reviewEligibleReply;
    _reviewEligibleReply = false;
    return eligible;
}

std::optional<QString> ChatProvider::assistantPreviewFor(const QString &conversationId) const
{
    return _assistantPreviews.value(conversationId);
}

json ChatProvider::_withLastUsedModel(const json &chatSettings, const std::optional<QString> &modelId)
{
    // Without a model the settings come back unchanged, so an earlier remembered model is kept
    // rather than overwritten with an empty one.
    if (!modelId || modelId->isEmpty()) return chatSettings;
    return ChatSettingsKeys::with(chatSettings, ChatSettingsKeys::lastUsedModel, modelId->toStdString());
}

// The arguments are taken by value because the coroutine may be suspended after the caller's own
// objects are gone. Turns without a persona, or with the built-in default one, are not recorded.
QCoro::Task<> ChatProvider::_recordPersonaAnalytics(QString replyText, AppSettings settings,
                                                    std::optional<double> tokensPerSecond)
{
    const QString personaId = settings.selectedSystemPromptId.value_or(QString());
    if (personaId.isEmpty() || personaId == QLatin1String("builtin_persona_default")) co_return;
    co_await PersonaAnalyticsService::instance().recordAssistantTurn(replyText, personaId, tokensPerSecond);
}

bool ChatProvider::isHomeHost(const AppSettings &settings)
{
    return settings.providerKind() == ProviderKind::parvelDesktop;
}

bool ChatProvider::isGroupChat() const
{
    return _currentConversation &&
           ChatSettingsKeys::isTrue(_currentConversation->settings.json(), ChatSettingsKeys::isGroupChat);
}

QString ChatProvider::groupTurnMode() const
{
    if (!_currentConversation) return QStringLiteral("roundRobin");
    // A value that is not text reads as the default.
    return ChatSettingsKeys::stringValue(_currentConversation->settings.json(), ChatSettingsKeys::turnMode)
        .value_or(QStringLiteral("roundRobin"));
}

QStringList ChatProvider::failedMessageIds() const
{
    if (!_currentConversation) return {};
    return FailedMessages::read(_currentConversation->settings.json());
}

// Stops the open chat's reply, or every reply when no chat is open. With chat A open and chat B
// also streaming, only A is cancelled here, and _cancelActiveGenerations() then leaves the shared
// streams open for B.
void ChatProvider::stopGeneration()
{
    // A running compaction stops too (its request ends at the next piece).
    if (m_compactionInFlight) m_compactionCancelRequested = true;
    if (!_isSendingMessage && !_backgroundGeneratingConversationId && !_isAutonomousRunning && m_pipelines.isEmpty() &&
        !_isCompacting) {
        return;
    }
    // The open chat's reply stops, and what it had streamed is kept as its
    // reply; replies of other chats stream on. With no chat open every reply stops.
    QList<ReplyPtr> stopping;
    for (const ReplyPtr &r : runningReplies()) {
        if (_currentConversation && !_isReplyOpen(*r)) continue;
        r->requestCancel();
        // From here the getters no longer read this reply, so the "Cancelled" set below on the
        // member becomes visible even though the pipeline is still winding down.
        r->setForeground(false);
        r->loadHintTimer().stop();
        stopping.append(r);
    }
    _autonomousStopRequested = true;
    _isAutonomousRunning = false;
    if (m_group) m_group->stop();
    _isSendingMessage = false;
    // The compaction request itself may still be running: canStartSend() keeps
    // refusing sends until it has ended (m_compactionInFlight).
    _isCompacting = false;
    // A background reply belonging to another chat keeps its mark, as it was not stopped.
    if (!_currentConversation || _backgroundGeneratingConversationId == _currentConversation->id)
        _backgroundGeneratingConversationId.reset();
    _sendingConversationId.reset();
    _setStreamingStatus(QStringLiteral("Cancelled"));
    _cancelActiveGenerations(stopping);
    // Temporary rows exist only in the list on screen; they go before listeners are told, so none
    // is drawn again.
    _currentMessages.removeIf([](const ChatMessage &m) { return FailedMessages::isTempId(m.id); });
    notifyListeners();
    // Started last, and only after the status is set, so the message stays for its full time. A
    // second stop restarts the countdown.
    m_cancelledStatusTimer->start();
}

// The service calls below close every stream they have and can't pick out one reply. They are
// therefore made only when each running reply is either in the list or already cancelled; a single
// other one, such as a background chat, makes the function return early. With no running replies
// they are made as well.
void ChatProvider::_cancelActiveGenerations(const QList<ReplyPtr> &stopping)
{
    for (const ReplyPtr &r : runningReplies()) {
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

// Null stands for the foreground reply. The members are cleared in either case, because the
// getters read them as soon as no reply is in the foreground.
void ChatProvider::_clearModelLoadingBanner(ReplySession *reply)
{
    if (ReplySession *r = reply ? reply : foregroundReply()) {
        r->isModelLoading = false;
        r->modelLoadingProgress.reset();
        r->progress.reset();
    }
    _isModelLoading = false;
    _modelLoadingProgress.reset();
    _streamingProgress.reset();
    notifyHot();
}

// Ends the network watch for one reply and turns a noted network loss into its visible error.
void ChatProvider::_finishNetworkWatchForSend(ReplySession &reply)
{
    reply.lanTarget.reset();
    bool watched = false;
    // The timer is shared. If two replies are watched, the first to finish finds the other's
    // lanTarget and leaves the timer running; the second finds none and stops it.
    for (const ReplyPtr &r : runningReplies())
        watched = watched || (r.get() != &reply && r->lanTarget);
    if (m_networkLossTimer && !watched) m_networkLossTimer->stop();
    if (reply.networkLossError) {
        // The noted loss replaces whatever error the reply already had, and is then reset so that
        // a second call can't apply it again.
        reply.error = reply.networkLossError->first;
        reply.errorDetail = reply.networkLossError->second;
        reply.networkLossError.reset();
    }
}
