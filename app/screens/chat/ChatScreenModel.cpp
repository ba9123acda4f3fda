#include "screens/chat/ChatScreenModel.h"

#include "screens/chat/AutoReadAloud.h"

#include "l10n/AppLocalizations.h"
#include "models/CloudApiType.h"
#include "models/ConnectionIssue.h"
#include "models/GroupChatParticipant.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "providers/SettingsProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "screens/ScreenServices.h"
#include "screens/chat/ChatBanner.h"
#include "screens/chat/ChatHeaderFacts.h"
#include "screens/chat/ChatLook.h"
#include "screens/chat/ChatMessageRows.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "screens/chat/ChatSearch.h"
#include "screens/chat/ChatStreamingStatus.h"
#include "screens/personas/PersonaAppearanceView.h"
#include "services/cloud/CloudBackend.h"
#include "services/community/FeatureRequestUnreadListener.h"
#include "services/lmstudio/RemoteHostBackends.h"
#include "services/memory/MemoryService.h"
#include "services/network/NetworkStatusService.h"
#include "services/review/ReviewService.h"
#include "services/storage/Preferences.h"
#include "utils/ChatListAutoScroll.h"
#include "utils/NetworkPreflightError.h"
#include "utils/ServerReachability.h"
#include "widgets/composer/AudioSetupGate.h"
#include "widgets/composer/ComposerModel.h"
#include "widgets/composer/MessageInputController.h"

#include "models/CloudApiType.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{
const QString kFirstChatNameAsked = QStringLiteral("first_chat_name_asked");

QString screenText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// The signals that announce derived values, and the properties each announces
// (every property with that NOTIFY, so a value added later joins by itself).
struct ChatScreenSignalGroup {
    QMetaMethod signal;
    QList<QMetaProperty> properties;
};

const QList<ChatScreenSignalGroup> &chatScreenSignalGroups()
{
    static const QList<ChatScreenSignalGroup> groups = [] {
        const QMetaObject &meta = ChatScreenModel::staticMetaObject;
        QList<ChatScreenSignalGroup> result;
        for (const char *name : {"changed()", "replyStateChanged()", "statusChanged()", "modelLoadingChanged()"}) {
            ChatScreenSignalGroup group{.signal = meta.method(meta.indexOfSignal(name)), .properties = {}};
            for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
                if (meta.property(i).notifySignalIndex() == group.signal.methodIndex())
                    group.properties.append(meta.property(i));
            result.append(group);
        }
        return result;
    }();
    return groups;
}
} // namespace

ChatScreenModel::ChatScreenModel(QObject *parent)
    : QObject(parent), m_rows(new ChatMessageRows(this)), m_presenter(new ChatModelLoadPresenter(this)),
      m_highlightTimer(new QTimer(this))
{
    m_highlightTimer->setSingleShot(true);
    m_highlightTimer->setInterval(kHighlightMs);
    connect(m_highlightTimer, &QTimer::timeout, this, [this] {
        m_highlightedMessageId.clear();
        Q_EMIT scrollStateChanged();
    });
    connect(m_presenter, &ChatModelLoadPresenter::snackBarRequested, this, &ChatScreenModel::toastRequested);
    m_inputController = new MessageInputController(this);
    connect(m_inputController, &MessageInputController::cameraPhotoStaged, this, &ChatScreenModel::stageCameraImage);
}

void ChatScreenModel::stageCameraImage(const QString &path)
{
    if (path.isEmpty() || path == m_stagedCameraImage) return;
    m_stagedCameraImage = path;
    Q_EMIT stagedCameraImageChanged();
}

void ChatScreenModel::initialImagesTaken()
{
    if (m_stagedCameraImage.isEmpty()) return;
    m_stagedCameraImage.clear();
    Q_EMIT stagedCameraImageChanged();
}

ChatScreenModel::~ChatScreenModel() = default;

void ChatScreenModel::setServices(ScreenServices *services)
{
    if (m_services == services) return;
    disconnect(m_networkConnection);
    m_services = services;
    if (m_services && m_services->network)
        m_networkConnection =
            connect(m_services->network, &NetworkStatusService::snapshotChanged, this, &ChatScreenModel::recompute);
    Q_EMIT providersChanged();
    recompute();
}

QList<QVariantList> ChatScreenModel::published() const
{
    QList<QVariantList> values;
    for (const ChatScreenSignalGroup &group : chatScreenSignalGroups()) {
        QVariantList &of = values.emplace_back();
        for (const QMetaProperty &property : group.properties)
            of.append(property.read(this));
    }
    return values;
}

void ChatScreenModel::publishChanges(const QList<QVariantList> &before)
{
    const QList<QVariantList> after = published();
    const QList<ChatScreenSignalGroup> &groups = chatScreenSignalGroups();
    for (qsizetype i = 0; i < groups.size(); ++i)
        if (before[i] != after[i]) groups[i].signal.invoke(this, Qt::DirectConnection);
}

