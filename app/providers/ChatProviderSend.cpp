// The send pipeline: from a typed message to a stored reply, and the route of
// each turn to its reply producer.
#include "providers/ChatProvider.h"

#include "models/CloudApiType.h"
#include "providers/SettingsProvider.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ResendPlan.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "utils/NetworkPreflightException.h"
#include "utils/NextSignal.h"

#include <QDebug>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

using json = nlohmann::ordered_json;

namespace
{

bool isOnDeviceRouteKind(const QString &kind)
{
    return ProviderKinds::needsNoServer(ProviderKinds::fromName(kind));
}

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

void ChatProvider::sendText(const QString &text, const QStringList &imageUrls)
{
    SettingsProvider *settingsProvider = sendSettingsProvider();
    const QString trimmed = text.trimmed();
    if (!settingsProvider || (trimmed.isEmpty() && imageUrls.isEmpty())) return;
    sendMessage(trimmed, settingsProvider->settings, settingsProvider, nullptr, std::nullopt,
                imageUrls.isEmpty() ? std::nullopt : std::optional<QStringList>(imageUrls));
}

void ChatProvider::setLmStudioService(LMStudioService *service)
{
    m_lmStudio = service;
}

LMStudioService &ChatProvider::lmStudioService()
{
    if (!m_lmStudio) {
        m_ownLmStudio = std::make_unique<LMStudioService>();
        m_lmStudio = m_ownLmStudio.get();
    }
    return *m_lmStudio;
}

ChatProvider::ReplyPtr ChatProvider::_beginReply(const QString &conversationId)
{
    auto reply = std::make_shared<ReplySession>(conversationId, newTempMessageId(now()));
    const std::weak_ptr<ReplySession> weak = reply;
    connect(reply.get(), &ReplySession::displayRefreshDue, this, [this, weak] {
        if (const ReplyPtr r = weak.lock()) _refreshLiveReply(*r, r->showReasoning);
    });
    connect(reply.get(), &ReplySession::partialSaveDue, this, [this, weak] {
        // A tick never waits for the previous save; the save itself serialises.
        if (const ReplyPtr r = weak.lock()) _savePartialResponse(r);
    });
    m_replies.append(reply);
    return reply;
}

void ChatProvider::_endReply(const ReplyPtr &reply)
{
    reply->cancelDisplayRefresh();
    reply->partialSaveTimer().stop();
    m_replies.removeAll(reply);
    Q_EMIT reply->ended();
}

QCoro::Task<> ChatProvider::_waitForBackgroundReplies(ReplyPtr reply)
{
    for (;;) {
        ReplyPtr other;
        for (const ReplyPtr &r : std::as_const(m_replies)) {
            if (r != reply) other = r;
        }
        if (!other || reply->cancelRequested()) co_return;
        _setStreamingStatus(QStringLiteral("Waiting for the previous reply…"));
        notifyListeners();
        co_await NextSignal(other.get(), &ReplySession::ended);
    }
}

void ChatProvider::_mapSendError(const std::exception_ptr &error, const AppSettings &settings,
                                 const QString &errorPrefix)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkPreflightException &e) {
        _error = e.message();
        _errorDetail = e.detail();
        return;
    } catch (...) {
    }
    // An error a producer or the readiness check set first stays.
    if (_error) return;
    const QString t = errorText(sendFailureText(error));
    const json tj = t.toStdString();
    _errorDetail = t;
    if (_setContextOverflowError(tj) || _setHostInferenceError(tj) || _setSetupGuidanceError(tj, settings) ||
        _applyLmsPluginError(t, settings)) {
        return;
    }
    _error = (m_resendingImages ? QStringLiteral("Failed to resend: ") : errorPrefix) + t;
    _errorDetail.reset();
}

