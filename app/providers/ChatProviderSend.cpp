// The send pipeline: from a typed message to a stored reply, and the route of
// each turn to its reply producer.
#include "providers/ChatProvider.h"
#include "providers/ChatProviderReplyHost.h"

#include "models/CloudApiType.h"
#include "providers/SettingsProvider.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "providers/chat/ResendPlan.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/chat/reply/LmStudioStatefulRoute.h"
#include "providers/chat/reply/OnDeviceRoute.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ToolLoop.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/widgets/WidgetDataService.h"
#include "utils/NetworkPreflightException.h"
#include "utils/NextSignal.h"

#include <QDebug>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

using json = nlohmann::ordered_json;

namespace
{

// Rethrows the stored exception, as its text can be read only from inside a catch. The pointer
// must not be null. Something thrown that is not a std::exception has no text to read, hence the
// fixed wording.
QString sendFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

QCoro::Task<> ChatProvider::sendMessage(QString text, AppSettings settings, SettingsProvider *settingsProvider,
                                        QObject *context, std::optional<QList<FileAttachment>> fileAttachments,
                                        std::optional<QStringList> imageUrls)
{
    co_await _sendMessageImpl(std::move(text), std::move(settings), std::move(fileAttachments), std::move(imageUrls),
                              settingsProvider, context);
}

// The entry for plain text and images. Blank text with no images does nothing, while blank text
// with one image is sent with an empty text. The task is not awaited: it starts at once and goes
// on after this method has returned.
void ChatProvider::sendText(const QString &text, const QStringList &imageUrls)
{
    SettingsProvider *settingsProvider = sendSettingsProvider();
    const QString trimmed = text.trimmed();
    if (!settingsProvider || (trimmed.isEmpty() && imageUrls.isEmpty())) return;
    // An empty image list becomes "no images", so later steps have a single form of that case to
    // deal with.
    sendMessage(trimmed, settingsProvider->settings, settingsProvider, nullptr, std::nullopt,
                imageUrls.isEmpty() ? std::nullopt : std::optional<QStringList>(imageUrls));
}

// The pointer is borrowed, so the service must outlive its use here. Passing null makes the next
// lmStudioService() call create an owned one.
void ChatProvider::setLmStudioService(LMStudioService *service)
{
    m_lmStudio = service;
}

LMStudioService &ChatProvider::lmStudioService()
{
    // Built on first need, so an engine that was given a service before that never creates its
    // own. m_lmStudio is the pointer in use; m_ownLmStudio just keeps the fallback alive.
    if (!m_lmStudio) {
        m_ownLmStudio = std::make_unique<LMStudioService>();
        m_lmStudio = m_ownLmStudio.get();
    }
    return *m_lmStudio;
}

// Gives a reply its session, timers and host without running the pipeline's steps. The turn is
// empty, so the caller drives the reply and has to close it with _endReply().
ChatProvider::ReplyPtr ChatProvider::_beginReply(const QString &conversationId)
{
    return _beginPipeline(conversationId, {})->session();
}

// Builds the session first, then the host around it, then the pipeline that owns the host. It is
// registered with the open-chat state before it is returned, so the reply can be found there
// before run() starts.
std::shared_ptr<ReplyPipeline> ChatProvider::_beginPipeline(const QString &conversationId, ReplyPipeline::Turn turn)
{
    auto reply = std::make_shared<ReplySession>(conversationId, newTempMessageId(now()));
    // The handlers below capture this weak pointer. A shared one would be stored in the reply's
    // own connections and keep the reply alive for good.
    const std::weak_ptr<ReplySession> weak = reply;
    // With the engine as context object, Qt drops the connection when the engine is destroyed, so
    // the handler cannot run on a dead engine.
    connect(reply.get(), &ReplySession::displayRefreshDue, this, [this, weak] {
        if (const ReplyPtr r = weak.lock()) _refreshLiveReply(*r, r->showReasoning);
    });
    connect(reply.get(), &ReplySession::partialSaveDue, this, [this, weak] {
        // A tick never waits for the previous save; the save itself serialises.
        if (const ReplyPtr r = weak.lock()) _savePartialResponse(r);
    });
    connect(reply.get(), &ReplySession::loadHintDue, this, [this, weak] {
        // A late firing is harmless: the hint replaces only the sending status.
        const ReplyPtr r = weak.lock();
        // The exact status text serves as the state test: once the reply reports anything else, or
        // is cancelled, the hint no longer applies. Changing the wording where the status is set
        // means changing it here too, or the hint stops appearing.
        if (!r || r->cancelRequested() || r->status() != QStringLiteral("Sending request...")) return;
        m_open.setReplyStatus(*r, QStringLiteral("Waiting for your computer (it may be loading the model)..."));
        m_open.notifyListeners();
    });
    // The host takes a copy of the shared pointer here because the next statement moves the
    // original into the pipeline.
    auto host = std::make_unique<ReplyHost>(*this, reply);
    auto pipeline = std::make_shared<ReplyPipeline>(std::move(host), std::move(reply), std::move(turn));
    m_open.addPipeline(pipeline);
    return pipeline;
}

// The order matters: timers stop first so that none fires for an ended reply, and the pipeline is
// removed before the signal. A send woken by ended() scans the running replies again and must not
// find this one still there.
void ChatProvider::_endReply(const ReplyPtr &reply)
{
    reply->cancelDisplayRefresh();
    reply->partialSaveTimer().stop();
    reply->loadHintTimer().stop();
    m_open.removePipeline(reply);
    Q_EMIT reply->ended();
}

// Holds a reply back until no other reply of its chat is running. Replies of other chats are
// skipped by the conversation id.
QCoro::Task<> ChatProvider::_waitForEarlierReplies(ReplyPtr reply)
{
    // The list is scanned again after each wait, since more than one reply may be running. With A
    // and B ahead, the scan keeps the later match B, waits for it, then finds A and waits again.
    for (;;) {
        ReplyPtr other;
        for (const ReplyPtr &r : m_open.runningReplies()) {
            if (r != reply && r->conversationId() == reply->conversationId()) other = r;
        }
        // A cancelled reply stops waiting too. It returns normally, so the caller has to look at
        // the cancel flag itself.
        if (!other || reply->cancelRequested()) co_return;
        m_open.setStreamingStatus(QStringLiteral("Waiting for the previous reply…"));
        m_open.notifyListeners();
        // The local shared pointer keeps the awaited session alive until its signal has arrived.
        co_await NextSignal(other.get(), &ReplySession::ended);
    }
}

// Turns an exception into the reply's error line, from the most specific source to the least: a
// preflight error, an error already on the reply, a recognised error text, and last the raw text
// with a prefix.
void ChatProvider::_mapSendError(ReplySession &reply, const std::exception_ptr &error, const AppSettings &settings,
                                 const QString &errorPrefix)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkPreflightException &e) {
        // A preflight exception brings its own wording and detail, so it replaces an error set
        // earlier. Other exceptions do not.
        reply.error = e.message();
        reply.errorDetail = e.detail();
        return;
    } catch (...) {
    }
    // An error a producer or the readiness check set first stays.
    if (reply.error) return;
    const QString t = errorText(sendFailureText(error));
    const json tj = t.toStdString();
    // The raw text is stored as detail before the matchers run, so it stands beside the friendlier
    // error unless a matcher sets its own.
    reply.errorDetail = t;
    // The matchers run left to right and stop at the first that recognises the text, so their
    // order decides which message wins when two could match.
    if (_setContextOverflowError(tj, &reply) || _setHostInferenceError(tj, &reply) ||
        _setSetupGuidanceError(tj, settings, std::nullopt, &reply) ||
        _applyLmsPluginError(t, settings, std::nullopt, &reply)) {
        return;
    }
    // Here the error line holds the full text, so the detail is cleared to avoid showing it twice.
    // With an empty prefix, "timeout" stays "timeout"; during an image resend it becomes "Failed
    // to resend: timeout".
    reply.error = (m_resendingImages ? QStringLiteral("Failed to resend: ") : errorPrefix) + t;
    reply.errorDetail.reset();
}