void ChatScreenModel::setChatProvider(ChatProvider *provider)
{
    if (m_chat == provider) return;
    if (m_chat) disconnect(m_chat, nullptr, this, nullptr);
    m_chat = provider;
    m_rows->setProvider(provider);
    if (m_chat) connect(m_chat, &ChatProvider::changed, this, &ChatScreenModel::recompute);
    // The phase, progress and model-loading bar of a reply change without a
    // full change notification.
    if (m_chat) {
        connect(m_chat, &ChatProvider::streamingStatusChanged, this, &ChatScreenModel::recomputeReplyStatus);
        connect(m_chat, &ChatProvider::streamingProgressChanged, this, &ChatScreenModel::recomputeReplyStatus);
        connect(m_chat, &ChatProvider::modelLoadingChanged, this, &ChatScreenModel::recomputeReplyStatus);
    }
    // A streaming reply changes only the messages: the post-frame pass still
    // follows it (auto read-aloud feeds sentence engines while it arrives).
    if (m_chat) connect(m_chat, &ChatProvider::messagesChanged, this, &ChatScreenModel::queuePostFramePass);
    if (m_chat) connect(m_chat, &ChatProvider::isSendingMessageChanged, this, &ChatScreenModel::queuePostFramePass);
    Q_EMIT providersChanged();
    recompute();
    if (m_openRequested) open();
}

void ChatScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &ChatScreenModel::recompute);
    Q_EMIT providersChanged();
    recompute();
    if (m_openRequested) open();
}

void ChatScreenModel::setConversationId(const QString &id)
{
    if (m_conversationId == id) return;
    m_conversationId = id;
    // Another chat in the same screen (the pane beside the list): a chat
    // without a model asks for one again.
    m_selectModelPrompted = false;
    Q_EMIT parametersChanged();
    recompute();
}

// ---------------------------------------------------------------------------
// Derived state

void ChatScreenModel::computeReplyStatus()
{
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    const AppSettings &s = m_settings->settings();
    m_isModelLoading = m_chat->isModelLoading();
    m_modelLoadingProgress = m_chat->modelLoadingProgressForQml();
    // Status of a running reply
    const bool replyExists = std::any_of(messages.cbegin(), messages.cend(),
                                         [](const ChatMessage &m) { return FailedMessages::isTempId(m.id); });
    const ChatImageQueue &images = m_chat->images();
    const std::optional<double> imageProgress = images.runningImageJobProgress();
    const ChatStreamingStatus::Decision status =
        ChatStreamingStatus::decide({.fullWidthAssistant = s.fullWidthAssistant,
                                     .streamingStatus = m_chat->streamingStatus(),
                                     .sending = m_sending,
                                     .replyMessageExists = replyExists,
                                     .autoGeneratingImage = images.isAutoGeneratingImage(),
                                     .imageProgress = imageProgress});
    switch (status.indicator) {
    case ChatStreamingStatus::Indicator::none:
        m_statusIndicator = StatusIndicator::NoStatus;
        break;
    case ChatStreamingStatus::Indicator::thinking:
        m_statusIndicator = StatusIndicator::Thinking;
        break;
    case ChatStreamingStatus::Indicator::phases:
        m_statusIndicator = StatusIndicator::Phases;
        break;
    }
    m_statusText = status.text;
    // The picture's line carries the job's progress and none of the reply's reasoning.
    m_statusForReply = !status.imageGeneration;
    m_statusProgress = status.imageGeneration ? imageProgress.value_or(0.0) : m_chat->streamingProgressForQml();
    m_phaseLabels.clear();
    for (const QString &phase : ChatStreamingStatus::hostPhases(m_chat->streamingPhaseLog()))
        m_phaseLabels.append(ChatStreamingStatus::phaseLabel(phase));
}

void ChatScreenModel::recomputeReplyStatus()
{
    if (!m_chat || !m_settings) return;
    const QList<QVariantList> before = published();
    computeReplyStatus();
    publishChanges(before);
}

