// The engine's side of what a reply's route uses while it streams: short
// forwards to the live row, the status, partial saves, history and the store.
#include "providers/ChatProvider.h"

#include "providers/SettingsProvider.h"
#include "providers/chat/ReplySession.h"
#include "services/ollama/OllamaService.h"

#include <nlohmann/json.hpp>

void ChatProvider::appendLiveRow(ReplySession &reply)
{
    _appendTempMessage(reply);
}

void ChatProvider::removeLiveRow(ReplySession &reply)
{
    _removeTempMessage(reply);
}

bool ChatProvider::isReplyOpen(const ReplySession &reply) const
{
    return _isReplyOpen(reply);
}

void ChatProvider::setReplyStatus(std::optional<QString> status)
{
    _setStreamingStatus(std::move(status));
}

void ChatProvider::notifyAll()
{
    notifyListeners();
}

void ChatProvider::notifyStreaming()
{
    notifyHot();
}

void ChatProvider::startPartialSaves(ReplySession &reply)
{
    _startPartialSaveTimer(reply);
}

QCoro::Task<> ChatProvider::stopPartialSaves(std::shared_ptr<ReplySession> reply)
{
    return _stopPartialSaveTimer(std::move(reply));
}

bool ChatProvider::stopIfRepetitionLoop(ReplySession &reply)
{
    return _stopIfRepetitionLoop(reply);
}

void ChatProvider::forgetLanStreamTarget()
{
    _lanStreamTarget.reset();
}

QList<ChatMessage> ChatProvider::priorMessagesForPacking() const
{
    return _priorMessagesForPacking();
}

QList<ChatMessage> ChatProvider::packedHistory(const QList<ChatMessage> &history, const AppSettings &settings,
                                               int newTextTokens) const
{
    return _packedHistoryMessages(history, settings, newTextTokens);
}

QString ChatProvider::newRowId() const
{
    return newConversationId();
}

Timestamp ChatProvider::pipelineNow() const
{
    return now();
}

QCoro::Task<> ChatProvider::storeReplyRow(ChatMessage message, QString conversationId)
{
    return storeInsertMessage(std::move(message), std::move(conversationId));
}

void ChatProvider::showStoredRow(const ChatMessage &message)
{
    _currentMessages.append(message);
}

void ChatProvider::splitReplyTags(ChatMessage &message) const
{
    const AssistantImageContent split = _assistantContentWithImagePrompt(message.content, std::nullopt, false);
    message.content = split.content;
    message.expression = split.expression;
    message.imagePrompt = split.imagePrompt;
}

void ChatProvider::replyRowStored(const ChatMessage &message, const AppSettings &settings)
{
    _startAutoImageAfterReply(message, settings);
}

std::optional<CloudApiProvider> ChatProvider::routedCloudProvider(const AppSettings &settings) const
{
    return _resolveEffectiveCloudProvider(settings);
}

bool ChatProvider::showsReasoning(const AppSettings &settings) const
{
    return _shouldShowReasoningInUi(settings, _resolveEffectiveCloudProvider(settings));
}

QCoro::Task<std::optional<QStringList>> ChatProvider::fitImagesToBatch(AppSettings settings,
                                                                       std::optional<QStringList> images)
{
    return _shrinkImagesForPhysicalBatch(std::move(settings), std::move(images));
}

bool ChatProvider::omitsLoadParams(const AppSettings &settings) const
{
    const SettingsProvider *provider = sendSettingsProvider();
    return provider && provider->shouldOmitLoadParamsInChat(settings.selectedModel.value_or(QString()));
}

void ChatProvider::beginModelLoadNotice(const AppSettings &settings, bool omitLoadParams)
{
    _beginPendingModelLoadIfNeeded(settings, omitLoadParams);
}

OllamaService &ChatProvider::ollamaClient()
{
    return m_ollama ? *m_ollama : OllamaService::instance();
}

ServerRouteOwner::ServerSession ChatProvider::openChatServerSession() const
{
    return ServerSession{.previousResponseId =
                             _currentConversation ? _currentConversation->lastResponseId : std::nullopt,
                         .warm = _sessionWarm};
}

bool ChatProvider::openChatIsFresh() const
{
    const std::optional<QString> summary = compactSummary();
    return _currentMessages.size() <= 2 && (!summary || summary->trimmed().isEmpty());
}

QString ChatProvider::historyInput(const QString &content, const AppSettings &settings) const
{
    return _injectedHistoryInput(content, settings);
}

QCoro::Task<AppSettings> ChatProvider::reasoningConfigRetry(AppSettings settings, nlohmann::ordered_json error)
{
    return _prepareReasoningConfigRetry(std::move(settings), std::move(error));
}

std::optional<AppSettings> ChatProvider::lowThinkingRetry(bool alreadyRetried, bool replyIsEmpty, bool hasReasoningText,
                                                          const AppSettings &settings,
                                                          const nlohmann::ordered_json &usage)
{
    return _lowThinkingRetrySettings(alreadyRetried, replyIsEmpty, hasReasoningText, settings, usage);
}

QCoro::Task<nlohmann::ordered_json> ChatProvider::hostedToolIntegrations(bool localToolPath, bool searchActive,
                                                                         std::function<void(QString)> onStatus,
                                                                         AppSettings settings)
{
    return _proBuildEphemeralIntegrations(localToolPath, searchActive, std::move(onStatus), std::move(settings));
}

QCoro::Task<QString> ChatProvider::storeToolRecord(ReplyPtr reply, QString role, QString content)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const ChatMessage message{.id = newConversationId(), .content = content, .role = role, .timestamp = now()};
    co_await storeInsertMessage(message, reply->conversationId());
    if (alive.expired()) co_return message.id;
    if (_isReplyOpen(*reply)) {
        // The live reply stays last, below the traces LM Studio's own tool calls leave mid-stream.
        const bool liveLast = !_currentMessages.isEmpty() && _currentMessages.last().id == reply->tempMessageId();
        _currentMessages.insert(liveLast ? _currentMessages.size() - 1 : _currentMessages.size(), message);
    }
    notifyListeners();
    co_return message.id;
}
