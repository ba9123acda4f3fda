#pragma once

#include "models/FileAttachment.h"
#include "screens/AppScreen.h"
#include "screens/ScreenServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class AudioSetupGate;
class AutoReadAloud;
class ChatListScroll;
class ChatMessageRows;
class ChatModelLoadPresenter;
class ChatProvider;
class ComposerModel;
class FeatureRequestUnreadListener;
class MessageInputController;
class SettingsProvider;
struct AppSettings;
struct ChatConversation;
struct CloudApiProvider;

Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")
Q_MOC_INCLUDE("screens/chat/ChatMessageRows.h")
Q_MOC_INCLUDE("screens/chat/ChatModelLoadPresenter.h")
Q_MOC_INCLUDE("widgets/composer/ComposerModel.h")
Q_MOC_INCLUDE("widgets/composer/MessageInputController.h")

// The chat screen's state and commands over the chat engine and the settings
// owner: which body to show, the header's facts and menu, the banners, the
// status of a running reply, the list's auto-scroll bookkeeping, sending and
// stopping, search, and the model-loading questions (it is the screen's
// ModelLoadPresenter, handed to the engine with every send).
//
// Derived values are recomputed whenever the engine or the settings notify. What
// a streaming reply touches (the reply's busy flags, its status, the model's
// loading) has signals of its own, and `changed` fires only when one of the other
// values differs; the message rows follow the engine's row model on their own, so
// a streamed token never re-evaluates the rest of the screen.
class ChatScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY providersChanged)
    Q_PROPERTY(
        SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY providersChanged)
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY parametersChanged)
    Q_PROPERTY(QString folderId MEMBER m_folderId NOTIFY parametersChanged)
    Q_PROPERTY(QString initialPrompt MEMBER m_initialPrompt NOTIFY parametersChanged)
    // A new chat started from the camera: the photo goes into the composer once the chat is open.
    Q_PROPERTY(bool openCameraOnStart MEMBER m_openCameraOnStart NOTIFY parametersChanged)
    // Opens with the voice panel in place of the composer (after the audio set-up agrees).
    Q_PROPERTY(bool startInVoiceMode MEMBER m_startInVoiceMode NOTIFY parametersChanged)
    Q_PROPERTY(QString initialVoiceText MEMBER m_initialVoiceText NOTIFY parametersChanged)
    Q_PROPERTY(bool desktopShell MEMBER m_desktopShell NOTIFY parametersChanged)
    Q_PROPERTY(bool embedded MEMBER m_embedded NOTIFY parametersChanged)
    // Whether the user can see the screen (the pane of a tab not chosen cannot): the
    // screen asks for a model only while shown, so its sheet never covers another tab.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY parametersChanged)
    Q_PROPERTY(ChatMessageRows *rows READ rows CONSTANT)
    Q_PROPERTY(ChatModelLoadPresenter *presenter READ presenter CONSTANT)
    // The screen's composer: it follows the screen's engine, settings and
    // generating flag, and its messages are sent by the screen.
    Q_PROPERTY(ComposerModel *composer READ composer CONSTANT)
    // The handle the screen's composer attaches to; a camera photo whose
    // composer went comes back through it.
    Q_PROPERTY(MessageInputController *inputController READ inputController CONSTANT)
    // A camera photo waiting for the composer to take it over ("" when none).
    Q_PROPERTY(QString stagedCameraImage READ stagedCameraImage NOTIFY stagedCameraImageChanged)
    // The app root's services (network status, preferences).
    Q_PROPERTY(ScreenServices *services READ services WRITE setServices NOTIFY providersChanged)

    // Body and header
    Q_PROPERTY(BodyState bodyState READ bodyState NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString personaName READ personaName NOTIFY changed)
    Q_PROPERTY(QString modelName READ modelName NOTIFY changed)
    Q_PROPERTY(QString providerName READ providerName NOTIFY changed)
    Q_PROPERTY(QVariantList menuItems READ menuItems NOTIFY changed)
    Q_PROPERTY(bool hasEditablePersona READ hasEditablePersona NOTIFY changed)
    Q_PROPERTY(QString editablePersonaId READ editablePersonaId NOTIFY changed)
    Q_PROPERTY(QString avatarInitial READ avatarInitial NOTIFY changed)
    Q_PROPERTY(bool showHeaderAvatar READ showHeaderAvatar NOTIFY changed)
    Q_PROPERTY(bool isModelLoading READ isModelLoading NOTIFY modelLoadingChanged)
    Q_PROPERTY(double modelLoadingProgress READ modelLoadingProgress NOTIFY modelLoadingChanged)
    Q_PROPERTY(bool voiceMode READ voiceMode NOTIFY changed)

    // Conversation area
    Q_PROPERTY(bool hasMessages READ hasMessages NOTIFY changed)
    Q_PROPERTY(bool isEmptyChat READ isEmptyChat NOTIFY changed)
    Q_PROPERTY(bool showStarters READ showStarters NOTIFY changed)
    Q_PROPERTY(QVariantMap greeting READ greeting NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY replyStateChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY replyStateChanged)
    Q_PROPERTY(bool generating READ generating NOTIFY replyStateChanged)
    Q_PROPERTY(bool fullWidthAssistant READ fullWidthAssistant NOTIFY changed)
    Q_PROPERTY(double chatFontSize READ chatFontSize NOTIFY changed)
    Q_PROPERTY(double chatIconSize READ chatIconSize NOTIFY changed)
    Q_PROPERTY(bool showRuntimeInfo READ showRuntimeInfo NOTIFY changed)
    Q_PROPERTY(bool autoScroll READ autoScroll NOTIFY changed)
    Q_PROPERTY(StatusIndicator statusIndicator READ statusIndicator NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(double statusProgress READ statusProgress NOTIFY statusChanged)
    // Whether the live panel speaks of the reply (its reasoning and model load), not of a picture.
    Q_PROPERTY(bool statusForReply READ statusForReply NOTIFY statusChanged)
    Q_PROPERTY(QStringList phaseLabels READ phaseLabels NOTIFY statusChanged)
    // Whether the live panel shows the reasoning unfolded: one choice for the
    // whole run, so the next reply's panel opens as the last one was left.
    Q_PROPERTY(bool reasoningExpanded READ reasoningExpanded WRITE setReasoningExpanded NOTIFY reasoningExpandedChanged)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY changed)
    // The network pill above the composer: {kind: "offline" | "needsWifi" | "",
    // serverName, serverAddress, fromChat, hasRemoteUrl}.
    Q_PROPERTY(QVariantMap networkPill READ networkPill NOTIFY changed)
    Q_PROPERTY(bool showThinkingBudget READ showThinkingBudget NOTIFY changed)
    Q_PROPERTY(bool askFirstChatName READ askFirstChatName NOTIFY changed)
    // The name just given on the first-chat card (its thank-you stays while the chat is empty).
    Q_PROPERTY(QString savedFirstChatName READ savedFirstChatName NOTIFY changed)
    // The failed user message being sent again right now, or empty.
    Q_PROPERTY(QString replayingMessageId READ replayingMessageId NOTIFY replyStateChanged)
    Q_PROPERTY(bool isGroupChat READ isGroupChat NOTIFY changed)
    // Participants the edit dialog completes after "@" ([{name, color}]).
    Q_PROPERTY(QVariantList groupParticipants READ groupParticipants NOTIFY changed)
    // A group chat whose participant list cannot be read: why (empty otherwise).
    Q_PROPERTY(QString groupReadError READ groupReadError NOTIFY changed)

    // The chat's own look (wallpaper, dimming, avatars, colours, font); see ChatLook.
    Q_PROPERTY(QVariantMap look READ look NOTIFY changed)
    // The open chat's own settings map, for what a bubble shows of them (a
    // transcription job's entry).
    Q_PROPERTY(QVariantMap chatSettings READ chatSettings NOTIFY changed)
    // Low-battery mode: the reply being written shows as plain text.
    Q_PROPERTY(bool lowBatteryMode READ lowBatteryMode NOTIFY changed)

    // List bookkeeping
    Q_PROPERTY(bool userScrolledAway READ userScrolledAway NOTIFY scrollStateChanged)
    Q_PROPERTY(bool showJumpToLatest READ showJumpToLatest NOTIFY scrollStateChanged)
    Q_PROPERTY(QString highlightedMessageId READ highlightedMessageId NOTIFY scrollStateChanged)

