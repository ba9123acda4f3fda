#pragma once

#include "providers/chat/ChatClock.h"
#include "providers/chat/ChatHistory.h"
#include "providers/chat/reply/ServerRouteOwner.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ChatEditing;
class ChatEffectiveSettings;
class ChatErrorLines;
class ChatFailedTurns;
class ChatImageQueue;
class ChatLiveReply;
class ChatMemory;
class ChatNetworkWatch;
class ChatPersonaBinding;
class ChatReadiness;
class ChatTitles;
class ChatTranscriptions;
class ConversationList;
class GroupChatEngine;
class OllamaService;
class OpenChat;
class ReplyPipeline;
class ReplySession;

// What a reply's turn works with, handed in by the chat engine: the open
// chat, the conversation list, the engine's parts it uses and the clock and
// life of the engine. The two callables are the engine's own: the Ollama client
// it was given and its group-chat part, made on first use.
struct ChatTurnHost {
    OpenChat &open;
    ConversationList &list;
    const ChatEffectiveSettings &effective;
    ChatLiveReply &liveReply;
    ChatHistory &history;
    ChatImageQueue &images;
    ChatReadiness &readiness;
    ChatErrorLines &errors;
    ChatMemory &memory;
    ChatPersonaBinding &personas;
    ChatTranscriptions &transcriptions;
    ChatFailedTurns &failedTurns;
    ChatNetworkWatch &network;
    ChatEditing &editing;
    ChatTitles &titles;
    // "Now" and the engine's life: the turn checks the life token after every wait.
    ChatClock clock;
    // Set while the running turn re-sends compressed images.
    const bool &resendingImages;
    std::function<OllamaService &()> ollama;
    std::function<GroupChatEngine &()> groupChat;
};

// The owner of one reply of the chat engine: the steps of its pipeline, run on
// the open chat and the engine's conversations, and what its route asks while
// it streams. Each reply has its own: its status, error line and load notices
// are the reply's, so replies in two chats never write each other's.
class ChatTurn final : public ServerRouteOwner
{
public:
    using ReplyPtr = std::shared_ptr<ReplySession>;

    ChatTurn(ChatTurnHost host, std::shared_ptr<ReplySession> reply);

    // ---- The pipeline's steps (ChatTurnSteps.cpp) ----
    std::weak_ptr<int> pipelineLifeToken() const override;
    QCoro::Task<> prepareTurn(ReplyPipeline &pipeline) override;
    QCoro::Task<> storeUserTurn(ReplyPipeline &pipeline) override;
    QCoro::Task<> prepareContext(ReplyPipeline &pipeline) override;
    QCoro::Task<bool> makeBackendReady(ReplyPipeline &pipeline) override;
    QCoro::Task<> applyResend(ReplyPipeline &pipeline) override;
    QCoro::Task<> runRoute(ReplyPipeline &pipeline) override;
    QCoro::Task<> finishReply(ReplyPipeline &pipeline, std::exception_ptr failure) override;

    // ---- While a reply streams ----
    void appendLiveRow(ReplySession &reply) override;
    void removeLiveRow(ReplySession &reply) override;
    bool isReplyOpen(const ReplySession &reply) const override;
    void setReplyStatus(std::optional<QString> status) override;
    void notifyAll() override;
    void notifyStreaming() override;
    void startPartialSaves(ReplySession &reply) override;
    QCoro::Task<> stopPartialSaves(std::shared_ptr<ReplySession> reply) override;
    bool stopIfRepetitionLoop(ReplySession &reply) override;
    void forgetLanStreamTarget() override;
    QList<ChatMessage> priorMessagesForPacking() const override;
    QList<ChatMessage> packedHistory(const QList<ChatMessage> &history, const AppSettings &settings,
                                     int newTextTokens) const override;
    QString newRowId() const override;
    Timestamp pipelineNow() const override;
    void splitReplyTags(ChatMessage &message) const override;
    QCoro::Task<ChatMessage> storeReplyRow(ChatMessage message, QString conversationId) override;
    void showStoredRow(const ChatMessage &message) override;
    void replyRowStored(const ChatMessage &message, const AppSettings &settings) override;