void ChatScreenModel::recompute()
{
    if (!m_chat || !m_settings) return;
    const QList<QVariantList> before = published();
    const AppSettings &s = m_settings->settings();
    const std::optional<ChatConversation> &conversation = m_chat->currentConversation();
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    const bool group = m_chat->isGroupChat();

    m_busy = m_chat->isLoading() || m_chat->isSendingMessage();
    m_sending = m_chat->isSendingMessage();
    m_generating = m_sending || m_chat->isCompacting();
    m_replayingMessageId = m_sending ? m_chat->replayMessageIdForQml() : QString();
    m_isGroupChat = group;

    // Body state: waiting for our conversation, gone, no model, or the chat.
    const bool following = !m_conversationId.isEmpty();
    const bool notOurs = following && (!conversation || conversation->id != m_conversationId);
    if (following && (m_chat->isLoading() || notOurs || !m_initialSelectionDone)) {
        if (!m_chat->isLoading() && m_initialSelectionDone && !m_chat->conversationById(m_conversationId)) {
            m_bodyState = BodyState::Unavailable;
        } else {
            m_bodyState = BodyState::Waiting;
            if (m_initialSelectionDone && !m_chat->isLoading() && notOurs && !m_reselectScheduled) {
                m_reselectScheduled = true;
                QTimer::singleShot(0, this, [this] { reselectAsync(m_conversationId); });
            }
        }
    } else {
        const QString &kind = s.activeProviderKind;
        const bool noModel = ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))
                                 ? s.selectedLocalModelId.value_or(QString()).isEmpty()
                                 : s.selectedModel.value_or(QString()).isEmpty();
        if (noModel) {
            m_bodyState = BodyState::NoModel;
            // On a first start the welcome wizard leads to a model, and with nothing set up the
            // start-up "Get ready to chat" dialog does: the sheet would only stack over it. A model
            // list still loading (a new chat's check of the server) may yet end in that dialog.
            if (!ProviderKinds::isOnDevice(ProviderKinds::fromName(kind)) && !m_selectModelPrompted && m_opened &&
                m_shown && s.hasCompletedOnboarding && !m_settings->needsGetStartedGuidance() &&
                !m_settings->isLoadingModels()) {
                m_selectModelPrompted = true;
                QTimer::singleShot(0, this, [this] { Q_EMIT selectModelRequested(); });
            }
        } else {
            m_bodyState = BodyState::Chat;
        }
    }

    // Header
    m_title = ChatHeaderFacts::title(conversation);
    const std::optional<CloudApiProvider> cloud = m_settings->resolveCloudProvider();
    // A group chat's header names its members and their models.
    QList<ChatHeaderFacts::GroupMember> members;
    if (group) {
        try {
            for (const GroupChatParticipant &p : m_chat->groupChat().participants())
                members.append({.displayName = p.displayName, .modelId = p.modelId, .order = p.order});
        } catch (const std::exception &) {
            // An unreadable list: the header's generic words, the banner says why.
        }
    }
    const ChatHeaderFacts::PersonaAndModel facts = ChatHeaderFacts::resolve(
        conversation, s, group, members, cloud ? std::optional<QString>(cloud->id) : std::nullopt,
        screenText("preferredModelAny"));
    m_personaName = facts.personaName;
    m_modelName = facts.modelName;
    m_providerName = facts.providerName.value_or(QString());
    const std::optional<SystemPrompt> persona = ChatHeaderFacts::editablePersona(conversation, s, group);
    m_hasEditablePersona = persona.has_value();
    m_editablePersonaId = persona ? persona->id : QString();
    m_avatarInitial = m_personaName.isEmpty() ? QStringLiteral("?") : m_personaName.left(1).toUpper();
    m_showHeaderAvatar = s.showChatHeaderAvatar;

    bool generatedImages = false;
    for (const ChatMessage &m : messages) {
        if (m.hasGeneratedImages()) generatedImages = true;
        if (m.alternatives)
            for (const ChatMessage &a : *m.alternatives)
                if (a.hasGeneratedImages()) generatedImages = true;
    }
    m_hasMessages = !messages.isEmpty();
    // Outside the desktop shell the menu's settings and support entries carry
    // the board's unread dot: its listener follows the account once the chat shows.
    if (!m_desktopShell && m_opened && !m_boardUnread && CloudBackend::ready()) {
        m_boardUnread = new FeatureRequestUnreadListener(this);
        connect(m_boardUnread, &FeatureRequestUnreadListener::changed, this, &ChatScreenModel::recompute);
    }
    m_menuItems.clear();
    const ChatHeaderFacts::MenuInputs menu{.searchAvailable = s.enableSemanticSearch &&
                                                              !s.selectedEmbeddingModel.value_or(QString()).isEmpty(),
                                           .isGroupChat = group,
                                           .hasOverrides = m_chat->hasSettingOverrides(),
                                           .hasGeneratedImages = generatedImages,
                                           .desktopShell = m_desktopShell,
                                           .supportUnread = m_boardUnread && m_boardUnread->hasUnread(),
                                           .hasMessages = m_hasMessages};
    for (const ChatGlassMenuItem &item : ChatHeaderFacts::menuItems(menu))
        m_menuItems.append(item.toVariantMap());

    // Conversation area
    m_isEmptyChat =
        std::none_of(messages.cbegin(), messages.cend(), [](const ChatMessage &m) { return m.role == u"user"; });
    m_showStarters = m_isEmptyChat && s.showChatStarters;
    m_fullWidthAssistant = s.fullWidthAssistant;
    m_chatFontSize = s.chatFontSize;
    m_chatIconSize = s.chatIconSize;
    m_showRuntimeInfo = s.showRuntimeInfo;
    m_autoScroll = s.autoScrollEnabled;
    m_lowBatteryMode = s.lowBatteryMode;
    m_chatSettings = conversation
                         ? QJsonDocument::fromJson(QByteArray::fromStdString(conversation->settings.json().dump()))
                               .toVariant()
                               .toMap()
                         : QVariantMap();
    m_look = ChatLook::resolve(conversation ? conversation->settings.json() : nlohmann::ordered_json::object(), s,
                               persona ? persona->avatarPath : std::nullopt);
    // A persona chat draws the persona's own avatar (focus, zoom, colour) in the header and replies.
    if (!group) {
        const QVariantMap shown = PersonaAppearanceView::forChat(conversation ? &conversation->settings : nullptr, s);
        if (!shown.isEmpty()) m_look.insert(QStringLiteral("persona"), shown);
    }
    m_greeting.clear();
    if (messages.isEmpty()) {
        if (const std::optional<ChatMessage> greeting = m_chat->personas().greetingPreview(s))
            m_greeting = {{QStringLiteral("messageId"), greeting->id}, {QStringLiteral("content"), greeting->content}};
    }

    computeReplyStatus();

    // Banners
    const QString &kind = s.activeProviderKind;
    QString backendName;
    if (ProviderKinds::fromName(kind) == ProviderKind::cloud)
        backendName = cloud ? CloudApiTypes::displayName(cloud->type) : QStringLiteral("the server");
    else
        backendName = RemoteHostBackends::displayName(kind);
    const std::optional<QString> connectionError =
        ChatBanners::showsServerConnectionBanner(kind) ? m_settings->connectionError() : std::nullopt;
    const ConnectionIssueSettings judged{.remoteAccessOn = s.isRemoteActive,
                                         .serverUrl = cloud && ProviderKinds::fromName(kind) == ProviderKind::cloud
                                                          ? cloud->effectiveBaseUrl()
                                                          : s.serverUrl,
                                         .activeProviderKind = kind,
                                         .usbModeOn = s.usbModeEnabled};
    const std::optional<ConnectionIssue> issue = resolveConnectionIssue(
        connectionError, m_services && m_services->network ? m_services->network->snapshot() : NetworkSnapshot{},
        backendName, judged, m_chat->error(), m_chat->errorDetail(), !group);
    const bool hasRemoteUrl = !s.remoteServerUrl.value_or(QString()).trimmed().isEmpty();
    m_banner = ChatBanners::decide({.issue = issue,
                                    .chatError = m_chat->error(),
                                    .chatErrorDetail = m_chat->errorDetail(),
                                    .serverUrl = s.serverUrl,
                                    .isRemoteActive = s.isRemoteActive,
                                    .hasRemoteUrl = hasRemoteUrl,
                                    .usbModeEnabled = s.usbModeEnabled,
                                    .providerKind = kind,
                                    .selectedModel = s.selectedModel,
                                    .canCompressAndResend = m_chat->canCompressAndResendImages(),
                                    .largeImageBytes = m_chat->errors().largeUserImageBytes()})
                   .toVariantMap();
    // Offline and needs-Wi-Fi are the pill's, not a banner's.
    m_networkPill.clear();
    if (issue && (issue->kind == ConnectionIssueKind::offline || issue->kind == ConnectionIssueKind::needsWifi))
        m_networkPill = {{QStringLiteral("kind"), issue->kind == ConnectionIssueKind::offline
                                                      ? QStringLiteral("offline")
                                                      : QStringLiteral("needsWifi")},
                         {QStringLiteral("serverName"), issue->backendName},
                         {QStringLiteral("serverAddress"), issue->host},
                         {QStringLiteral("fromChat"), issue->source == ConnectionIssueSource::chat},
                         {QStringLiteral("hasRemoteUrl"), hasRemoteUrl}};
    m_showThinkingBudget = ChatBanners::showsThinkingBudget(m_chat->thinkingBudgetNotice(), m_chat->error());

    // First chat name card: asked once per installation while no name is set.
    if (!m_firstChatNameAsked && m_services && m_services->preferences) {
        try {
            m_firstChatNameAsked = m_services->preferences->getBool(kFirstChatNameAsked).value_or(false);
        } catch (...) {
            m_firstChatNameAsked = true; // unreadable preferences: never ask
        }
    }
    // Without preferences to remember the answer the card is never shown.
    m_askFirstChatName =
        m_firstChatNameAsked && !*m_firstChatNameAsked && s.preferredUserName.value_or(QString()).trimmed().isEmpty();

    // The store's review prompt waits a while after an error the chat shows.
    if (m_chat->error()) ReviewService::noteChatError();
    publishChanges(before);
    queuePostFramePass();
}

