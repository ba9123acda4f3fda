/*
 * Turns the state of the chat engine, the settings and the network into the values the chat
 * screen's QML binds to. Setters wire the providers' signals to recompute, which copies the
 * published values, refills the members group by group and then emits the signals whose values
 * differ. Opening needs both providers: open() may come before them, and the setter that completes
 * the pair finishes it. The asynchronous steps run as coroutines that check guarded pointers after
 * each wait, since the screen or the settings may go meanwhile. Body state, model prompt and
 * reselection hang on flags such as m_opened and m_initialSelectionDone, so the order in which
 * these are set matters.
 */
#include "screens/chat/ChatScreenModel.h"

#include "l10n/L10nText.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "screens/ScreenServices.h"
#include "screens/chat/ChatHeaderFacts.h"
#include "screens/chat/ChatListScroll.h"
#include "screens/chat/ChatLook.h"
#include "screens/chat/ChatMessageRows.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "screens/personas/PersonaAppearanceView.h"
#include "services/cloud/CloudBackend.h"
#include "services/community/FeatureRequestUnreadListener.h"
#include "services/network/NetworkStatusService.h"
#include "services/review/ReviewService.h"
#include "widgets/composer/ComposerModel.h"
#include "widgets/composer/MessageInputController.h"

#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{
// The signals that announce derived values, and the properties each announces
// (every property with that NOTIFY, so a value added later joins by itself).
struct ChatScreenSignalGroup {
    QMetaMethod signal;
    QList<QMetaProperty> properties;
};