public:
    // What the body shows: a wait for the conversation followed, word that it
    // is gone, the no-model notice, or the chat.
    enum class BodyState { Waiting, Unavailable, NoModel, Chat };
    Q_ENUM(BodyState)
    // The indicator of a running reply: none, the thinking line or the phase list.
    enum class StatusIndicator { NoStatus, Thinking, Phases };
    Q_ENUM(StatusIndicator)

    explicit ChatScreenModel(QObject *parent = nullptr);
    ~ChatScreenModel() override;

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    ScreenServices *services() const { return m_services; }
    void setServices(ScreenServices *services);
    QString conversationId() const { return m_conversationId; }
    void setConversationId(const QString &id);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    ChatMessageRows *rows() const { return m_rows; }
    ChatModelLoadPresenter *presenter() const { return m_presenter; }
    ComposerModel *composer() const { return m_composer; }
    MessageInputController *inputController() const { return m_inputController; }
    QString stagedCameraImage() const { return m_stagedCameraImage; }
    // Stages a camera photo for the composer (it takes it as its initial images,
    // at once).
    Q_INVOKABLE void stageCameraImage(const QString &path);
    // The composer has taken the staged photo.
    Q_INVOKABLE void initialImagesTaken();

    BodyState bodyState() const { return m_bodyState; }
    QString title() const { return m_header.title; }
    QString personaName() const { return m_header.personaName; }
    QString modelName() const { return m_header.modelName; }
    QString providerName() const { return m_header.providerName; }
    QVariantList menuItems() const { return m_header.menuItems; }
    bool hasEditablePersona() const { return m_header.hasEditablePersona; }
    QString editablePersonaId() const { return m_header.editablePersonaId; }
    // The saved persona whose profile a reply's avatar opens: in a group chat
    // the speaking participant's persona, else the chat's editable persona;
    // empty when none resolves (the avatar then does nothing).
    Q_INVOKABLE QString profilePersonaIdForMessage(const QString &messageId) const;
    QString avatarInitial() const { return m_header.avatarInitial; }
    bool showHeaderAvatar() const { return m_header.showAvatar; }
    bool isModelLoading() const { return m_reply.isModelLoading; }
    double modelLoadingProgress() const { return m_reply.modelLoadingProgress; }
    bool voiceMode() const { return m_voiceMode; }
    bool hasMessages() const { return m_hasMessages; }
    bool isEmptyChat() const { return m_isEmptyChat; }
    bool showStarters() const { return m_showStarters; }
    QVariantMap greeting() const { return m_greeting; }
    bool busy() const { return m_busy; }
    bool sending() const { return m_sending; }
    bool generating() const { return m_generating; }
    bool fullWidthAssistant() const { return m_fullWidthAssistant; }
    double chatFontSize() const { return m_chatFontSize; }
    double chatIconSize() const { return m_chatIconSize; }
    bool showRuntimeInfo() const { return m_showRuntimeInfo; }
    bool autoScroll() const { return m_autoScroll; }
    StatusIndicator statusIndicator() const { return m_reply.indicator; }
    QString statusText() const { return m_reply.text; }
    double statusProgress() const { return m_reply.progress; }
    bool statusForReply() const { return m_reply.forReply; }
    QStringList phaseLabels() const { return m_reply.phaseLabels; }
    static bool reasoningExpanded() { return s_reasoningExpanded; }
    void setReasoningExpanded(bool expanded);
    QVariantMap banner() const { return m_banners.banner; }
    QVariantMap networkPill() const { return m_banners.networkPill; }
    bool showThinkingBudget() const { return m_banners.showThinkingBudget; }
    bool askFirstChatName() const { return m_askFirstChatName; }
    QString replayingMessageId() const { return m_replayingMessageId; }
    QString savedFirstChatName() const { return m_savedFirstChatName; }
    bool isGroupChat() const { return m_isGroupChat; }
    QVariantList groupParticipants() const;
    QString groupReadError() const;
    QVariantMap look() const { return m_look; }
    QVariantMap chatSettings() const { return m_chatSettings; }
    bool lowBatteryMode() const { return m_lowBatteryMode; }
    bool userScrolledAway() const;
    // Whether the screen asks the server's model list when it opens: only for
    // the back-end at the settings' server address, so a probe of a back-end
    // the user has not chosen never raises a banner in a working chat.
    static bool refreshesModelsOnOpen(const QString &activeProviderKind);
    bool showJumpToLatest() const;
    QString highlightedMessageId() const;

    // ---- Lifecycle ----
    // Opens the screen's conversation (or a new chat) once the screen is up.
    Q_INVOKABLE void open();
    // Back navigation: an empty new chat that may be thrown away is deleted.
    Q_INVOKABLE void leave();

    // ---- Commands ----
    Q_INVOKABLE void send(const QString &text);
    // A message from the composer: text (may be empty), images as data URLs and
    // the documents.
    void sendComposed(const QString &text, const QStringList &imageUrls, const QList<FileAttachment> &files);
    // Compacts the open chat (the composer's Compact control).
    Q_INVOKABLE void compact();
    Q_INVOKABLE void stop();
    // A header menu entry, a starter tile or card ("attach", "transcribe",
    // "persona_generator"): the screen's own dialogs, or a screen of another area.
    Q_INVOKABLE void selectMenuItem(const QString &id);
    // An action chip of a banner: "selectModel", "goToModels", "adjustMaxTokens",
    // "openImageSettings", "openProviders", "turnOffRemoteAccess", "compressAndResendImages".
    Q_INVOKABLE void runBannerAction(const QString &action);
    // Leaves remote access and forgets the errors it caused.
    Q_INVOKABLE void turnOffRemoteAccess();
    // "Use Remote Access" of the network pill and the lost-Wi-Fi banner: enters
    // the stored remote access again; without one, or when it does not come
    // up, opens the Remote Access page.
    Q_INVOKABLE void useRemoteAccess();
    // The network pill's close: the errors the network preflight left go.
    Q_INVOKABLE void dismissNetworkIssue();
    Q_INVOKABLE void dismissBanner();
    // The banner's "Compress image and resend": the last turn's pictures made
    // smaller and the turn sent again.
    Q_INVOKABLE void compressAndResend();
    Q_INVOKABLE void dismissThinkingBudget();
    Q_INVOKABLE void deleteMessage(const QString &messageId);
    Q_INVOKABLE void retryMessage(const QString &messageId);
    Q_INVOKABLE void copyText(const QString &text);
    // The chat/voice switch and the empty chat's voice tile: voice mode opens
    // only once the audio set-up gate answers true; false closes it.
    Q_INVOKABLE void requestVoiceMode(bool voice);
    // The audio set-up dialog the gate asked for closed with this result.
    Q_INVOKABLE void audioSetupFinished(const QString &result);

    // ---- Message actions (ChatScreenModelMessages.cpp) ----
    // The labelled actions of a message as [{value, label, icon, destructive}];
    // the arguments are what the bubble binds, so the list follows them.
    Q_INVOKABLE QVariantList messageActions(const QString &role, const QString &content, bool isStreaming,
                                            bool isLatestTurn, bool sending, bool groupChat) const;
    // The version a swipe selects, or -1.
    Q_INVOKABLE int versionForSwipe(double velocity, int current, int versionCount) const;
    // Runs a chosen action: "edit" and "delete" ask first (editDialogRequested,
    // deleteDialogRequested), "regenerate" and "branch" go to the engine,
    // "share" hands the transcript on (shareTranscript).
    Q_INVOKABLE void runMessageAction(const QString &value, const QString &messageId);
    Q_INVOKABLE void editMessage(const QString &messageId, const QString &text, bool andRegenerate);
    Q_INVOKABLE void regenerate();
    Q_INVOKABLE void selectVersion(const QString &messageId, int index);
    // Opens a new chat branched at the message; the screen follows it.
    Q_INVOKABLE void branchFrom(const QString &messageId);
    // This desktop has no share sheet: the transcript goes to the clipboard
    // with a notice. A reply without a stored transcript shares nothing.
    Q_INVOKABLE void shareTranscript(const QString &messageId);

    // ---- Search ----
    // Hits as {index, row, messageId, isUser, author, time, snippet, ranges: [[start, length]...]}.
    Q_INVOKABLE QVariantList searchMessages(const QString &query) const;
    // Scrolls the list to the message and highlights it for three seconds.
    Q_INVOKABLE void scrollToMessage(int sourceIndex, const QString &messageId);
    // The same for a message known by its id (the gallery's "Show in chat").
    Q_INVOKABLE void scrollToMessageId(const QString &messageId);

    // ---- Select model sheet (SelectModelSheetModel) ----
    // After a pick: clears the connection and chat errors.
    Q_INVOKABLE void modelPicked();

    // ---- First chat name ----
    Q_INVOKABLE void saveFirstChatName(const QString &name);
    Q_INVOKABLE void skipFirstChatName();

    // ---- List geometry (offset 0 is the newest message) ----
    // The offset changed by the app's own doing (following a reply, a jump, a
    // new layout): "scrolled away" stays as it was, unless the newest message is in place.
    Q_INVOKABLE void onListScrolled(double offset);
    // The offset changed by the user's move (wheel, drag, flick, keys, scroll bar).
    Q_INVOKABLE void onUserScrolled(double offset);
    // The user's move came to rest.
    Q_INVOKABLE void onUserMoveEnded(double offset);
    // Once per frame with the list's geometry: its offset, how far the message
    // at the top of the view moved on screen since its place was recorded
    // (content growing or shrinking under it) and whether the user is moving
    // the list. Returns {shift, repin, holds}: add `shift` to the content
    // position (which puts that message back), then jump to the newest
    // message when `repin`; while `holds`, the recorded place stays the one
    // to keep.
    Q_INVOKABLE QVariantMap onListFrame(double offset, double anchorDrift = 0, bool userMoving = false);
    Q_INVOKABLE void jumpToLatest();