void ChatScreenModel::queuePostFramePass()
{
    if (m_postFrameQueued) return;
    m_postFrameQueued = true;
    QTimer::singleShot(0, this, &ChatScreenModel::runPostFramePass);
}

void ChatScreenModel::runPostFramePass()
{
    m_postFrameQueued = false;
    if (!m_chat) return;
    showToastForPending();
    const bool busyNow = m_chat->isLoading() || m_chat->isSendingMessage();
    // The store's review prompt is considered at the end of a clean reply (after its frame).
    const bool failed = m_chat->error().has_value();
    if (failed) ReviewService::noteChatError();
    if (m_wasBusy && !busyNow) {
        const bool eligible = m_chat->openChat().takeReviewEligibleReply();
        const bool voice = voiceMode();
        if (!failed)
            QTimer::singleShot(0, this, [eligible, voice] {
                ReviewService(ReviewService::counterStore()).maybeRequestReview(eligible, voice);
            });
    }
    if (m_settings) {
        if (!m_autoRead) m_autoRead = new AutoReadAloud(this);
        m_autoRead->step(*m_chat, m_settings->settings(), busyNow, m_wasBusy, voiceMode());
    }
    m_wasBusy = busyNow;
}

void ChatScreenModel::showToastForPending()
{
    const std::optional<ChatToast> toast = m_chat->openChat().takePendingToast();
    if (!toast) return;
    switch (*toast) {
    case ChatToast::reasoningUnsupported:
        Q_EMIT toastRequested(screenText("reasoningUnsupportedToast"));
        break;
    case ChatToast::transcriptionContextLarge:
        Q_EMIT toastRequested(screenText("transcriptionContextLargeToast"));
        break;
    case ChatToast::compactFailed:
        Q_EMIT toastRequested(screenText("compactChatFailed"));
        break;
    case ChatToast::compactNeedModel:
        Q_EMIT toastRequested(screenText("compactChatNeedModel"));
        break;
    }
}