QCoro::Task<> ChatProvider::_sendMessageImpl(QString text, AppSettings settings,
                                             std::optional<QList<FileAttachment>> fileAttachments,
                                             std::optional<QStringList> imageUrls, SettingsProvider *settingsProvider,
                                             QObject *context, std::optional<ChatMessage> replay,
                                             std::shared_ptr<ResendPlan> resend)
{
    if (!_currentConversation) co_return;
    if (!canStartSend()) {
        qInfo().noquote() << QStringLiteral("ChatProvider: Ignoring send — already generating");
        co_return;
    }
    const std::weak_ptr<int> alive = m_lifeToken;
    const QString conversationId = _currentConversation->id;

    _sendSettingsProvider = settingsProvider;
    _sendContext = context;
    _isSendingMessage = true;
    _reviewEligibleReply = false;
    _sendingConversationId = conversationId;
    _replayMessageId = replay ? std::optional<QString>(replay->id) : std::nullopt;
    _error.reset();
    _errorDetail.reset();
    _thinkingBudgetNotice = false;
    _lanStreamTarget.reset();
    _pendingNetworkLossError.reset();
    _streamingStatus.reset();
    _streamingPhaseLog.clear();
    _streamingProgress.reset();
    m_cancelledStatusTimer->stop();
    const ReplyPtr reply = _beginReply(conversationId);
    notifyListeners();

    std::optional<QString> turnId;
    AppSettings effective = getEffectiveSettings(settings);
    std::exception_ptr failure;
    // Everything from here on is guarded: whatever fails, the clean-up below
    // runs and the chat never stays stuck in the sending state.
    try {
        co_await _clearDraftFlagIfNeeded(conversationId);
        if (alive.expired()) co_return;
        co_await _ensureConversationPersonaBound(getEffectiveSettings(settings));
        if (alive.expired()) co_return;
        effective = getEffectiveSettings(settings);
        std::optional<QStringList> images = co_await _shrinkImagesForPhysicalBatch(effective, imageUrls);
        if (alive.expired()) co_return;
        _maybeWarnTranscriptionContext(effective);
        if (const std::optional<CloudApiProvider> provider = _resolveEffectiveCloudProvider(effective)) {
            const bool chatHasModel =
                _currentConversation && _currentConversation->settings.json().contains(ChatSettingsKeys::model.data());
            qInfo().noquote()
                << QStringLiteral("☁️ Cloud routing active: ") + CloudApiTypes::displayName(provider->type) +
                       QStringLiteral(" → ") + provider->effectiveBaseUrl() +
                       (chatHasModel
                            ? QStringLiteral(" (per-chat model: %1)").arg(provider->selectedModel.value_or(QString()))
                            : QString());
            effective = _patchSettingsForCloudProvider(effective, *provider);
        }
        if (!_currentMessages.isEmpty()) {
            co_await _invalidateSessionIfModelChanged(effective.selectedModel);
            if (alive.expired()) co_return;
        }

        const QString kind = effective.activeProviderKind;
        QString content = text;
        if (fileAttachments && !fileAttachments->isEmpty()) {
            qInfo().noquote()
                << QStringLiteral("ChatProvider: Processing %1 file attachment(s)").arg(fileAttachments->size());
            // An on-device model's small context takes the files' text within a budget.
            if (kind == QLatin1String("onDeviceGguf") || kind == QLatin1String("onDeviceMlx"))
                content = OnDeviceAttachments::withFileText(text, fileAttachments,
                                                            OnDeviceAttachments::attachmentCharBudget());
            else
                content += _attachmentBlock(*fileAttachments);
            qInfo().noquote() << QStringLiteral("ChatProvider: Final messageContent length: %1").arg(content.size());
        }

        if (!replay) {
            co_await _materializeGreetingIfNeeded(settings);
            if (alive.expired()) co_return;
            ChatMessage user;
            user.id = newConversationId();
            user.content = text;
            user.role = QStringLiteral("user");
            user.timestamp = now();
            user.imageUrls = images;
            if (fileAttachments && !fileAttachments->isEmpty()) user.fileAttachments = fileAttachments;
            try {
                co_await storeInsertMessage(user, conversationId);
            } catch (const std::exception &e) {
                qWarning().noquote() << "ChatProvider: insertMessage failed: " + QString::fromUtf8(e.what());
                throw;
            }
            if (alive.expired()) co_return;
            turnId = user.id;
            if (_isReplyOpen(*reply)) {
                _currentMessages.append(user);
                ChatConversation touched = *_currentConversation;
                touched.updatedAt = now();
                co_await storeUpdateConversation(touched);
                if (alive.expired()) co_return;
                if (_isReplyOpen(*reply)) _currentConversation = touched;
                _syncConversationInList(touched);
            }
            notifyListeners();
            qInfo().noquote() << "ChatProvider: user message saved; provider=" + kind;
        } else {
            // A resend changes the chat only once it is known to go ahead.
            if (!resend) {
                co_await _prepareReplayTurn(*replay);
                if (alive.expired()) co_return;
            }
            turnId = replay->id;
        }
        co_await _includeUndeliveredTurnsInContext(*turnId);
        if (alive.expired()) co_return;
        const std::optional<QString> memoryContext = co_await _buildMemoryContextForChat(effective);
        if (alive.expired()) co_return;

        // A reply still running in the background finishes first.
        co_await _waitForBackgroundReplies(reply);
        if (alive.expired()) co_return;
        const bool groupChat = _currentConversation && _currentConversation->id == conversationId && isGroupChat();
        if (reply->cancelRequested()) {
            // Stopped before the reply was asked for.
        } else if (groupChat) {
            throw std::runtime_error("Group chats cannot be answered in this version yet.");
        } else if (isOnDeviceRouteKind(kind)) {
            if (resend) {
                co_await _applyResendPlan(reply, resend);
                if (alive.expired()) co_return;
            }
            co_await _sendMessageOnDevice(reply, content, effective, images, memoryContext);
        } else {
            // The engine may be gone once a wait ends (the app quit during a
            // probe or a model load): nothing of it may be touched then.
            co_await _preflightServer(effective);
            if (alive.expired()) co_return;
            std::optional<AppSettings> ready;
            if (!reply->cancelRequested()) {
                ready = co_await _ensureChatBackendReady(effective);
                if (alive.expired()) co_return;
            }
            if (!ready) {
                if (!replay && !_error && !reply->cancelRequested() && turnId) {
                    // The user closed the set-up: the chat looks as before the send.
                    co_await storeDeleteMessage(*turnId);
                    if (alive.expired()) co_return;
                    const QString withdrawn = *turnId;
                    _currentMessages.removeIf([&](const ChatMessage &m) { return m.id == withdrawn; });
                    turnId.reset();
                }
                notifyListeners();
            } else {
                effective = *ready;
                if (resend) {
                    co_await _applyResendPlan(reply, resend);
                    if (alive.expired()) co_return;
                }
                co_await _routeNetworkAssistantReply(reply, content, images, memoryContext, effective, text);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (failure) {
        qWarning().noquote() << "❌ Send failed: " + sendFailureText(failure);
        _mapSendError(failure, effective, resend ? resend->errorPrefix : QString());
    }

    // Clean-up on every path.
    co_await _stopPartialSaveTimer(reply);
    if (alive.expired()) co_return;
    _removeTempMessage(*reply);
    // A reply that failed part-way keeps what it had streamed, marked failed.
    bool keptPartial = false;
    if (failure && _error && !reply->replyText().trimmed().isEmpty()) {
        co_await _keepPartialReplyAfterError(conversationId, reply->replyText());
        if (alive.expired()) co_return;
        keptPartial = true;
    }
    m_pendingLoadHintTimer->stop();
    _sendSettingsProvider = nullptr;
    _sendContext = nullptr;

    _finishNetworkWatchForSend();
    co_await _recordSendOutcome(conversationId, turnId);
    if (alive.expired()) co_return;
    if (keptPartial && _error && turnId) {
        if (const std::optional<ChatConversation> c =
                _isReplyOpen(*reply) ? _currentConversation : conversationById(conversationId)) {
            const json marked = FailedMessages::withAdded(c->settings.json(), *turnId);
            if (marked != c->settings.json()) {
                try {
                    co_await _saveConversationSettings(*c, marked, _isReplyOpen(*reply));
                } catch (const std::exception &e) {
                    qWarning().noquote() << "ChatProvider: could not mark the turn failed: " +
                                                QString::fromUtf8(e.what());
                }
                if (alive.expired()) co_return;
            }
        }
    }
    if (_replayMessageId && replay && *_replayMessageId == replay->id) _replayMessageId.reset();
    if (!_error && !reply->cancelRequested()) _reviewEligibleReply = _isReplyOpen(*reply);
    if (!_error || keptPartial) {
        co_await _flushToolMemoryEvents(conversationId);
        if (alive.expired()) co_return;
    } else {
        _dropToolMemoryEvents();
    }
    if (!_error && !reply->cancelRequested() && !reply->stoppedByRepetition)
        _proMaybeExtractMemories(effective, conversationId);
    if (resend) {
        co_await _settleResendPlan(reply, resend);
        if (alive.expired()) co_return;
    }
    if (reply->replyStored) {
        co_await _autoTitleIfNeeded(conversationId, effective, text);
        if (alive.expired()) co_return;
    }

    const bool stillOpen = _isReplyOpen(*reply);
    _endReply(reply);
    if (stillOpen) {
        _isSendingMessage = false;
        // "Cancelled" stays for its short while; any other status goes.
        if (_streamingStatus != QStringLiteral("Cancelled")) _setStreamingStatus(std::nullopt);
        _streamingProgress.reset();
        _isModelLoading = false;
        _modelLoadingProgress.reset();
    }
    if (_backgroundGeneratingConversationId == conversationId) _backgroundGeneratingConversationId.reset();
    if (_sendingConversationId == conversationId) _sendingConversationId.reset();
    notifyListeners();
}

QString ChatProvider::_attachmentBlock(const QList<FileAttachment> &attachments)
{
    QString block = QStringLiteral("\n\n---\n📎 Attached Files:\n\n");
    for (const FileAttachment &a : attachments) {
        qInfo().noquote() << QStringLiteral("ChatProvider: File \"%1\" - extractedText length: %2")
                                 .arg(a.fileName)
                                 .arg(a.extractedText ? a.extractedText->size() : 0);
        block += QStringLiteral("**File: ") + a.fileName + QStringLiteral("** (") + a.typeDisplayName() +
                 QStringLiteral(", ") + a.fileSizeDisplay() + QStringLiteral(")\n");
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

QCoro::Task<> ChatProvider::_routeNetworkAssistantReply(ReplyPtr reply, QString content,
                                                        std::optional<QStringList> images,
                                                        std::optional<QString> memoryContext, AppSettings settings,
                                                        QString typedText)
{
    if (_usesLmStudioChatApi(settings) && !isHomeHost(settings) &&
        (!settings.enableToolUse || !_modelSupportsTools(settings)) && !_usesCloudOrLocalOpenAiBackend(settings)) {
        co_await _sendMessageStateful(reply, content, settings, images, memoryContext, typedText);
        co_return;
    }
    co_await _sendMessageWithTools(reply, content, settings, images, memoryContext, typedText);
}

bool ChatProvider::_usesLmStudioChatApi(const AppSettings &settings)
{
    return ProviderKinds::usesLmStudioHttp(settings.providerKind());
}

QString ChatProvider::_formatAssistantWithReasoning(const QString &answer, const std::optional<QString> &reasoning,
                                                    bool showReasoning)
{
    if (!showReasoning || !reasoning || reasoning->isEmpty()) return answer;
    return QStringLiteral("<think>") + *reasoning + QStringLiteral("</think>\n") + answer;
}