Q_SIGNALS:
    void stagedCameraImageChanged();
    void providersChanged();
    void parametersChanged();
    void changed();
    // busy, sending, generating, replayingMessageId.
    void replyStateChanged();
    // statusIndicator, statusText, statusProgress, phaseLabels.
    void statusChanged();
    // isModelLoading, modelLoadingProgress.
    void modelLoadingChanged();
    void scrollStateChanged();
    void reasoningExpandedChanged();
    void toastRequested(const QString &text);
    void selectModelRequested();
    void searchRequested();
    void scrollToRowRequested(int row);
    void scrollToBottomRequested(bool animate);
    void fullWidthNudgeRequested();
    void cameraRequested();
    // The screen's own dialogs and sheets: "attach", "settings" (also for a
    // group chat), "customize", "persona_generator", "export", "gallery", "transcribe".
    void dialogRequested(const QString &dialog);
    // A screen of another area (the layout around the chat opens it).
    void screenRequested(AppScreen::Screen screen);
    void backRequested();
    // The screen now shows another conversation (a branch opened from it).
    void conversationChanged(const QString &conversationId);
    void editDialogRequested(const QString &messageId, const QString &content, bool isUser);
    void deleteDialogRequested(const QString &messageId);
    // Voice mode needs the first-use audio set-up dialog (answer with audioSetupFinished).
    void audioSetupRequested();