bool ChatScreenModel::refreshesModelsOnOpen(const QString &activeProviderKind)
{
    return ProviderKinds::usesLmStudioHttp(ProviderKinds::fromName(activeProviderKind));
}

void ChatScreenModel::compressAndResend()
{
    if (!m_chat || !m_settings || !m_chat->canCompressAndResendImages()) return;
    m_chat->compressLastImagesAndResend(m_settings->settings(), m_settings, m_presenter);
}

void ChatScreenModel::setReasoningExpanded(bool expanded)
{
    if (s_reasoningExpanded == expanded) return;
    s_reasoningExpanded = expanded;
    Q_EMIT reasoningExpandedChanged();
}

void ChatScreenModel::setShown(bool shown)
{
    if (m_shown == shown) return;
    m_shown = shown;
    Q_EMIT parametersChanged();
    // What changed while hidden is judged as the user comes back.
    if (shown) recompute();
}

// ---------------------------------------------------------------------------
// Lifecycle

void ChatScreenModel::open()
{
    // Providers handed in later finish the opening then.
    m_openRequested = true;
    if (m_opened || !m_chat || !m_settings) return;
    m_opened = true;
    if (m_startInVoiceMode) setVoiceMode(true);
    openAsync();
}

QCoro::Task<> ChatScreenModel::openAsync()
{
    QPointer<ChatScreenModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    if (m_conversationId.isEmpty()) {
        ChatNewConversationArgs args;
        if (!m_folderId.isEmpty()) args.folderId = m_folderId;
        args.systemPromptId = m_settings->settings().selectedSystemPromptId;
        co_await m_chat->createNewConversation(args);
        if (!self) co_return;
    } else {
        co_await m_chat->selectConversation(m_conversationId);
        if (!self) co_return;
        m_initialSelectionDone = true;
        setScrollState(false, false);
        recompute();
    }
    if (!settings) co_return;
    if (refreshesModelsOnOpen(settings->settings().activeProviderKind)) settings->refreshModels();
    const QString prompt = m_initialPrompt.trimmed();
    if (!prompt.isEmpty() && m_conversationId.isEmpty()) {
        co_await m_chat->sendMessage(prompt, settings->settings(), settings, m_presenter);
        if (!self || !settings) co_return;
    }
    // The camera opening is the user's first step here; the nudge would cover it.
    if (m_openCameraOnStart) Q_EMIT cameraRequested();
    if (m_voiceMode) {
        const bool ready = co_await ensureAudioSetup();
        if (!self || !settings) co_return;
        if (!ready) setVoiceMode(false);
    }
    // Nor over the start-up "Get ready to chat" dialog: the nudge waits for a
    // chat screen opened once something is set up.
    if (!m_openCameraOnStart && !m_voiceMode && !settings->settings().fullWidthAssistantNudgeShown &&
        !settings->needsGetStartedGuidance()) {
        settings->markFullWidthAssistantNudgeShown();
        if (!settings->settings().fullWidthAssistant) Q_EMIT fullWidthNudgeRequested();
    }
    recompute();
}