// The engine's part of a send: the open chat's sending state is set here, the
// reply itself runs in its own pipeline (the steps below, in the order it
// calls them).
QCoro::Task<> ChatProvider::_sendMessageImpl(QString text, AppSettings settings,
                                             std::optional<QList<FileAttachment>> fileAttachments,
                                             std::optional<QStringList> imageUrls, SettingsProvider *settingsProvider,
                                             QObject *context, std::optional<ChatMessage> replay,
                                             std::shared_ptr<ResendPlan> resend)
{
    if (!m_open.conversation()) co_return;
    // Nothing is awaited between this check and setSendingMessage(true), so a second send on the
    // same thread cannot start in between. A refused send leaves the state of the running one
    // untouched.
    if (!canStartSend()) {
        qInfo().noquote() << QStringLiteral("ChatProvider: Ignoring send — already generating");
        co_return;
    }
    const QString conversationId = m_open.conversation()->id;

    m_open.setSendingMessage(true);
    _reviewEligibleReply = false;
    m_open.setSendingConversationId(conversationId);
    // A fresh send clears the id left by an earlier replay.
    m_open.setReplayMessageId(replay ? std::optional<QString>(replay->id) : std::nullopt);
    m_open.setError(std::nullopt);
    m_open.setErrorDetail(std::nullopt);
    m_open.setThinkingBudgetNotice(false);
    m_open.resetOwnStatus();
    // The arguments are moved into the turn here and are spent afterwards; read them through
    // pipeline->turn() from this point on.
    const std::shared_ptr<ReplyPipeline> pipeline = _beginPipeline(
        conversationId,
        ReplyPipeline::Turn{std::move(text), std::move(settings), std::move(fileAttachments), std::move(imageUrls),
                            std::move(replay), std::move(resend), settingsProvider, context});
    // An early value, so the pipeline has usable settings before its first step. prepareTurn()
    // works them out again once the persona is bound.
    pipeline->effective = getEffectiveSettings(pipeline->turn().settings);
    m_open.notifyListeners();
    // A co_await may resume after the engine has been destroyed. The token is taken before the
    // wait and tested after it, before a member is used; the pipeline steps below follow the same
    // pattern, and a new co_await in them needs the same test.
    const std::weak_ptr<int> alive = m_lifeToken;
    co_await pipeline->run();
    // An autonomous group chat goes on talking once the user's turn is answered.
    if (!alive.expired() && pipeline->groupChat && m_group)
        m_group->afterSend(conversationId, pipeline->turn().settings, pipeline->session()->cancelRequested());
}