// Built once from the meta-object and shared by all instances. The order of the list is fixed, and
// published() and publishChanges() rely on it to match values to signals by index.
const QList<ChatScreenSignalGroup> &chatScreenSignalGroups()
{
    static const QList<ChatScreenSignalGroup> groups = [] {
        const QMetaObject &meta = ChatScreenModel::staticMetaObject;
        QList<ChatScreenSignalGroup> result;
        // Signatures must match the header's signals exactly. A signal left out here, such as
        // scrollStateChanged(), is not emitted by publishChanges() and has to be emitted by hand.
        for (const char *name : {"changed()", "replyStateChanged()", "statusChanged()", "modelLoadingChanged()"}) {
            ChatScreenSignalGroup group{.signal = meta.method(meta.indexOfSignal(name)), .properties = {}};
            // Starting at propertyOffset() leaves out properties inherited from QObject, such as
            // objectName.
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

// The helpers are children of this object, so QObject deletes them with the screen. The input
// controller has to exist before the composer, which is handed it at once.
ChatScreenModel::ChatScreenModel(QObject *parent)
    : QObject(parent), m_rows(new ChatMessageRows(this)), m_presenter(new ChatModelLoadPresenter(this)),
      m_scroll(new ChatListScroll(this))
{
    connect(m_scroll, &ChatListScroll::changed, this, &ChatScreenModel::scrollStateChanged);
    connect(m_presenter, &ChatModelLoadPresenter::snackBarRequested, this, &ChatScreenModel::toastRequested);
    m_inputController = new MessageInputController(this);
    connect(m_inputController, &MessageInputController::cameraPhotoStaged, this, &ChatScreenModel::stageCameraImage);
    m_composer = new ComposerModel(this);
    m_composer->setController(m_inputController);
    connect(m_composer, &ComposerModel::messageReady, this, &ChatScreenModel::sendComposed);
    connect(m_composer, &ComposerModel::initialImagesTaken, this, &ChatScreenModel::initialImagesTaken);
}

void ChatScreenModel::stageCameraImage(const QString &path)
{
    // An empty path or the photo already waiting is ignored, so one photo reported twice is staged
    // once.
    if (path.isEmpty() || path == m_stagedCameraImage) return;
    // Set before the composer gets the photo: if the composer reports it taken during
    // setInitialImages(), initialImagesTaken() must already find a path here, or it would return
    // early and leave the photo staged.
    m_stagedCameraImage = path;
    Q_EMIT stagedCameraImageChanged();
    m_composer->setInitialImages({path});
}

void ChatScreenModel::initialImagesTaken()
{
    // The composer's signal can also concern images that were not staged here; with nothing staged
    // there is nothing to clear.
    if (m_stagedCameraImage.isEmpty()) return;
    m_stagedCameraImage.clear();
    Q_EMIT stagedCameraImageChanged();
    // Dropped, so that the same photo handed over again is staged again.
    m_composer->setInitialImages({});
}

ChatProvider *ChatScreenModel::chatProvider() const
{
    // Null before a provider is set and again once it is destroyed, as the QPointer does not own
    // it.
    return m_chat;
}

SettingsProvider *ChatScreenModel::settingsProvider() const
{
    return m_settings;
}

ChatScreenModel::~ChatScreenModel() = default;

void ChatScreenModel::setServices(ScreenServices *services)
{
    if (m_services == services) return;
    // The handle drops just the old network link. On the first call it is still empty, and
    // disconnecting an empty handle does nothing.
    disconnect(m_networkConnection);
    m_services = services;
    if (m_services && m_services->network)
        m_networkConnection =
            connect(m_services->network, &NetworkStatusService::snapshotChanged, this, &ChatScreenModel::recompute);
    Q_EMIT providersChanged();
    recompute();
}

// Reads through the property system, one inner list per signal group, so a comparison sees exactly
// what QML would read.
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
    // Every value is final before the first signal goes out, so a handler that reads a property of
    // another group gets the new value too. If just m_busy went from false to true,
    // replyStateChanged() fires and changed() stays silent.
    const QList<QVariantList> after = published();
    const QList<ChatScreenSignalGroup> &groups = chatScreenSignalGroups();
    for (qsizetype i = 0; i < groups.size(); ++i)
        if (before[i] != after[i]) groups[i].signal.invoke(this, Qt::DirectConnection);
}

void ChatScreenModel::setChatProvider(ChatProvider *provider)
{
    if (m_chat == provider) return;
    // Cuts all links from the old engine to this object, so a provider that lives on cannot
    // trigger recomputes here. The rows and the composer are told of the change separately below.
    if (m_chat) disconnect(m_chat, nullptr, this, nullptr);
    m_chat = provider;
    m_rows->setProvider(provider);
    m_composer->setChatProvider(provider);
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
    // The start and end of a send get a post-frame pass as well, even when no message changes at
    // that moment.
    if (m_chat) connect(m_chat, &ChatProvider::isSendingMessageChanged, this, &ChatScreenModel::queuePostFramePass);
    Q_EMIT providersChanged();
    recompute();
    // Finishes an open() that came before this provider. It returns early if the settings are
    // still absent or the screen is already open.
    if (m_openRequested) open();
}

void ChatScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    m_composer->setSettingsProvider(provider);
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &ChatScreenModel::recompute);
    Q_EMIT providersChanged();
    recompute();
    if (m_openRequested) open();
}

// Does not select the chat itself. Once a first selection is done, recompute() notices that the
// engine's current chat has another id and schedules the reselection.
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
// Derived state