QCoro::Task<> ChatScreenModel::reselectAsync(QString id)
{
    QPointer<ChatScreenModel> self(this);
    if (m_chat) co_await m_chat->selectConversation(id);
    if (!self) co_return;
    m_reselectScheduled = false;
    recompute();
}

void ChatScreenModel::leave()
{
    if (m_chat) m_chat->discardEmptyCurrentConversationIfNeeded();
}

// ---------------------------------------------------------------------------
// Commands

void ChatScreenModel::send(const QString &text)
{
    if (!m_chat || !m_settings || text.trimmed().isEmpty()) return;
    sendAsync(text);
}

void ChatScreenModel::sendComposed(const QString &text, const QStringList &imageUrls,
                                   const QVariantList &fileAttachments)
{
    if (!m_chat || !m_settings) return;
    QList<FileAttachment> files;
    for (const QVariant &value : fileAttachments) {
        if (std::optional<FileAttachment> file = ComposerModel::fileAttachmentFromVariant(value)) files.append(*file);
    }
    if (text.trimmed().isEmpty() && imageUrls.isEmpty() && files.isEmpty()) return;
    sendAsync(text, files.isEmpty() ? std::nullopt : std::optional<QList<FileAttachment>>(files),
              imageUrls.isEmpty() ? std::nullopt : std::optional<QStringList>(imageUrls));
}

void ChatScreenModel::compact()
{
    if (m_chat && m_settings)
        m_chat->compaction().compactCurrentConversation(m_settings->settings(), m_settings, m_presenter);
}

QCoro::Task<> ChatScreenModel::sendAsync(QString text, std::optional<QList<FileAttachment>> files,
                                         std::optional<QStringList> imageUrls)
{
    QPointer<ChatScreenModel> self(this);
    if (m_autoScroll) setScrollState(false, false);
    co_await m_chat->sendMessage(text, m_settings->settings(), m_settings, m_presenter, std::move(files),
                                 std::move(imageUrls));
    if (!self) co_return;
    if (m_autoScroll && !m_userScrolledAway) Q_EMIT scrollToBottomRequested(true);
}

void ChatScreenModel::stop()
{
    if (m_chat) m_chat->stopGeneration();
}

void ChatScreenModel::selectMenuItem(const QString &id)
{
    const bool open = m_chat && m_chat->currentConversation();
    if (id == u"search") {
        Q_EMIT searchRequested();
    } else if (id == u"export") {
        if (m_hasMessages) Q_EMIT dialogRequested(id);
    } else if (id == u"settings" || id == u"group_settings") {
        // A group chat's settings are the same dialog, with its group keys.
        if (open) Q_EMIT dialogRequested(QStringLiteral("settings"));
    } else if (id == u"customize" || id == u"gallery") {
        // These act on the open conversation.
        if (open) Q_EMIT dialogRequested(id);
    } else if (id == u"attach" || id == u"transcribe" || id == u"persona_generator") {
        Q_EMIT dialogRequested(id);
    } else if (id == u"app_settings") {
        Q_EMIT screenRequested(AppScreen::Settings);
    } else if (id == u"quick_support") {
        Q_EMIT screenRequested(AppScreen::FeatureRequests);
    }
}

void ChatScreenModel::runBannerAction(const QString &action)
{
    if (action == u"selectModel")
        Q_EMIT selectModelRequested();
    else if (action == u"compressAndResendImages")
        compressAndResend();
    else if (action == u"turnOffRemoteAccess")
        turnOffRemoteAccess();
    else if (action == u"goToModels")
        Q_EMIT screenRequested(AppScreen::ModelManagement);
    else if (action == u"adjustMaxTokens")
        Q_EMIT screenRequested(AppScreen::ModelParameters);
    else if (action == u"openImageSettings")
        Q_EMIT screenRequested(AppScreen::ImageGenerationSettings);
    else if (action == u"openProviders")
        Q_EMIT screenRequested(AppScreen::Providers);
    else if (action == u"useRemoteAccess")
        useRemoteAccess();
}

void ChatScreenModel::turnOffRemoteAccess()
{
    if (m_settings) turnOffRemoteAccessAsync();
}

QCoro::Task<> ChatScreenModel::turnOffRemoteAccessAsync()
{
    QPointer<ChatScreenModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    QPointer<ChatProvider> chat(m_chat);
    const QString failed = screenText("remoteAccessTurnOffFailed");
    try {
        co_await settings->remoteHost().deactivateRemoteAccess();
        ServerReachability::clearCache();
        if (settings) settings->clearConnectionError();
        if (chat) chat->clearError();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Turn off Remote Access failed: ") + QString::fromUtf8(error.what());
        if (self) Q_EMIT self->toastRequested(failed);
    }
}