GroupChatEngine &ChatProvider::groupChat()
{
    // Created on first use. _sendMessageImpl() tests m_group directly instead of calling this, so
    // ending an ordinary send does not create a group engine.
    if (!m_group) m_group = new GroupChatEngine(*this);
    return *m_group;
}

// Settles the settings, images and message text that the later steps read from the pipeline. The
// order counts: persona before settings, cloud patch before the session check, and attachments
// last, as their form depends on the final provider kind.
QCoro::Task<> ChatProvider::prepareTurn(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const ReplyPipeline::Turn &turn = pipeline.turn();
    const QString conversationId = pipeline.conversationId();
    co_await _clearDraftFlagIfNeeded(conversationId);
    if (alive.expired()) co_return;
    co_await _ensureConversationPersonaBound(getEffectiveSettings(turn.settings));
    if (alive.expired()) co_return;
    // Read again after the bind, because the chat's persona may have changed what the effective
    // settings are.
    AppSettings effective = getEffectiveSettings(turn.settings);
    pipeline.effective = effective;
    // Later steps use pipeline.images, both for the stored row and for the group route;
    // turn.imageUrls keeps the images as they were handed in.
    pipeline.images = co_await _shrinkImagesForPhysicalBatch(effective, turn.imageUrls);
    if (alive.expired()) co_return;
    _maybeWarnTranscriptionContext(effective);
    if (const std::optional<CloudApiProvider> provider = _resolveEffectiveCloudProvider(effective)) {
        // Affects the log line alone; routing does not depend on it.
        const bool chatHasModel =
            m_open.conversation() && m_open.conversation()->settings.json().contains(ChatSettingsKeys::model.data());
        qInfo().noquote()
            << QStringLiteral("☁️ Cloud routing active: ") + CloudApiTypes::displayName(provider->type) +
                   QStringLiteral(" → ") + provider->effectiveBaseUrl() +
                   (chatHasModel
                        ? QStringLiteral(" (per-chat model: %1)").arg(provider->selectedModel.value_or(QString()))
                        : QString());
        // The patched settings go back into the pipeline at once, since the local copy and
        // pipeline.effective would otherwise name different backends.
        effective = _patchSettingsForCloudProvider(effective, *provider);
        pipeline.effective = effective;
    }
    if (!m_open.messages().isEmpty()) {
        // Compares the model after the cloud patch, so switching to a cloud model counts as a
        // change. A chat without messages skips this.
        co_await _invalidateSessionIfModelChanged(effective.selectedModel);
        if (alive.expired()) co_return;
    }

    const QString kind = effective.activeProviderKind;
    // The outgoing content starts as the typed text and grows with the files' text.
    // storeUserTurn() stores turn.text and the attachments instead, so the chat shows what was
    // typed and not the expanded block.
    pipeline.content = turn.text;
    const std::optional<QList<FileAttachment>> &fileAttachments = turn.fileAttachments;
    if (fileAttachments && !fileAttachments->isEmpty()) {
        qInfo().noquote()
            << QStringLiteral("ChatProvider: Processing %1 file attachment(s)").arg(fileAttachments->size());
        // An on-device model's small context takes the files' text within a budget.
        if (kind == QLatin1String("onDeviceGguf") || kind == QLatin1String("onDeviceMlx"))
            pipeline.content = OnDeviceAttachments::withFileText(turn.text, fileAttachments,
                                                                 OnDeviceAttachments::attachmentCharBudget());
        else
            pipeline.content += _attachmentBlock(*fileAttachments);
        qInfo().noquote()
            << QStringLiteral("ChatProvider: Final messageContent length: %1").arg(pipeline.content.size());
    }
}

