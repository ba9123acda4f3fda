/*
 * Turns the calls of one running reply into calls on the engine, drawing on two sources of state:
 * the engine with its open chat through p, and the reply itself through m_reply. The pipeline's
 * step calls land in the engine's step methods, which read and fill the pipeline they are handed.
 * While a route streams, it comes back through the same object to update the live row, status and
 * errors, and later to store the result. Some calls act on the reply passed in and others on
 * m_reply, so a host belongs with the one reply it was built for.
 */
#pragma once

#include "providers/ChatProvider.h"
#include "providers/chat/FinishedReply.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/reply/ServerRouteOwner.h"

#include <nlohmann/json.hpp>

// What a reply's pipeline and its routes ask of the engine: the pipeline's
// steps, and the live row, status, store and error line of the reply's chat,
// answered from the engine's conversations, message list and store. Each
// reply has its own host: its status, error line and load notices are the
// reply's, so replies in two chats never write each other's.
class ChatProvider::ReplyHost final : public ServerRouteOwner
{
public:
    // The engine is held by plain reference and the reply by shared pointer. The host therefore
    // keeps its reply alive but not the engine, which is why a caller that resumes after a wait
    // needs pipelineLifeToken() before it calls in again.
    ReplyHost(ChatProvider &engine, std::shared_ptr<ReplySession> reply) : p(engine), m_reply(std::move(reply)) {}

    // ---- The pipeline's steps (ChatProviderSend.cpp) ----
    std::weak_ptr<int> pipelineLifeToken() const override { return p.m_lifeToken; }
    QCoro::Task<> prepareTurn(ReplyPipeline &pipeline) override { return p.prepareTurn(pipeline); }
    QCoro::Task<> storeUserTurn(ReplyPipeline &pipeline) override { return p.storeUserTurn(pipeline); }
    QCoro::Task<> prepareContext(ReplyPipeline &pipeline) override { return p.prepareContext(pipeline); }
    QCoro::Task<bool> makeBackendReady(ReplyPipeline &pipeline) override { return p.makeBackendReady(pipeline); }
    QCoro::Task<> applyResend(ReplyPipeline &pipeline) override { return p.applyResend(pipeline); }
    QCoro::Task<> runRoute(ReplyPipeline &pipeline) override { return p.runRoute(pipeline); }
    // A null failure means the steps ended without throwing; the engine's finishReply tests for
    // that and runs its clean-up either way.
    QCoro::Task<> finishReply(ReplyPipeline &pipeline, std::exception_ptr failure) override
    {
        return p.finishReply(pipeline, std::move(failure));
    }

    // ---- While a reply streams ----
    void appendLiveRow(ReplySession &reply) override { p._appendTempMessage(reply); }
    void removeLiveRow(ReplySession &reply) override { p._removeTempMessage(reply); }
    bool isReplyOpen(const ReplySession &reply) const override { return p.m_open.isOpen(reply); }
    // The status goes to the host's own reply, not to whichever reply the open chat shows.
    void setReplyStatus(std::optional<QString> status) override
    {
        p.m_open.setReplyStatus(*m_reply, std::move(status));
    }
    void notifyAll() override { p.m_open.notifyListeners(); }
    // Uses a separate notification from notifyAll(), so a listener connected to just one of the
    // two does not hear the other.
    void notifyStreaming() override { p.m_open.notifyHot(); }
    void startPartialSaves(ReplySession &reply) override { p._startPartialSaveTimer(reply); }
    // The reply is taken as a shared pointer because the stop is awaited, and the session has to
    // outlive that wait.
    QCoro::Task<> stopPartialSaves(std::shared_ptr<ReplySession> reply) override
    {
        return p._stopPartialSaveTimer(std::move(reply));
    }
    bool stopIfRepetitionLoop(ReplySession &reply) override { return p._stopIfRepetitionLoop(reply); }
    // Clears the target on the reply alone; nothing in the engine changes and no listener is told.
    void forgetLanStreamTarget() override { m_reply->lanTarget.reset(); }
    QList<ChatMessage> priorMessagesForPacking() const override { return p._priorMessagesForPacking(); }
    QList<ChatMessage> packedHistory(const QList<ChatMessage> &history, const AppSettings &settings,
                                     int newTextTokens) const override
    {
        return p._packedHistoryMessages(history, settings, newTextTokens);
    }
    QString newRowId() const override { return ChatProvider::newConversationId(); }
    Timestamp pipelineNow() const override { return p.now(); }
    void splitReplyTags(ChatMessage &message) const override;
    // Writes to the store without touching the message list on screen. Showing the row is a
    // separate call, so a reply whose chat is no longer open can be stored without appearing in
    // another chat.
    QCoro::Task<> storeReplyRow(ChatMessage message, QString conversationId) override
    {
        return p.m_open.storeInsertMessage(std::move(message), std::move(conversationId));
    }
    // Appends to whichever chat is open and makes no check of its own. Call it after isReplyOpen()
    // has said yes, or the row lands in the wrong chat's list.
    void showStoredRow(const ChatMessage &message) override { p.m_open.messages().append(message); }
    // The hook for what follows a stored reply, here the automatic image. It takes the row as
    // stored, so it belongs after storeReplyRow().
    void replyRowStored(const ChatMessage &message, const AppSettings &settings) override
    {
        p._startAutoImageAfterReply(message, settings);
    }