void ChatScreenModel::useRemoteAccess()
{
    if (m_settings) useRemoteAccessAsync();
}

QCoro::Task<> ChatScreenModel::useRemoteAccessAsync()
{
    QPointer<ChatScreenModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    if (!settings->settings().remoteServerUrl.value_or(QString()).trimmed().isEmpty()) {
        try {
            co_await settings->remoteHost().reactivateRemoteAccess();
        } catch (const std::exception &error) {
            qWarning().noquote() << QStringLiteral("Use Remote Access failed: ") + QString::fromUtf8(error.what());
        }
        if (!self || !settings) co_return;
        if (settings->settings().isRemoteActive) {
            ServerReachability::clearCache();
            settings->clearConnectionError();
            if (m_chat) m_chat->clearError();
            co_return;
        }
    }
    // Nothing stored, or it did not come up: the page where it is set up.
    Q_EMIT screenRequested(AppScreen::RemoteAccess);
}

void ChatScreenModel::dismissNetworkIssue()
{
    if (m_chat && m_chat->error() && NetworkPreflightError::matches(*m_chat->error())) m_chat->clearError();
    if (m_settings && m_settings->connectionError() && NetworkPreflightError::matches(*m_settings->connectionError()))
        m_settings->clearConnectionError();
}

void ChatScreenModel::dismissBanner()
{
    if (m_banner.value(QStringLiteral("fromChat")).toBool()) {
        if (m_chat) m_chat->clearError();
    } else if (m_settings) {
        m_settings->clearConnectionError();
    }
}

void ChatScreenModel::dismissThinkingBudget()
{
    if (m_chat) m_chat->dismissThinkingBudgetNotice();
}

void ChatScreenModel::deleteMessage(const QString &messageId)
{
    if (m_chat && !m_chat->isSendingMessage()) m_chat->editing().deleteSingleMessage(messageId);
}

void ChatScreenModel::retryMessage(const QString &messageId)
{
    if (!m_chat || !m_settings || m_chat->isSendingMessage()) return;
    m_chat->failedTurns().retryFailedMessage(messageId, m_settings->settings(), m_settings, m_presenter);
}

void ChatScreenModel::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void ChatScreenModel::requestVoiceMode(bool voice)
{
    if (!voice) {
        setVoiceMode(false);
        return;
    }
    if (!m_voiceMode && !m_activatingVoice) activateVoiceModeAsync();
}

void ChatScreenModel::audioSetupFinished(const QString &result)
{
    if (m_audioGate) m_audioGate->answer(result);
}

void ChatScreenModel::setVoiceMode(bool on)
{
    if (m_voiceMode == on) return;
    const QList<QVariantList> before = published();
    m_voiceMode = on;
    publishChanges(before);
}

QCoro::Task<bool> ChatScreenModel::ensureAudioSetup()
{
    if (!m_settings) co_return false;
    if (!m_audioGate) {
        m_audioGate = new AudioSetupGate(this);
        connect(m_audioGate, &AudioSetupGate::audioSetupRequested, this, &ChatScreenModel::audioSetupRequested);
        connect(m_audioGate, &AudioSetupGate::notice, this, &ChatScreenModel::toastRequested);
    }
    co_return co_await m_audioGate->ensure(m_settings);
}

QCoro::Task<> ChatScreenModel::activateVoiceModeAsync()
{
    if (!m_settings) co_return;
    QPointer<ChatScreenModel> self(this);
    m_activatingVoice = true;
    const bool ready = co_await ensureAudioSetup();
    if (!self) co_return;
    m_activatingVoice = false;
    if (ready) setVoiceMode(true);
}

// ---------------------------------------------------------------------------
// Search

QVariantList ChatScreenModel::searchMessages(const QString &query) const
{
    QVariantList out;
    if (!m_chat) return out;
    const QDateTime now = QDateTime::currentDateTime();
    const QString yesterday = screenText("yesterday");
    for (const ChatSearch::Hit &hit : ChatSearch::search(m_chat->currentMessages(), query)) {
        QVariantList ranges;
        for (const auto &[start, length] : ChatSearch::highlightRanges(hit.snippet, query))
            ranges.append(QVariant(QVariantList{start, length}));
        const bool isUser = hit.message.role == u"user";
        out.append(QVariantMap{
            {QStringLiteral("index"), hit.index},
            {QStringLiteral("messageId"), hit.message.id},
            {QStringLiteral("isUser"), isUser},
            {QStringLiteral("author"), screenText(isUser ? "you" : "assistant")},
            {QStringLiteral("time"), ChatSearch::formatTime(hit.message.timestamp.toDateTime(), now, yesterday)},
            {QStringLiteral("snippet"), hit.snippet},
            {QStringLiteral("ranges"), ranges}});
    }
    return out;
}