void ChatScreenModel::recompute()
{
    // Both owners are needed. Until then, or after one is destroyed, the derived members keep
    // their last values.
    if (!m_chat || !m_settings) return;
    // Has to be taken before any member below is written; a value changed earlier would look the
    // same before and after, and its signal would be missed.
    const QList<QVariantList> before = published();
    const AppSettings &s = m_settings->settings();
    const std::optional<ChatConversation> &conversation = m_chat->currentConversation();
    const bool group = m_chat->isGroupChat();

    // Three flags that overlap: while a chat is compacted with nothing loading or sending, busy
    // and sending are false but generating is true.
    m_busy = m_chat->isLoading() || m_chat->isSendingMessage();
    m_sending = m_chat->isSendingMessage();
    m_generating = m_sending || m_chat->isCompacting();
    m_composer->setGenerating(m_generating);
    m_replayingMessageId = m_sending ? m_chat->replayMessageIdForQml() : QString();
    m_isGroupChat = group;

    // Resolved once per pass, so the header and the banners judge the same cloud provider.
    const std::optional<CloudApiProvider> cloud = m_settings->resolveCloudProvider();
    computeBodyState(s, conversation);
    computeHeader(s, conversation, group, cloud);
    computeConversationArea(s, conversation, group);
    computeReplyStatus();
    computeBanners(s, group, cloud);
    computeFirstChatName(s);

    // The store's review prompt waits a while after an error the chat shows.
    if (m_chat->error()) ReviewService::noteChatError();
    publishChanges(before);
    queuePostFramePass();
}

void ChatScreenModel::computeBodyState(const AppSettings &s, const std::optional<ChatConversation> &conversation)
{
    // Waiting for our conversation, gone, no model, or the chat.
    const bool following = !m_conversationId.isEmpty();
    // True also when the engine has no current chat at all. An empty m_conversationId means a new
    // chat, which follows no id and skips the waiting states.
    const bool notOurs = following && (!conversation || conversation->id != m_conversationId);
    if (following && (m_chat->isLoading() || notOurs || !m_initialSelectionDone)) {
        // Gone is declared only after loading has ended and the first selection was tried; before
        // that, an unknown id may simply not be loaded yet.
        if (!m_chat->isLoading() && m_initialSelectionDone && !m_chat->conversationById(m_conversationId)) {
            m_bodyState = BodyState::Unavailable;
        } else {
            m_bodyState = BodyState::Waiting;
            if (m_initialSelectionDone && !m_chat->isLoading() && notOurs && !m_reselectScheduled) {
                // The flag keeps repeated recomputes from queueing a second selection. The zero
                // timer lets the current pass publish first, and the lambda reads m_conversationId
                // when it fires, so it selects the latest id.
                m_reselectScheduled = true;
                QTimer::singleShot(0, this, [this] { reselectAsync(m_conversationId); });
            }
        }
        return;
    }
    const QString &kind = s.activeProviderKind;
    // On-device providers keep their choice in a separate setting. A missing value and an empty
    // one both count as no model.
    const bool noModel = ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))
                             ? s.selectedLocalModelId.value_or(QString()).isEmpty()
                             : s.selectedModel.value_or(QString()).isEmpty();
    if (!noModel) {
        m_bodyState = BodyState::Chat;
        return;
    }
    m_bodyState = BodyState::NoModel;
    // On a first start the welcome wizard leads to a model, and with nothing set up the
    // start-up "Get ready to chat" dialog does: the sheet would only stack over it. A model
    // list still loading (a new chat's check of the server) may yet end in that dialog.
    if (!ProviderKinds::isOnDevice(ProviderKinds::fromName(kind)) && !m_selectModelPrompted && m_opened && m_shown &&
        s.hasCompletedOnboarding && !m_settings->needsGetStartedGuidance() && !m_settings->isLoadingModels()) {
        // Set before the request goes out, so recomputes in between do not ask twice;
        // setConversationId() clears it for the next chat. The delay lets the NoModel state reach
        // QML before the sheet is asked for.
        m_selectModelPrompted = true;
        QTimer::singleShot(0, this, [this] { Q_EMIT selectModelRequested(); });
    }
}

