// The chat engine's side of one reply: what the pipeline and its routes ask
// while the reply streams, answered from the open chat, the engine's
// conversations and the store, and the hosted tools handed to LM Studio. The
// pipeline's steps are in ChatTurnSteps.cpp, the stored finished reply in
// ChatTurnFinishedReply.cpp.
#include "providers/chat/reply/ChatTurn.h"

#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatErrorLines.h"
#include "providers/chat/ChatImageQueue.h"
#include "providers/chat/ChatLiveReply.h"
#include "providers/chat/ChatMemory.h"
#include "providers/chat/ChatReadiness.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/FinishedReply.h"
#include "providers/chat/OpenChat.h"
#include "providers/chat/ReplySession.h"
#include "providers/settings/SettingsProvider.h"
#include "services/account/AuthToken.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "utils/HostedServices.h"

#include <QDebug>
#include <QPointer>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

// m_open is taken from m_host rather than from the host parameter, which has already been moved
// from by then. Members initialise in declaration order, so m_host has to stay declared ahead of
// m_open.
ChatTurn::ChatTurn(ChatTurnHost host, std::shared_ptr<ReplySession> reply)
    : m_host(std::move(host)), m_open(m_host.open), m_reply(std::move(reply))
{
}

// Looks the chat up by its id instead of taking the one on screen, so a reply keeps the settings
// of its own chat after the user has switched to another.
ChatEffectiveSettings ChatTurn::settingsFor(const QString &conversationId) const
{
    return m_host.effective.forChat(m_host.list.known(conversationId));
}

// A caller takes this before it suspends and tests expired() on resuming, as
// hostedToolIntegrations and storeToolRecord do below; an expired token means the turn's
// surroundings may be gone and must not be touched.
std::weak_ptr<int> ChatTurn::pipelineLifeToken() const
{
    return m_host.clock.lifeToken();
}

void ChatTurn::appendLiveRow(ReplySession &reply)
{
    m_host.liveReply.appendTempMessage(reply);
}

void ChatTurn::removeLiveRow(ReplySession &reply)
{
    m_host.liveReply.removeTempMessage(reply);
}

bool ChatTurn::isReplyOpen(const ReplySession &reply) const
{
    return m_open.isOpen(reply);
}

void ChatTurn::setReplyStatus(std::optional<QString> status)
{
    m_open.setReplyStatus(*m_reply, std::move(status));
}

void ChatTurn::notifyAll()
{
    m_open.notifyListeners();
}

void ChatTurn::notifyStreaming()
{
    m_open.notifyHot();
}

void ChatTurn::startPartialSaves(ReplySession &reply)
{
    m_host.liveReply.startPartialSaveTimer(reply);
}

// Hands the inner task straight back instead of awaiting it, so this is a plain function without a
// coroutine frame; the caller's co_await drives the work.
QCoro::Task<> ChatTurn::stopPartialSaves(std::shared_ptr<ReplySession> reply)
{
    return m_host.liveReply.stopPartialSaveTimer(std::move(reply));
}

bool ChatTurn::stopIfRepetitionLoop(ReplySession &reply)
{
    return m_host.liveReply.stopIfRepetitionLoop(reply);
}

void ChatTurn::forgetLanStreamTarget()
{
    m_reply->lanTarget.reset();
}

std::optional<ChatConversation> ChatTurn::turnConversation() const
{
    return m_host.list.known(m_reply->conversationId());
}

// Hands out a reference, not a copy. A caller that suspends or changes the messages while reading
// should copy the list first.
const QList<ChatMessage> &ChatTurn::turnMessages() const
{
    return m_open.messagesOf(*m_reply);
}

// Pairs the conversation with the settings holder, both found through the turn's reply, so that
// the history helpers below work on the same chat whether or not it is the open one.
HistoryChat ChatTurn::historyChat() const
{
    return HistoryChat{turnConversation(), m_open.settingsHolderOf(*m_reply)};
}

QList<ChatMessage> ChatTurn::priorMessagesForPacking() const
{
    return ChatHistory::priorMessagesForPacking(turnMessages());
}

QList<ChatMessage> ChatTurn::packedHistory(const QList<ChatMessage> &history, const AppSettings &settings,
                                           int newTextTokens) const
{
    return m_host.history.packedHistoryMessages(history, settings, newTextTokens, historyChat());
}