    // ---- Server routes ----
    std::optional<CloudApiProvider> routedCloudProvider(const AppSettings &settings) const override
    {
        return p._resolveEffectiveCloudProvider(settings);
    }
    // The cloud provider is worked out anew from the settings passed in, so the answer matches
    // routedCloudProvider() for the same settings and follows a route that changes its settings
    // between attempts.
    bool showsReasoning(const AppSettings &settings) const override
    {
        return p._shouldShowReasoningInUi(settings, p._resolveEffectiveCloudProvider(settings));
    }
    QCoro::Task<std::optional<QStringList>> fitImagesToBatch(AppSettings settings,
                                                             std::optional<QStringList> images) override
    {
        return p._shrinkImagesForPhysicalBatch(std::move(settings), std::move(images));
    }
    bool omitsLoadParams(const AppSettings &settings) const override;
    // The notice is tied to m_reply, and endModelLoadNotice() clears it by that same reply, so one
    // reply's notice is not ended through another reply's host.
    void beginModelLoadNotice(const AppSettings &settings, bool omitLoadParams) override
    {
        p._beginPendingModelLoadIfNeeded(*m_reply, settings, omitLoadParams);
    }
    std::optional<QString> replyStatus() const override;
    OllamaService &ollamaClient() override;
    ServerSession openChatServerSession() const override;
    QCoro::Task<> dropServerSession() override { return p._dropStalePreviousResponseId(); }
    bool openChatIsFresh() const override;
    QString historyInput(const QString &content, const AppSettings &settings) const override
    {
        return p._injectedHistoryInput(content, settings);
    }
    // Settings and error are taken by value and moved on, because the caller's copies may change
    // or go while the task is waiting.
    QCoro::Task<AppSettings> reasoningConfigRetry(AppSettings settings, nlohmann::ordered_json error) override
    {
        return p._prepareReasoningConfigRetry(std::move(settings), std::move(error));
    }
    std::optional<AppSettings> lowThinkingRetry(bool alreadyRetried, bool replyIsEmpty, bool hasReasoningText,
                                                const AppSettings &settings,
                                                const nlohmann::ordered_json &usage) override
    {
        return p._lowThinkingRetrySettings(alreadyRetried, replyIsEmpty, hasReasoningText, settings, usage);
    }
    // Returns a reference into the reply, not a copy. A later setReplyError() changes what the
    // caller sees through it, so copy the value if the earlier error is still needed.
    const std::optional<QString> &replyError() const override { return m_reply->error; }
    void setReplyError(std::optional<QString> error) override { m_reply->error = std::move(error); }
    // Error and detail are set independently. Replacing the error alone leaves the old detail
    // beside it, so a new error needs its detail set or cleared as well.
    void setReplyErrorDetail(std::optional<QString> detail) override { m_reply->errorDetail = std::move(detail); }
    // Unlike the error line, this notice is kept with the open-chat state and not on the reply.
    void clearThinkingBudgetNotice() override { p.m_open.setThinkingBudgetNotice(false); }
    qint64 loadedContextTokens(const AppSettings &settings) const override { return p._loadedContextTokens(settings); }
    std::optional<qint64> largeUserImageBytes() const override { return p._largeUserImageBytes(); }
    QCoro::Task<> storeFinishedReply(std::shared_ptr<ReplySession> reply, FinishedReply finished,
                                     AppSettings settings) override
    {
        return p.storeFinishedReply(std::move(reply), std::move(finished), std::move(settings));
    }

    // ---- The tool loop ----
    bool modelSupportsTools(const AppSettings &settings) const override { return p._modelSupportsTools(settings); }
    QCoro::Task<nlohmann::ordered_json> hostedToolIntegrations(bool localToolPath, bool searchActive,
                                                               std::function<void(QString)> onStatus,
                                                               AppSettings settings) override
    {
        return p._proBuildEphemeralIntegrations(localToolPath, searchActive, std::move(onStatus), std::move(settings));
    }
    // The finished row's id comes back even when the reply's chat is no longer open; in that case
    // the record is in the store but not in the list on screen.
    QCoro::Task<QString> storeToolRecord(std::shared_ptr<ReplySession> reply, QString role, QString content) override
    {
        return p.storeToolRecord(std::move(reply), std::move(role), std::move(content));
    }
    bool modelLoadNoticeShown() const override;
    void endModelLoadNotice() override { p.m_open.clearModelLoadingBanner(m_reply.get()); }
    void refreshLiveRow(ReplySession &reply, bool showReasoning) override { p._refreshLiveReply(reply, showReasoning); }
    QCoro::Task<> reportStreamFailure(std::shared_ptr<ReplySession> reply, ChatStreamChunk chunk,
                                      AppSettings settings) override
    {
        return p.reportStreamFailure(std::move(reply), std::move(chunk), std::move(settings));
    }
    std::optional<QString> toolMemoryPersonaId(const AppSettings &settings) const override
    {
        return p.toolMemoryPersonaId(settings);
    }
    MemoryScope toolMemoryScope(const AppSettings &settings) const override { return p.toolMemoryScope(settings); }
    std::function<void(const MemoryEvent &)> toolMemoryRecorder() override { return p.toolMemoryRecorder(); }

private:
    // Not owned. The reference is valid only while the engine lives.
    ChatProvider &p;
    // Shared with the pipeline that owns this host, so both look at the same error, status and
    // flags.
    std::shared_ptr<ReplySession> m_reply;
};