void ChatScreenModel::computeHeader(const AppSettings &s, const std::optional<ChatConversation> &conversation,
                                    bool group, const std::optional<CloudApiProvider> &cloud)
{
    m_header.title = ChatHeaderFacts::title(conversation);
    // A group chat's header names its members and their models.
    QList<ChatHeaderFacts::GroupMember> members;
    if (group) {
        // Reading the participants can throw, and an exception here would abandon the whole
        // recompute before anything is published.
        try {
            for (const GroupChatParticipant &p : m_chat->groupChat().participants())
                members.append({.displayName = p.displayName, .modelId = p.modelId, .order = p.order});
        } catch (const std::exception &) {
            // An unreadable list: the header's generic words, the banner says why.
        }
    }
    const ChatHeaderFacts::PersonaAndModel facts = ChatHeaderFacts::resolve(
        conversation, s, group, members, cloud ? std::optional<QString>(cloud->id) : std::nullopt,
        l10nText("preferredModelAny"));
    m_header.personaName = facts.personaName;
    m_header.modelName = facts.modelName;
    m_header.providerName = facts.providerName.value_or(QString());
    const std::optional<SystemPrompt> persona = ChatHeaderFacts::editablePersona(conversation, s, group);
    m_header.hasEditablePersona = persona.has_value();
    m_header.editablePersonaId = persona ? persona->id : QString();
    // A persona named "anna" gives "A"; without a name the avatar shows "?".
    m_header.avatarInitial =
        m_header.personaName.isEmpty() ? QStringLiteral("?") : m_header.personaName.left(1).toUpper();
    m_header.showAvatar = s.showChatHeaderAvatar;

    const QList<ChatMessage> &messages = m_chat->currentMessages();
    bool generatedImages = false;
    for (const ChatMessage &m : messages) {
        if (m.hasGeneratedImages()) generatedImages = true;
        // Versions of a reply that are not the selected one count too, so a picture in an older
        // version still makes the chat one with generated images.
        if (m.alternatives)
            for (const ChatMessage &a : *m.alternatives)
                if (a.hasGeneratedImages()) generatedImages = true;
    }
    m_hasMessages = !messages.isEmpty();
    // Outside the desktop shell the menu's settings and support entries carry
    // the board's unread dot: its listener follows the account once the chat shows.
    if (!m_desktopShell && m_opened && !m_boardUnread && CloudBackend::ready()) {
        // Made at most once while it lives, since later passes find m_boardUnread set. Its signal
        // leads back to recompute(), which rebuilds the menu with the new unread state.
        m_boardUnread = new FeatureRequestUnreadListener(this);
        connect(m_boardUnread, &FeatureRequestUnreadListener::changed, this, &ChatScreenModel::recompute);
    }
    m_header.menuItems.clear();
    const ChatHeaderFacts::MenuInputs menu{.searchAvailable = s.enableSemanticSearch &&
                                                              !s.selectedEmbeddingModel.value_or(QString()).isEmpty(),
                                           .isGroupChat = group,
                                           .hasOverrides = m_chat->hasSettingOverrides(),
                                           .hasGeneratedImages = generatedImages,
                                           .desktopShell = m_desktopShell,
                                           .supportUnread = m_boardUnread && m_boardUnread->hasUnread(),
                                           .hasMessages = m_hasMessages};
    for (const ChatGlassMenuItem &item : ChatHeaderFacts::menuItems(menu))
        m_header.menuItems.append(item.toVariantMap());
}