private:
    // The header's facts and menu.
    struct Header {
        QString title;
        QString personaName;
        QString modelName;
        QString providerName;
        QVariantList menuItems;
        bool hasEditablePersona = false;
        QString editablePersonaId;
        QString avatarInitial;
        bool showAvatar = true;
    };
    // The running reply's status line, phases and model-loading bar.
    struct ReplyStatus {
        bool isModelLoading = false;
        double modelLoadingProgress = -1;
        StatusIndicator indicator = StatusIndicator::NoStatus;
        QString text;
        bool forReply = true;
        double progress = -1;
        QStringList phaseLabels;
    };
    // The error banner, the network pill and the thinking-budget notice.
    struct Banners {
        QVariantMap banner;
        QVariantMap networkPill;
        bool showThinkingBudget = false;
    };

    void recompute();
    // The parts of recompute, in its order: the body's state, the header, the
    // conversation area, the reply's status, the banners, the first-chat card.
    void computeBodyState(const AppSettings &s, const std::optional<ChatConversation> &conversation);
    void computeHeader(const AppSettings &s, const std::optional<ChatConversation> &conversation, bool group,
                       const std::optional<CloudApiProvider> &cloud);
    void computeConversationArea(const AppSettings &s, const std::optional<ChatConversation> &conversation, bool group);
    void computeBanners(const AppSettings &s, bool group, const std::optional<CloudApiProvider> &cloud);
    void computeFirstChatName(const AppSettings &s);
    // Only the running reply's status line, phases and model-loading bar.
    void computeReplyStatus();
    void recomputeReplyStatus();
    // The values QML reads, by the signal that announces them.
    QList<QVariantList> published() const;
    // Emits the signal of each group of values that differs from `before`.
    void publishChanges(const QList<QVariantList> &before);
    void runPostFramePass();
    void queuePostFramePass();
    void showToastForPending();
    QCoro::Task<> openAsync();
    QCoro::Task<> sendAsync(QString text, std::optional<QList<FileAttachment>> files = std::nullopt,
                            std::optional<QStringList> imageUrls = std::nullopt);
    QCoro::Task<> reselectAsync(QString id);
    QCoro::Task<> editAsync(QString messageId, QString text, bool andRegenerate);
    QCoro::Task<> regenerateAsync();
    // A group reply and the replies after it in its turn, by the same participants.
    void regenerateGroupReply(const QString &messageId);
    QCoro::Task<> regenerateGroupReplyAsync(QString messageId);
    QCoro::Task<> selectVersionAsync(QString messageId, int index);
    QCoro::Task<> branchAsync(QString messageId);
    QCoro::Task<> activateVoiceModeAsync();
    QCoro::Task<> turnOffRemoteAccessAsync();
    QCoro::Task<> useRemoteAccessAsync();
    // The long-term memory's fact for the name given on the first-chat card.
    static QCoro::Task<> rememberUserName(QString name);
    QCoro::Task<bool> ensureAudioSetup();
    void setVoiceMode(bool on);

    static inline bool s_reasoningExpanded = false;
    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QPointer<ScreenServices> m_services;
    QMetaObject::Connection m_networkConnection;
    ChatMessageRows *m_rows = nullptr;
    ChatModelLoadPresenter *m_presenter = nullptr;
    MessageInputController *m_inputController = nullptr;
    ComposerModel *m_composer = nullptr;
    ChatListScroll *m_scroll = nullptr;
    QString m_stagedCameraImage;

    QString m_conversationId;
    QString m_folderId;
    QString m_initialPrompt;
    bool m_openCameraOnStart = false;
    bool m_startInVoiceMode = false;
    QString m_initialVoiceText;
    bool m_desktopShell = false;
    // The community board's unread replies, for the menu's settings and support
    // entries (outside the desktop shell, whose rail carries its own dot).
    QPointer<FeatureRequestUnreadListener> m_boardUnread;
    bool m_embedded = false;
    bool m_shown = true;

    bool m_opened = false;
    bool m_openRequested = false;
    bool m_initialSelectionDone = false;
    bool m_reselectScheduled = false;
    bool m_selectModelPrompted = false;
    bool m_wasBusy = false;
    AutoReadAloud *m_autoRead = nullptr; // a child, made at the first pass
    bool m_postFrameQueued = false;
    AudioSetupGate *m_audioGate = nullptr;
    bool m_voiceMode = false;
    bool m_activatingVoice = false;

    BodyState m_bodyState = BodyState::Waiting;
    Header m_header;
    ReplyStatus m_reply;
    Banners m_banners;
    bool m_hasMessages = false;
    bool m_isEmptyChat = true;
    bool m_showStarters = false;
    QVariantMap m_greeting;
    bool m_busy = false;
    bool m_sending = false;
    bool m_generating = false;
    bool m_fullWidthAssistant = true;
    double m_chatFontSize = 14;
    double m_chatIconSize = 14;
    bool m_showRuntimeInfo = false;
    bool m_autoScroll = true;
    bool m_askFirstChatName = false;
    QString m_replayingMessageId;
    bool m_isGroupChat = false;
    QString m_savedFirstChatName;
    std::optional<bool> m_firstChatNameAsked;
    QVariantMap m_look;
    QVariantMap m_chatSettings;
    bool m_lowBatteryMode = false;
};