    // ---- Server routes ----
    std::optional<CloudApiProvider> routedCloudProvider(const AppSettings &settings) const override;
    bool showsReasoning(const AppSettings &settings) const override;
    QCoro::Task<std::optional<QStringList>> fitImagesToBatch(AppSettings settings,
                                                             std::optional<QStringList> images) override;
    bool omitsLoadParams(const AppSettings &settings) const override;
    void beginModelLoadNotice(const AppSettings &settings, bool omitLoadParams) override;
    std::optional<QString> replyStatus() const override;
    OllamaService &ollamaClient() override;
    ServerSession turnServerSession() const override;
    QCoro::Task<> dropServerSession() override;
    bool turnChatIsFresh() const override;
    QString historyInput(const QString &content, const AppSettings &settings) const override;
    QCoro::Task<AppSettings> reasoningConfigRetry(AppSettings settings, nlohmann::ordered_json error) override;
    std::optional<AppSettings> lowThinkingRetry(bool alreadyRetried, bool replyIsEmpty, bool hasReasoningText,
                                                const AppSettings &settings,
                                                const nlohmann::ordered_json &usage) override;
    const std::optional<QString> &replyError() const override;
    void setReplyError(std::optional<QString> error) override;
    void setReplyErrorDetail(std::optional<QString> detail) override;
    void clearThinkingBudgetNotice() override;
    qint64 loadedContextTokens(const AppSettings &settings) const override;
    std::optional<qint64> largeUserImageBytes() const override;
    // ChatTurnFinishedReply.cpp
    QCoro::Task<> storeFinishedReply(std::shared_ptr<ReplySession> reply, FinishedReply finished,
                                     AppSettings settings) override;

    // ---- The tool loop ----
    bool modelSupportsTools(const AppSettings &settings) const override;
    QCoro::Task<nlohmann::ordered_json> hostedToolIntegrations(bool localToolPath, bool searchActive,
                                                               std::function<void(QString)> onStatus,
                                                               AppSettings settings) override;
    QCoro::Task<QString> storeToolRecord(std::shared_ptr<ReplySession> reply, QString role, QString content) override;
    bool modelLoadNoticeShown() const override;
    void endModelLoadNotice() override;
    void refreshLiveRow(ReplySession &reply, bool showReasoning) override;
    QCoro::Task<> reportStreamFailure(std::shared_ptr<ReplySession> reply, ChatStreamChunk chunk,
                                      AppSettings settings) override;
    std::optional<QString> toolMemoryPersonaId(const AppSettings &settings) const override;
    MemoryScope toolMemoryScope(const AppSettings &settings) const override;
    std::function<void(const MemoryEvent &)> toolMemoryRecorder() override;

private:
    // The reply's chat, read by its id whichever chat is open: the open chat's
    // record and messages while it is that chat, else the listed record and
    // the messages it held when the user left it.
    std::optional<ChatConversation> turnConversation() const;
    const QList<ChatMessage> &turnMessages() const;
    HistoryChat historyChat() const;
    // Stores a reply row with the versions of the reply it replaces (a
    // regeneration) and drops the replaced row once the new one is stored.
    QCoro::Task<> storeWithVersions(ChatMessage &message, QString conversationId);
    // The layered settings over the reply's chat (or the chat of that id), open or not.
    ChatEffectiveSettings settingsFor(const QString &conversationId) const;

    // A server's refusal of the message layout: the error texts, and the chat
    // forgets its server-side session. False when `message` is another error.
    QCoro::Task<bool> systemOrderFailure(std::shared_ptr<ReplySession> reply, QString message);
    // The send's failure as the reply's error texts.
    void mapSendError(ReplySession &reply, const std::exception_ptr &error, const AppSettings &settings,
                      const QString &errorPrefix = QString());

    ChatTurnHost m_host;
    OpenChat &m_open;
    std::shared_ptr<ReplySession> m_reply;
};