// Makes sure the turn has a stored user row and leaves its id in pipeline.turnId. A replay points
// to the existing row; a fresh send inserts a new one.
QCoro::Task<> ChatProvider::storeUserTurn(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const ReplyPipeline::Turn &turn = pipeline.turn();
    const QString conversationId = pipeline.conversationId();
    const ReplySession &reply = *pipeline.session();
    if (turn.replay) {
        // A resend changes the chat only once it is known to go ahead.
        if (!turn.resend) {
            // A plain replay prepares the chat now. A resend with a plan leaves that to
            // applyResend(), so a backend that never becomes ready leaves the chat as it was.
            co_await _prepareReplayTurn(*turn.replay);
            if (alive.expired()) co_return;
        }
        pipeline.turnId = turn.replay->id;
        co_return;
    }
    // Done before the user's row is created, so a greeting saved here comes ahead of the user's
    // message.
    co_await _materializeGreetingIfNeeded(turn.settings);
    if (alive.expired()) co_return;
    ChatMessage user;
    user.id = newConversationId();
    user.content = turn.text;
    user.role = QStringLiteral("user");
    user.timestamp = now();
    user.imageUrls = pipeline.images;
    if (turn.fileAttachments && !turn.fileAttachments->isEmpty()) user.fileAttachments = turn.fileAttachments;
    try {
        co_await m_open.storeInsertMessage(user, conversationId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "ChatProvider: insertMessage failed: " + QString::fromUtf8(e.what());
        // Rethrown after logging, so the turn stops here with turnId still unset and later steps
        // do not take the row for a stored one.
        throw;
    }
    if (alive.expired()) co_return;
    pipeline.turnId = user.id;
    // The user may have switched chats during the insert. The row is then in the store, but it
    // must not be added to the other chat's list.
    if (m_open.isOpen(reply)) {
        m_open.messages().append(user);
        // A copy is updated and saved, and replaces the open conversation only if that chat is
        // still open after the wait. The conversation list is updated in both cases.
        ChatConversation touched = *m_open.conversation();
        touched.updatedAt = now();
        co_await m_open.storeUpdateConversation(touched);
        if (alive.expired()) co_return;
        if (m_open.isOpen(reply)) m_open.conversation() = touched;
        _syncConversationInList(touched);
    }
    m_open.notifyListeners();
    qInfo().noquote() << "ChatProvider: user message saved; provider=" + pipeline.effective.activeProviderKind;
}

QCoro::Task<> ChatProvider::prepareContext(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const QString conversationId = pipeline.conversationId();
    // Relies on storeUserTurn() having set turnId; dereferencing an empty one would be undefined
    // behaviour.
    co_await _includeUndeliveredTurnsInContext(*pipeline.turnId);
    if (alive.expired()) co_return;
    pipeline.memoryContext = co_await _buildMemoryContextForChat(pipeline.effective);
    if (alive.expired()) co_return;

    // A stopped reply of this chat that has not ended yet finishes first;
    // replies of other chats stream on beside this one.
    co_await _waitForEarlierReplies(pipeline.session());
    if (alive.expired()) co_return;
    // Decided after the wait, because the open chat may have changed meanwhile. isGroupChat()
    // takes no id, so the id comparison first makes sure the answer concerns this reply's chat.
    pipeline.groupChat = m_open.conversation() && m_open.conversation()->id == conversationId && isGroupChat();
}

// Returns true only with ready settings in pipeline.effective. False covers a destroyed engine, a
// cancelled reply, a reported error and a set-up the user closed; reply.error and the cancel flag
// tell these apart.
QCoro::Task<bool> ChatProvider::makeBackendReady(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const ReplyPtr session = pipeline.session();
    const ReplySession &reply = *session;
    co_await _preflightServer(pipeline.effective, session);
    if (alive.expired()) co_return false;
    std::optional<AppSettings> ready;
    // A stop during the preflight skips the readiness check; ready then stays empty and the step
    // ends with false.
    if (!reply.cancelRequested()) {
        // Both objects may be destroyed while the check waits, for example when a window closes.
        // QPointer turns null then instead of dangling.
        const QPointer<SettingsProvider> holder = qobject_cast<SettingsProvider *>(pipeline.turn().settingsHolder);
        const QPointer<QObject> context = pipeline.turn().context;
        ready = co_await _ensureChatBackendReady(pipeline.effective, holder, context, session);
        if (alive.expired()) co_return false;
    }
    if (ready) {
        pipeline.effective = *ready;
        co_return true;
    }
    // Withdraws the row only for a fresh send without error or cancel. A replayed message was
    // there before, and a failed or stopped send keeps its message in the chat.
    if (!pipeline.turn().replay && !reply.error && !reply.cancelRequested() && pipeline.turnId) {
        // The user closed the set-up: the chat looks as before the send.
        co_await m_open.storeDeleteMessage(*pipeline.turnId);
        if (alive.expired()) co_return false;
        // The id is copied because turnId is reset below. If another chat is open by now, no row
        // matches and its list stays unchanged.
        const QString withdrawn = *pipeline.turnId;
        m_open.messages().removeIf([&](const ChatMessage &m) { return m.id == withdrawn; });
        // With the row deleted, finishReply() must not record an outcome against its id.
        pipeline.turnId.reset();
    }
    m_open.notifyListeners();
    co_return false;
}

// Carries out the chat change that storeUserTurn() held back for a resend.
QCoro::Task<> ChatProvider::applyResend(ReplyPipeline &pipeline)
{
    co_await _applyResendPlan(pipeline.session(), pipeline.turn().resend);
}

QCoro::Task<> ChatProvider::runRoute(ReplyPipeline &pipeline)
{
    // An unchecked downcast. It holds because _beginPipeline() gives its pipelines a ReplyHost,
    // which derives from ServerRouteOwner; a pipeline with another kind of owner must not reach
    // this step.
    auto &host = static_cast<ServerRouteOwner &>(pipeline.owner());
    // The first match wins, so a group chat goes to its engine whatever the backend. It gets the
    // turn's original settings, not the effective ones.
    if (pipeline.groupChat) {
        co_await groupChat().sendGroupMessage(pipeline.content, pipeline.turn().settings, pipeline.images,
                                              pipeline.turn().text);
    } else if (pipeline.isOnDevice()) {
        // The route lives in this coroutine's frame and must stay there until run() has finished,
        // so the task is awaited and not detached.
        OnDeviceRoute route(host, pipeline);
        co_await route.run();
    } else if (_usesStatefulRoute(pipeline.effective)) {
        LmStudioStatefulRoute route(host, pipeline);
        co_await route.run();
    } else {
        // Every other server turn: the tool loop, which streams a plain reply when no tools apply.
        ToolLoop loop(host, pipeline);
        co_await loop.run();
    }
}

// Settles a turn whether it succeeded, failed or was stopped. The awaited work comes first; the
// last part, from the stillOpen test on, runs without a wait and hands the open chat's sending
// state back.
QCoro::Task<> ChatProvider::finishReply(ReplyPipeline &pipeline, std::exception_ptr failure)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const ReplyPtr reply = pipeline.session();
    const ReplyPipeline::Turn &turn = pipeline.turn();
    const QString conversationId = pipeline.conversationId();
    const std::optional<QString> &turnId = pipeline.turnId;
    const AppSettings &effective = pipeline.effective;
    // A group chat's turns run in the open chat and report on its own error line.
    if (pipeline.groupChat && m_open.ownError() && !reply->error) {
        // Copied before the failure is mapped, so the group's own message stays and a later
        // exception text does not replace it, except for a preflight error.
        reply->error = m_open.ownError();
        reply->errorDetail = m_open.ownErrorDetail();
    }
    if (failure) {
        qWarning().noquote() << "❌ Send failed: " + sendFailureText(failure);
        _mapSendError(*reply, failure, effective, turn.resend ? turn.resend->errorPrefix : QString());
    }

    // Clean-up on every path.
    co_await _stopPartialSaveTimer(reply);
    if (alive.expired()) co_return;
    // The live row goes after the partial saves have stopped and before a kept partial reply is
    // added, so the text does not show twice.
    _removeTempMessage(*reply);
    // A reply that failed part-way keeps what it had streamed, marked failed.
    bool keptPartial = false;
    // Needs an exception as well as an error and some text that is not blank. A route that only
    // sets reply->error does not have its text kept here.
    if (failure && reply->error && !reply->replyText().trimmed().isEmpty()) {
        co_await _keepPartialReplyAfterError(conversationId, reply->replyText());
        if (alive.expired()) co_return;
        keptPartial = true;
    }
    reply->loadHintTimer().stop();

    _finishNetworkWatchForSend(*reply);
    co_await _recordSendOutcome(conversationId, turnId, reply->error.has_value());
    if (alive.expired()) co_return;
    if (keptPartial && reply->error && turnId) {
        // Uses the open chat's copy if the reply's chat is still open, otherwise the one found by
        // id. An unknown id gives nothing and the mark is skipped.
        if (const std::optional<ChatConversation> c =
                m_open.isOpen(*reply) ? m_open.conversation() : conversationById(conversationId)) {
            const json marked = FailedMessages::withAdded(c->settings.json(), *turnId);
            // Settings that did not change are not written again, for example when the turn was
            // already marked.
            if (marked != c->settings.json()) {
                try {
                    co_await _saveConversationSettings(*c, marked, m_open.isOpen(*reply));
                } catch (const std::exception &e) {
                    // A failed save is only logged. Letting it escape would skip the rest of the
                    // clean-up and leave the reply running in the books.
                    qWarning().noquote() << "ChatProvider: could not mark the turn failed: " +
                                                QString::fromUtf8(e.what());
                }
                if (alive.expired()) co_return;
            }
        }
    }
    // Cleared only if it still names this turn, since a later send may have set its own.
    if (m_open.replayMessageId() && turn.replay && *m_open.replayMessageId() == turn.replay->id)
        m_open.setReplayMessageId(std::nullopt);
    if (!reply->error && !reply->cancelRequested()) _reviewEligibleReply = m_open.isOpen(*reply);
    // Events are written for a reply without an error, including a cancelled one, and for one that
    // failed but kept its partial text. For a reply that left nothing behind they are dropped.
    if (!reply->error || keptPartial) {
        co_await _flushToolMemoryEvents(conversationId);
        if (alive.expired()) co_return;
    } else {
        _dropToolMemoryEvents();
    }
    // Stricter than the step above: a cancelled reply, or one cut off for repeating itself, is not
    // used to extract memories.
    if (!reply->error && !reply->cancelRequested() && !reply->stoppedByRepetition)
        _proMaybeExtractMemories(effective, conversationId);
    if (turn.resend) {
        co_await _settleResendPlan(reply, turn.resend);
        if (alive.expired()) co_return;
    }
    if (reply->replyStored) {
        // The widgets' usage counters: one reply and the last message's token counts.
        std::optional<MessageStats> stats;
        // The counts come from the open chat's last message. If the reply's chat is closed or has
        // no messages, the reply is still counted, with 0 and 0 tokens.
        if (m_open.isOpen(*reply) && !currentMessages().isEmpty()) stats = currentMessages().last().stats;
        WidgetDataService::updateStats(stats ? stats->input_tokens.value_or(0) : 0,
                                       stats ? stats->total_output_tokens.value_or(0) : 0);
        co_await _autoTitleIfNeeded(conversationId, effective, turn.text);
        if (alive.expired()) co_return;
    }

    // Read after the last wait, so the answer holds for the rest of the method.
    const bool stillOpen = m_open.isOpen(*reply);
    // The open chat keeps its reply's error once the reply has ended; a reply
    // that ended in another chat leaves the open chat's error alone.
    if (stillOpen && reply->error) {
        m_open.setError(reply->error);
        m_open.setErrorDetail(reply->errorDetail);
    }
    // Must come before the loop below, or this reply would count as one still running in its own
    // chat.
    _endReply(reply);
    // A send of the same chat waiting for this stopped reply keeps the sending state.
    bool sameChatRuns = false;
    for (const ReplyPtr &r : m_open.runningReplies())
        sameChatRuns = sameChatRuns || r->conversationId() == conversationId;
    if (stillOpen && !sameChatRuns) {
        // Skipped when another reply of this chat still runs, because clearing it would show the
        // chat as idle under a reply that is waiting or streaming.
        m_open.setSendingMessage(false);
        // "Cancelled" stays for its short while; any other status goes.
        if (m_open.ownStreamingStatus() != QStringLiteral("Cancelled")) m_open.setStreamingStatus(std::nullopt);
        m_open.setOwnProgress(std::nullopt);
        m_open.setOwnModelLoading(false);
    }
    // Both ids are compared before they are cleared, so a reply that ends in one chat does not
    // wipe the marker of another.
    if (!sameChatRuns && m_open.backgroundGeneratingConversationId() == conversationId)
        m_open.setBackgroundGeneratingConversationId(std::nullopt);
    if (!sameChatRuns && m_open.sendingConversationId() == conversationId)
        m_open.setSendingConversationId(std::nullopt);
    // One notification at the end, after the flags agree with each other, so listeners do not see
    // a half-cleared state.
    m_open.notifyListeners();
}

