// State, notification, the small state operations and stopping a reply.
#include "providers/ChatProvider.h"

#include "models/ProviderKind.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ConversationListModel.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/MessageListModel.h"
#include "providers/chat/PendingOperation.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/storage/DatabaseService.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

ChatProvider::ChatProvider(QObject *parent) : QObject(parent), m_clock([] { return Timestamp::now(); })
{
    // Nothing starts here: no timer runs, no database is touched.
    m_conversationModel = new ConversationListModel(this);
    m_messageModel = new MessageListModel(this);
    m_partialSaveTimer = new QTimer(this);
    m_partialSaveTimer->setInterval(kPartialSaveMs);
    connect(m_partialSaveTimer, &QTimer::timeout, this, [this] { runPartialSave(); });

    m_cancelledStatusTimer = new QTimer(this);
    m_cancelledStatusTimer->setSingleShot(true);
    m_cancelledStatusTimer->setInterval(kCancelledStatusMs);
    connect(m_cancelledStatusTimer, &QTimer::timeout, this, [this] {
        if (_streamingStatus == QStringLiteral("Cancelled")) {
            _setStreamingStatus(std::nullopt);
            notifyListeners();
        }
    });

    m_pendingLoadHintTimer = new QTimer(this);
    m_pendingLoadHintTimer->setSingleShot(true);
    m_pendingLoadHintTimer->setInterval(4000);
    connect(m_pendingLoadHintTimer, &QTimer::timeout, this, [this] {
        const std::optional<QString> id = m_pendingLoadHintConversationId;
        m_pendingLoadHintConversationId.reset();
        if (id && _isSendingMessage && _currentConversation && _currentConversation->id == *id) {
            Q_EMIT pendingHostLoadCheckRequested(*id);
        }
    });
}

void ChatProvider::_beginPendingModelLoadIfNeeded(const AppSettings &settings, bool omitLoadParams)
{
    if (isHomeHost(settings)) {
        m_pendingLoadHintConversationId =
            _currentConversation ? std::optional<QString>(_currentConversation->id) : std::nullopt;
        m_pendingLoadHintTimer->start();
        return;
    }
    if (settings.providerKind() != ProviderKind::lmStudio) return;
    if (!settings.selectedModel || settings.selectedModel->isEmpty() || omitLoadParams) return;
    _streamingPhaseLog.clear();
    _isModelLoading = true;
    _modelLoadingProgress.reset();
    _setStreamingStatus(QStringLiteral("Loading model..."));
    notifyListeners();
}

ChatProvider::~ChatProvider()
{
    m_lifeToken.reset();
}

void ChatProvider::setDatabaseService(DatabaseService *database)
{
    m_database = database;
}

void ChatProvider::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return Timestamp::now(); });
}

Timestamp ChatProvider::now() const
{
    return m_clock();
}

void ChatProvider::notifyListeners()
{
    Q_EMIT changed();
    // Background sync is paused while a reply is generated, so no sync pass
    // rewrites a conversation that a reply is being stored into.
    if (isGeneratingReply()) {
        Q_EMIT syncPauseRequested();
    } else {
        Q_EMIT syncScheduleRequested();
    }
}

QString ChatProvider::currentConversationId() const
{
    return _currentConversation ? _currentConversation->id : QString();
}

QString ChatProvider::currentConversationTitle() const
{
    return _currentConversation ? _currentConversation->title : QString();
}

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

std::optional<qint64> ChatProvider::thinkingDurationFor(const QString &messageId) const
{
    auto it = _thinkingDurationsMs.constFind(messageId);
    if (it == _thinkingDurationsMs.constEnd()) return std::nullopt;
    return *it;
}

void ChatProvider::clearError()
{
    _error.reset();
    _errorDetail.reset();
    notifyListeners();
}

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
    if (!modelId || modelId->isEmpty()) return chatSettings;
    return ChatSettingsKeys::with(chatSettings, ChatSettingsKeys::lastUsedModel, modelId->toStdString());
}

QCoro::Task<> ChatProvider::_recordPersonaAnalytics(QString replyText, AppSettings settings,
                                                    std::optional<double> tokensPerSecond)
{
    const QString personaId = settings.selectedSystemPromptId.value_or(QString());
    if (personaId.isEmpty() || personaId == QLatin1String("builtin_persona_default")) co_return;
    Q_EMIT personaAssistantTurn(personaId, replyText, tokensPerSecond.value_or(-1.0));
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

void ChatProvider::stopGeneration()
{
    if (!_isSendingMessage && !_backgroundGeneratingConversationId && !_isAutonomousRunning) return;
    _cancelRequested = true;
    _autonomousStopRequested = true;
    _isAutonomousRunning = false;
    _isSendingMessage = false;
    // The compaction request itself may still be running: canStartSend() keeps
    // refusing sends until it has ended (m_compactionInFlight).
    _isCompacting = false;
    _backgroundGeneratingConversationId.reset();
    _sendingConversationId.reset();
    _setStreamingStatus(QStringLiteral("Cancelled"));
    m_pendingLoadHintTimer->stop();
    _cancelActiveGenerations();
    _currentMessages.removeIf([](const ChatMessage &m) { return FailedMessages::isTempId(m.id); });
    notifyListeners();
    m_cancelledStatusTimer->start();
}

void ChatProvider::_cancelActiveGenerations()
{
    // Back-ends not reached from here (on-device, Ollama, the USB bridge) listen
    // to the signal; the open LM Studio and OpenAI-style streams close now.
    Q_EMIT generationCancelRequested();
    LMStudioService::cancelAllActiveStreams();
}

void ChatProvider::_stopGenerationUi()
{
    m_pendingLoadHintTimer->stop();
    _isSendingMessage = false;
    _setStreamingStatus(std::nullopt);
    _streamingProgress.reset();
    _isModelLoading = false;
    _modelLoadingProgress.reset();
    _endLiveActivity(true);
}

void ChatProvider::_clearModelLoadingBanner()
{
    if (!_isModelLoading && !_modelLoadingProgress && !_streamingProgress) return;
    _isModelLoading = false;
    _modelLoadingProgress.reset();
    _streamingProgress.reset();
    notifyListeners();
}

void ChatProvider::_endLiveActivity(bool force)
{
    // The generation live activity and wake lock have no desktop counterpart yet;
    // releasing is announced for whoever holds one.
    Q_EMIT liveActivityReleased(force);
}

void ChatProvider::_finishNetworkWatchForSend()
{
    if (_pendingNetworkLossError) {
        _error = _pendingNetworkLossError->first;
        _errorDetail = _pendingNetworkLossError->second;
        _pendingNetworkLossError.reset();
    }
}