QString ChatTurn::newRowId() const
{
    return ChatRules::newConversationId();
}

Timestamp ChatTurn::pipelineNow() const
{
    return m_host.clock.now();
}

// Both parameters are taken by value: they live in the coroutine frame and stay valid while the
// store is awaited, even if the caller's originals are gone. The message is returned after that
// await, so the caller continues with the frame's own object.
QCoro::Task<ChatMessage> ChatTurn::storeReplyRow(ChatMessage message, QString conversationId)
{
    co_await storeWithVersions(message, conversationId);
    co_return message;
}

// Works on the open chat's list, unlike turnMessages, which goes by the reply. It therefore
// belongs to the case where isReplyOpen holds for this turn.
void ChatTurn::showStoredRow(const ChatMessage &message)
{
    m_open.messages().append(message);
}

void ChatTurn::replyRowStored(const ChatMessage &message, const AppSettings &settings)
{
    m_host.images.startAutoImageAfterReply(message, settings);
}

std::optional<CloudApiProvider> ChatTurn::routedCloudProvider(const AppSettings &settings) const
{
    return settingsFor(m_reply->conversationId()).resolveCloudProvider(settings);
}

// The provider is resolved afresh from the settings passed in, so a route that retries with
// changed settings gets an answer that fits them.
bool ChatTurn::showsReasoning(const AppSettings &settings) const
{
    return m_host.readiness.shouldShowReasoningInUi(settings, routedCloudProvider(settings));
}

QCoro::Task<std::optional<QStringList>> ChatTurn::fitImagesToBatch(AppSettings settings,
                                                                   std::optional<QStringList> images)
{
    return m_host.readiness.shrinkImagesForPhysicalBatch(std::move(settings), std::move(images));
}

void ChatTurn::beginModelLoadNotice(const AppSettings &settings, bool omitLoadParams)
{
    m_host.liveReply.beginPendingModelLoadIfNeeded(*m_reply, settings, omitLoadParams);
}

QCoro::Task<> ChatTurn::dropServerSession()
{
    return m_host.readiness.dropStalePreviousResponseId(m_reply);
}

QString ChatTurn::historyInput(const QString &content, const AppSettings &settings) const
{
    return m_host.history.injectedHistoryInput(content, settings, priorMessagesForPacking(), historyChat());
}

QCoro::Task<AppSettings> ChatTurn::reasoningConfigRetry(AppSettings settings, nlohmann::ordered_json error)
{
    return m_host.readiness.prepareReasoningConfigRetry(std::move(settings), std::move(error));
}

std::optional<AppSettings> ChatTurn::lowThinkingRetry(bool alreadyRetried, bool replyIsEmpty, bool hasReasoningText,
                                                      const AppSettings &settings, const nlohmann::ordered_json &usage)
{
    return m_host.readiness.lowThinkingRetrySettings(alreadyRetried, replyIsEmpty, hasReasoningText, settings, usage);
}

const std::optional<QString> &ChatTurn::replyError() const
{
    return m_reply->error;
}

void ChatTurn::setReplyError(std::optional<QString> error)
{
    m_reply->error = std::move(error);
}

void ChatTurn::setReplyErrorDetail(std::optional<QString> detail)
{
    m_reply->errorDetail = std::move(detail);
}

void ChatTurn::clearThinkingBudgetNotice()
{
    m_open.setThinkingBudgetNotice(false);
}

qint64 ChatTurn::loadedContextTokens(const AppSettings &settings) const
{
    return ChatHistory::loadedContextTokens(settings, historyChat());
}

std::optional<qint64> ChatTurn::largeUserImageBytes() const
{
    return m_host.errors.largeUserImageBytes();
}

bool ChatTurn::modelSupportsTools(const AppSettings &settings) const
{
    return m_host.readiness.modelSupportsTools(settings);
}