void ChatScreenModel::computeConversationArea(const AppSettings &s, const std::optional<ChatConversation> &conversation,
                                              bool group)
{
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    // Empty means no message from the user: a chat holding just an assistant greeting is empty
    // here, though m_hasMessages is true.
    m_isEmptyChat =
        std::none_of(messages.cbegin(), messages.cend(), [](const ChatMessage &m) { return m.role == u"user"; });
    m_showStarters = m_isEmptyChat && s.showChatStarters;
    m_fullWidthAssistant = s.fullWidthAssistant;
    m_chatFontSize = s.chatFontSize;
    m_chatIconSize = s.chatIconSize;
    m_showRuntimeInfo = s.showRuntimeInfo;
    m_autoScroll = s.autoScrollEnabled;
    m_lowBatteryMode = s.lowBatteryMode;
    // Passes through JSON text to get from the nlohmann type to Qt's. Anything but a JSON object
    // ends as an empty map.
    m_chatSettings = conversation
                         ? QJsonDocument::fromJson(QByteArray::fromStdString(conversation->settings.json().dump()))
                               .toVariant()
                               .toMap()
                         : QVariantMap();
    const std::optional<SystemPrompt> persona = ChatHeaderFacts::editablePersona(conversation, s, group);
    m_look = ChatLook::resolve(conversation ? conversation->settings.json() : nlohmann::ordered_json::object(), s,
                               persona ? persona->avatarPath : std::nullopt);
    // A persona chat draws the persona's own avatar (focus, zoom, colour) in the header and replies.
    if (!group) {
        // The key is added only when there is something to show, so QML can take its absence as no
        // persona look.
        const QVariantMap shown = PersonaAppearanceView::forChat(conversation ? &conversation->settings : nullptr, s);
        if (!shown.isEmpty()) m_look.insert(QStringLiteral("persona"), shown);
    }
    // Cleared on each pass, so the preview goes as soon as the chat has a message of any role, a
    // stricter test than m_isEmptyChat.
    m_greeting.clear();
    if (messages.isEmpty()) {
        if (const std::optional<ChatMessage> greeting = m_chat->personas().greetingPreview(s))
            m_greeting = {{QStringLiteral("messageId"), greeting->id}, {QStringLiteral("content"), greeting->content}};
    }
}

bool ChatScreenModel::refreshesModelsOnOpen(const QString &activeProviderKind)
{
    return ProviderKinds::usesLmStudioHttp(ProviderKinds::fromName(activeProviderKind));
}

// ---------------------------------------------------------------------------
// Lifecycle

void ChatScreenModel::open()
{
    // Providers handed in later finish the opening then.
    m_openRequested = true;
    // Safe to repeat: a second call, or one from a provider setter after opening, stops here.
    if (m_opened || !m_chat || !m_settings) return;
    m_opened = true;
    // Switched on before the opening runs, so the audio set-up check inside openAsync() sees it;
    // that check switches it off again if the set-up is refused.
    if (m_startInVoiceMode) setVoiceMode(true);
    openAsync();
}

QCoro::Task<> ChatScreenModel::openAsync()
{
    // The coroutine can outlive the screen, so members may be touched after a co_await only once
    // self is checked. The settings are tracked separately because they can go while the screen
    // stays.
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
        // Must precede recompute(): while it is false, computeBodyState() keeps a followed chat in
        // Waiting and never reports it unavailable.
        m_initialSelectionDone = true;
        m_scroll->setState(false, false);
        recompute();
    }
    if (!settings) co_return;
    if (refreshesModelsOnOpen(settings->settings().activeProviderKind)) settings->refreshModels();
    const QString prompt = m_initialPrompt.trimmed();
    // The prompt is sent only into a new chat, never into an existing one, and a prompt of blanks
    // counts as none.
    if (!prompt.isEmpty() && m_conversationId.isEmpty()) {
        // The presenter goes along so that model-loading questions raised by this send appear on
        // this screen.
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
        // Marked even when full width is already on, so a user who later turns it off is not
        // nudged.
        settings->markFullWidthAssistantNudgeShown();
        if (!settings->settings().fullWidthAssistant) Q_EMIT fullWidthNudgeRequested();
    }
    recompute();
}

// The id is taken by value because the coroutine outlives the caller's argument.
QCoro::Task<> ChatScreenModel::reselectAsync(QString id)
{
    QPointer<ChatScreenModel> self(this);
    if (m_chat) co_await m_chat->selectConversation(id);
    if (!self) co_return;
    // Cleared before recompute(), so that pass can schedule again. If the id went from A to B
    // while A was being selected, it finds A current, B wanted, and queues the selection of B.
    m_reselectScheduled = false;
    recompute();
}

void ChatScreenModel::leave()
{
    if (m_chat) m_chat->discardEmptyCurrentConversationIfNeeded();
}