// Builds the text block that carries the files inside the message: a heading, then for each file
// its name, type and size, followed by its text in a fenced block. An empty list would give a
// heading with nothing under it, so prepareTurn() checks for that first.
QString ChatProvider::_attachmentBlock(const QList<FileAttachment> &attachments)
{
    QString block = QStringLiteral("\n\n---\n📎 Attached Files:\n\n");
    for (const FileAttachment &a : attachments) {
        qInfo().noquote() << QStringLiteral("ChatProvider: File \"%1\" - extractedText length: %2")
                                 .arg(a.fileName)
                                 .arg(a.extractedText ? a.extractedText->size() : 0);
        block += QStringLiteral("**File: ") + a.fileName + QStringLiteral("** (") + a.typeDisplayName() +
                 QStringLiteral(", ") + a.fileSizeDisplay() + QStringLiteral(")\n");
        // Empty extracted text is treated like missing text. The model then reads that nothing
        // could be extracted instead of seeing an empty fence.
        if (a.extractedText && !a.extractedText->isEmpty()) {
            block += QStringLiteral("```\n") + *a.extractedText + QStringLiteral("\n```\n");
        } else {
            block += QStringLiteral("(Unable to extract text content)\n");
        }
        block += QLatin1Char('\n');
    }
    block += QStringLiteral("---\n");
    return block;
}

// LM Studio's stateful chat serves a turn without tools on LM Studio itself.
bool ChatProvider::_usesStatefulRoute(const AppSettings &settings) const
{
    // Every condition must hold. With tool use on and a model that supports tools, the turn goes
    // to the tool loop; with tool use on and a model without that support, it can still take this
    // route. The final kind test shuts out other providers that _usesLmStudioChatApi() may accept.
    return _usesLmStudioChatApi(settings) && !isHomeHost(settings) &&
           (!settings.enableToolUse || !_modelSupportsTools(settings)) && !_usesCloudOrLocalOpenAiBackend(settings) &&
           settings.providerKind() == ProviderKind::lmStudio;
}

bool ChatProvider::_usesLmStudioChatApi(const AppSettings &settings)
{
    return ProviderKinds::usesLmStudioHttp(settings.providerKind());
}

QString ChatProvider::_formatAssistantWithReasoning(const QString &answer, const std::optional<QString> &reasoning,
                                                    bool showReasoning)
{
    return ReplyStreamHelpers::withReasoningTags(answer, reasoning, showReasoning);
}