// The hosted search and the code sandbox as ephemeral MCP integrations of LM
// Studio, authorised with the account's ID token; null when neither applies.
QCoro::Task<json> ChatTurn::hostedToolIntegrations(bool localToolPath, bool searchActive,
                                                   std::function<void(QString)> onStatus, AppSettings settings)
{
    // A local tool path rules out both hosted tools. Otherwise they are independent: with
    // searchActive and useMcpToolsOnly both true, search is offered and the sandbox is not; an
    // empty sandbox URL also leaves the sandbox out.
    const bool search = searchActive && !localToolPath;
    const QString sandboxUrl = HostedServices::resolvedCodeSandboxMcpUrl();
    const bool sandbox =
        settings.enableCodeSandbox && !settings.useMcpToolsOnly && !localToolPath && !sandboxUrl.isEmpty();
    // Leaving here, before the token is requested, spares a turn without hosted tools the account
    // call. json() is null, not an empty array, and callers can test for that.
    if (!search && !sandbox) co_return json();
    // The account's token rides in the request body: never over plain HTTP
    // to another machine, where anyone on the network could read it.
    if (settings.serverUrl.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !LMStudioService::_isLoopbackUrl(settings.serverUrl)) {
        qWarning().noquote() << QStringLiteral(
            "⚠️ Premium MCP: LM Studio is reached over plain HTTP — Pro Search/Sandbox not sent");
        // The same null as for "no tool wanted", so the result alone does not tell the two apart;
        // this case shows in the log and does not go through onStatus.
        co_return json();
    }
    // The weak token is held in the coroutine frame before the await, so the check on resuming
    // needs neither this nor m_host.
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    const std::optional<QString> token = co_await AuthToken::getAuthToken();
    if (alive.expired()) co_return json();
    // A missing token and an empty one are treated alike, since either would yield a useless
    // Authorization header. onStatus is tested because calling an empty std::function throws.
    if (!token || token->isEmpty()) {
        qWarning().noquote() << QStringLiteral("⚠️ Premium MCP: no auth token — Pro Search/Sandbox unavailable");
        if (onStatus) onStatus(QStringLiteral("⚠️ Pro tools auth failed — search/sandbox disabled"));
        co_return json();
    }
    const std::string bearer = QString(QStringLiteral("Bearer ") + *token).toStdString();
    // At least one of the two flags is true from here on, so the array ends up with one or two
    // entries, search ahead of the sandbox.
    json out = json::array();
    if (search) {
        const QString url = QStringLiteral("https://") + HostedServices::searchMcpHost() + QStringLiteral("/mcp");
        // The doubled braces make headers an object: nlohmann reads a braced list as an object
        // when each item is a pair starting with a string. The tool names are wrapped in
        // json::array to be a list whatever their number.
        out.push_back(json{{"type", "ephemeral_mcp"},
                           {"server_label", "parvel-search"},
                           {"server_url", url.toStdString()},
                           {"headers", {{"Authorization", bearer}}},
                           {"allowed_tools", json::array({"web_search", "read_url"})}});
        qInfo().noquote() << QStringLiteral("🔍 Pro Search MCP: built ephemeral integration → ") + url;
    }
    if (sandbox) {
        out.push_back(json{{"type", "ephemeral_mcp"},
                           {"server_label", "parvel-sandbox"},
                           {"server_url", sandboxUrl.toStdString()},
                           {"headers", {{"Authorization", bearer}}},
                           {"allowed_tools", json::array({"run_code"})}});
        qInfo().noquote() << QStringLiteral("🧪 Code Sandbox MCP: built ephemeral integration → ") + sandboxUrl;
    }
    co_return out;
}

void ChatTurn::endModelLoadNotice()
{
    m_open.clearModelLoadingBanner(m_reply.get());
}

void ChatTurn::refreshLiveRow(ReplySession &reply, bool showReasoning)
{
    m_host.liveReply.refreshLiveReply(reply, showReasoning);
}

// Rewrites the message in place. The split is a separate value, so content can be overwritten
// while the other parts are still to be read; expression and imagePrompt are replaced too,
// whatever they held before.
void ChatTurn::splitReplyTags(ChatMessage &message) const
{
    const ChatImageQueue::AssistantImageContent split =
        ChatImageQueue::assistantContentWithImagePrompt(message.content, std::nullopt, false);
    message.content = split.content;
    message.expression = split.expression;
    message.imagePrompt = split.imagePrompt;
}

std::optional<QString> ChatTurn::replyStatus() const
{
    return m_reply->status();
}