void ChatScreenModel::scrollToMessage(int sourceIndex, const QString &messageId)
{
    const int row = m_rows->rowForSourceIndex(sourceIndex);
    if (row < 0) return;
    m_highlightedMessageId = messageId;
    m_highlightTimer->start();
    // The hit is where the user asked to be, as after a scroll of their own:
    // a list still following the newest message took itself back there.
    m_userScrolledAway = true;
    Q_EMIT scrollStateChanged();
    Q_EMIT scrollToRowRequested(row);
}

void ChatScreenModel::scrollToMessageId(const QString &messageId)
{
    if (!m_chat) return;
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    for (int i = 0; i < messages.size(); ++i) {
        if (messages.at(i).id == messageId) {
            scrollToMessage(i, messageId);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Select model sheet

void ChatScreenModel::modelPicked()
{
    if (m_settings) m_settings->clearConnectionError();
    if (m_chat) m_chat->clearError();
}

// ---------------------------------------------------------------------------
// First chat name

void ChatScreenModel::saveFirstChatName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_settings) return;
    m_settings->updatePreferredUserName(trimmed);
    // The thank-you is announced against what the screen showed before it.
    const QList<QVariantList> before = published();
    m_savedFirstChatName = trimmed;
    skipFirstChatName();
    publishChanges(before);
    rememberUserName(trimmed);
}

QCoro::Task<> ChatScreenModel::rememberUserName(QString name)
{
    // Not waited for, and a failed write is only a fact not remembered: the
    // name stays in the settings.
    try {
        co_await MemoryService::instance().upsertItem(QStringLiteral("Name is ") + name, QStringLiteral("personal"),
                                                      MemoryScope::global, std::nullopt);
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("First chat name not remembered: ") + QString::fromUtf8(error.what());
    }
}

void ChatScreenModel::skipFirstChatName()
{
    m_firstChatNameAsked = true;
    if (m_services && m_services->preferences) {
        try {
            m_services->preferences->setBool(kFirstChatNameAsked, true);
        } catch (...) {
            // Not saved: a later empty chat may ask again.
        }
    }
    recompute();
}

// ---------------------------------------------------------------------------
// List geometry

void ChatScreenModel::setScrollState(bool away, bool jump)
{
    if (m_userScrolledAway == away && m_showJumpToLatest == jump) return;
    m_userScrolledAway = away;
    m_showJumpToLatest = jump;
    Q_EMIT scrollStateChanged();
}

void ChatScreenModel::onListScrolled(double offset)
{
    m_scrollOffset = offset;
    const bool away = ChatListAutoScroll::isPinnedToLatest(offset) ? false : m_userScrolledAway;
    setScrollState(away, offset > ChatListAutoScroll::kShowJumpBeyond);
}

void ChatScreenModel::onUserScrolled(double offset)
{
    // Unknown before the first report: a chat opens at its newest message.
    const double previous = m_scrollOffset.value_or(0.0);
    m_scrollOffset = offset;
    if (offset != previous) m_lastUserMoveTowardsLatest = offset < previous;
    setScrollState(ChatListAutoScroll::awayAfterUserMove(m_userScrolledAway, offset, previous),
                   offset > ChatListAutoScroll::kShowJumpBeyond);
}

void ChatScreenModel::onUserMoveEnded(double offset)
{
    m_scrollOffset = offset;
    setScrollState(ChatListAutoScroll::awayAfterUserMoveEnded(m_userScrolledAway, offset, m_lastUserMoveTowardsLatest),
                   offset > ChatListAutoScroll::kShowJumpBeyond);
}

QVariantMap ChatScreenModel::onListFrame(double offset, double anchorDrift, bool userMoving)
{
    // A reply growing under a user who scrolled away keeps the text they read
    // in place, as with auto-scroll off: otherwise the start of a long reply
    // drifts out of view as fast as it streams. Rows the list lays out again
    // around the view keep it in place as well.
    const bool following = m_autoScroll && !m_userScrolledAway;
    const double shift = ChatListAutoScroll::holdViewShift(following, userMoving, anchorDrift);
    const bool repin = !userMoving && ChatListAutoScroll::shouldRepinToLatest(m_autoScroll, m_userScrolledAway, offset);
    // Whether the list holds the place being read (then it keeps that place
    // as recorded rather than taking the one it shows now).
    const bool holds = !following && !userMoving;
    return {{QStringLiteral("shift"), shift}, {QStringLiteral("repin"), repin}, {QStringLiteral("holds"), holds}};
}

void ChatScreenModel::jumpToLatest()
{
    setScrollState(false, false);
    Q_EMIT scrollToBottomRequested(true);
}