// Either flag is enough: the one on this reply, or the open chat's own.
bool ChatTurn::modelLoadNoticeShown() const
{
    return m_reply->isModelLoading || m_open.ownModelLoading();
}

// Without a settings holder the answer is false, so load parameters are not left out. With no
// model selected, the holder is asked about an empty name.
bool ChatTurn::omitsLoadParams(const AppSettings &settings) const
{
    const SettingsProvider *provider = m_open.settingsHolderOf(*m_reply);
    return provider && provider->shouldOmitLoadParamsInChat(settings.selectedModel.value_or(QString()));
}

OllamaService &ChatTurn::ollamaClient()
{
    return m_host.ollama();
}

ServerRouteOwner::ServerSession ChatTurn::turnServerSession() const
{
    const std::optional<ChatConversation> chat = turnConversation();
    // While the reply's chat is open, the open chat knows whether the session is warm; after a
    // switch, the state kept in the reply's away part does. A reply that is not open and has no
    // away part counts as cold.
    const bool warm = m_open.isOpen(*m_reply) ? m_open.sessionWarm() : m_reply->away && m_reply->away->sessionWarm;
    return ServerSession{.previousResponseId = chat ? chat->lastResponseId : std::nullopt, .warm = warm};
}

// Messages alone do not settle it: a compacted chat can have no prior messages left and still
// carry its history in the summary. No messages with a summary of blanks is fresh; no messages
// with a summary of real text is not.
bool ChatTurn::turnChatIsFresh() const
{
    const std::optional<QString> summary = ChatHistory::compactSummary(historyChat());
    return priorMessagesForPacking().isEmpty() && (!summary || summary->trimmed().isEmpty());
}

// Stores the row first and shows it afterwards. The reply comes as a shared_ptr by value, which
// keeps it alive across the await.
QCoro::Task<QString> ChatTurn::storeToolRecord(std::shared_ptr<ReplySession> reply, QString role, QString content)
{
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    // Built once ahead of the await, so the stored row and the one shown share the same id and
    // timestamp.
    const ChatMessage message{
        .id = ChatRules::newConversationId(), .content = content, .role = role, .timestamp = m_host.clock.now()};
    co_await m_open.storeInsertMessage(message, reply->conversationId());
    // The row was handed to the store before this point, so its id is still returned; just the
    // on-screen part is skipped.
    if (alive.expired()) co_return message.id;
    if (m_open.isOpen(*reply)) {
        // The live reply stays last, below the traces LM Studio's own tool calls leave mid-stream.
        const bool liveLast = !m_open.messages().isEmpty() && m_open.messages().last().id == reply->tempMessageId();
        // With five messages and the live reply last, the record goes in at index 4 and the live
        // reply moves to 5; without a live row it goes in at 5, the end. The isEmpty test above
        // guards last(), which needs a non-empty list.
        m_open.messages().insert(liveLast ? m_open.messages().size() - 1 : m_open.messages().size(), message);
    }
    m_open.notifyListeners();
    co_return message.id;
}

// In a group chat no single persona owns the memory, so none is named, whatever the settings have
// selected.
std::optional<QString> ChatTurn::toolMemoryPersonaId(const AppSettings &settings) const
{
    if (m_open.isGroupChat()) return std::nullopt;
    return settings.selectedSystemPromptId;
}

MemoryScope ChatTurn::toolMemoryScope(const AppSettings &settings) const
{
    // A group chat has no one persona to keep a note for.
    if (m_open.isGroupChat()) return MemoryScope::global;
    return m_host.memory.memoryWriteScopeFor(settings);
}

// The returned function captures a QPointer and not this, so it may outlive the turn. QPointer
// turns null when the OpenChat is destroyed, and later events are then dropped.
std::function<void(const MemoryEvent &)> ChatTurn::toolMemoryRecorder()
{
    QPointer<OpenChat> open(&m_open);
    return [open](const MemoryEvent &event) {
        if (!open) return;
        qInfo().noquote() << QStringLiteral("🧠 Memory event recorded: %1").arg(event.memoryId);
        // Appended before the notification, so listeners that read the pending list find the new
        // event in it.
        open->pendingToolMemoryEvents().append(event);
        open->notifyListeners();
    };
}
