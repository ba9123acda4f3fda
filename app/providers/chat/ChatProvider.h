#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/CloudApiProvider.h"
#include "models/ContextUsage.h"
#include "models/FileAttachment.h"
#include "models/GeneratedImageLibraryItem.h"
#include "models/GroupChatParticipant.h"
#include "providers/chat/ChatBackgroundJobs.h"
#include "providers/chat/ChatCompaction.h"
#include "providers/chat/ChatContextUsage.h"
#include "providers/chat/ChatEditing.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatErrorLines.h"
#include "providers/chat/ChatFailedTurns.h"
#include "providers/chat/ChatHistory.h"
#include "providers/chat/ChatHotValues.h"
#include "providers/chat/ChatImageQueue.h"
#include "providers/chat/ChatLiveReply.h"
#include "providers/chat/ChatMemory.h"
#include "providers/chat/ChatNetworkWatch.h"
#include "providers/chat/ChatPersonaBinding.h"
#include "providers/chat/ChatReadiness.h"
#include "providers/chat/ChatReasoningToggle.h"
#include "providers/chat/ChatTitles.h"
#include "providers/chat/ChatToast.h"
#include "providers/chat/ChatTranscriptions.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "services/memory/MemoryService.h"
#include "utils/ContextFit.h"
#include "utils/Timestamp.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

struct ChatSettingsPatch;
class ChatStreamChunk;
struct ChatTurnHost;
class ConversationListModel;
class DatabaseService;
class ICloudSyncService;
class GroupChatEngine;
class LMStudioService;
class ModelLoadPresenter;
class OllamaService;
class ReplySession;
struct ResendPlan;
struct FinishedReply;
class MessageListModel;
class PendingOperation;
class SettingsProvider;
struct NetworkSnapshot;

// Named arguments of ChatProvider::createNewConversation.
struct ChatNewConversationArgs {
    std::optional<QString> folderId = std::nullopt;
    std::optional<AppSettings> settings = std::nullopt;
    std::optional<QString> systemPromptId = std::nullopt;
    std::optional<QString> title = std::nullopt;
};

// The chat engine as QML and the app see it: the conversation list (a
// ConversationList), the open chat (an OpenChat: the conversation with its
// messages, the sending flag, status, error and loading lines, the replies in
// progress and the store) and the work on them. Each reply's pipeline is owned
// by a ChatTurn (reply/), which runs its steps on the open chat, the list and
// the parts it is handed (ChatTurnHost).
//
// The implementation is split by concern: ChatProviderState.cpp (fields, getters,
// notification, stop), ChatProviderConversations.cpp (creating,
// opening and deleting conversations), ChatProviderSend.cpp (a send and its
// pipeline). Concerns with state or rules of their own are objects beside
// these files, reached through their accessors; each is built with only
// what it uses (the open chat, the list, the clock, the siblings it names and
// callables for the engine's own steps) and none of them knows the engine:
// ChatTranscriptions, ChatImageQueue (message pictures), ChatTitles, ChatMemory,
// ChatNetworkWatch (preflight and LAN watch), ChatCompaction, ChatErrorLines,
// ChatReadiness (also the reasoning retries), ChatHistory (the history for
// requests), ChatEditing (edits, regeneration, reply versions, branches),
// ChatFailedTurns (failed messages and their retry), ChatLiveReply (the
// streaming reply's live row, partial saves and runaway stop),
// ChatEffectiveSettings (the layered settings and cloud routing),
// ChatPersonaBinding (greeting, persona binding), ChatBackgroundJobs (titles and
// learning one at a time, one-shot requests), ChatReasoningToggle (the thinking
// switch) and ChatContextUsage (the context meter).
//
// Everything runs on the UI thread; an asynchronous step re-checks that the open
// conversation is still the one it started with before it touches the messages.
class ChatProvider : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the app root")

    Q_PROPERTY(QVariantList conversations READ conversationsForQml NOTIFY changed)
    Q_PROPERTY(QString currentConversationId READ currentConversationId NOTIFY changed)
    Q_PROPERTY(QString currentConversationTitle READ currentConversationTitle NOTIFY changed)
    // Properties that change while a reply streams have their own signals, so
    // one token never re-evaluates every binding on the engine.
    Q_PROPERTY(QVariantList currentMessages READ currentMessagesForQml NOTIFY messagesChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSendingMessage READ isSendingMessage NOTIFY isSendingMessageChanged)
    Q_PROPERTY(bool isCompacting READ isCompacting NOTIFY changed)
    Q_PROPERTY(bool isAutonomousRunning READ isAutonomousRunning NOTIFY changed)
    Q_PROPERTY(QString error READ errorForQml NOTIFY errorChanged)
    Q_PROPERTY(QString errorDetail READ errorDetailForQml NOTIFY errorChanged)
    Q_PROPERTY(QString streamingStatus READ streamingStatusForQml NOTIFY streamingStatusChanged)
    Q_PROPERTY(QStringList streamingPhaseLog READ streamingPhaseLog NOTIFY streamingStatusChanged)
    Q_PROPERTY(double streamingProgress READ streamingProgressForQml NOTIFY streamingProgressChanged)
    Q_PROPERTY(bool isModelLoading READ isModelLoading NOTIFY modelLoadingChanged)
    Q_PROPERTY(double modelLoadingProgress READ modelLoadingProgressForQml NOTIFY modelLoadingChanged)
    Q_PROPERTY(QString currentReasoning READ currentReasoningForQml NOTIFY reasoningChanged)
    Q_PROPERTY(bool isInReasoningMode READ isInReasoningMode NOTIFY reasoningChanged)
    Q_PROPERTY(bool thinkingBudgetNotice READ thinkingBudgetNotice NOTIFY thinkingBudgetNoticeChanged)
    Q_PROPERTY(QString replayMessageId READ replayMessageIdForQml NOTIFY changed)
    Q_PROPERTY(bool hasSettingOverrides READ hasSettingOverrides NOTIFY changed)
    Q_PROPERTY(bool isGroupChat READ isGroupChat NOTIFY changed)
    // Row models of the listed conversations and of the open chat's messages.
    Q_PROPERTY(ConversationListModel *conversationModel READ conversationModel CONSTANT)
    Q_PROPERTY(MessageListModel *messageModel READ messageModel CONSTANT)
    Q_MOC_INCLUDE("providers/chat/ConversationListModel.h")
    Q_MOC_INCLUDE("providers/chat/MessageListModel.h")

public:
    using Clock = std::function<Timestamp()>;
    using ReplyPtr = std::shared_ptr<ReplySession>;

    explicit ChatProvider(QObject *parent = nullptr);
    ~ChatProvider() override;

    // Collaborators. The engine owns its database handle unless one is given
    // (tests hand in one on a temporary file).
    void setDatabaseService(DatabaseService *database) { m_open.setDatabaseService(database); }
    DatabaseService *databaseService() const { return m_open.databaseService(); }
    // Told of deleted and pruned conversations, so a sync never brings them back.
    void setICloudSyncService(ICloudSyncService *sync) { m_list.setICloudSyncService(sync); }
    // The configured cloud and local OpenAI-style providers and the active one,
    // read when a chat is routed (handed in by the start-up code).
    using CloudProviders = ChatCloudProviders;
    using CloudProvidersSource = ChatCloudProvidersSource;
    void setCloudProvidersSource(CloudProvidersSource source) { m_cloudProviders = std::move(source); }
    // The settings holder kept for the running send and for transcription checks.
    void setSendSettingsProvider(SettingsProvider *provider) { m_open.setSendSettingsProvider(provider); }
    // The clock of "now" (tests use a fake one).
    void setClock(Clock clock);
    Timestamp now() const;
    // Delay after which "Cancelled" is cleared.
    static constexpr int kCancelledStatusMs = OpenChat::kCancelledStatusMs;

    // The open chat: its conversation, messages, sending and status lines, and its store.
    OpenChat &openChat() { return m_open; }
    const OpenChat &openChat() const { return m_open; }
    // Notifies the screens and pauses or schedules background sync.
    void notifyListeners() { m_open.notifyListeners(); }

    // ---- Read-only state ----
    const QList<ChatConversation> &conversations() const { return m_list.all(); }
    const std::optional<ChatConversation> &currentConversation() const { return m_open.conversation(); }
    const QList<ChatMessage> &currentMessages() const { return m_open.messages(); }
    bool isLoading() const { return m_list.isLoading(); }
    bool isSendingMessage() const { return m_open.isSendingMessage(); }
    bool isCompacting() const { return m_open.isCompacting(); }
    bool isAutonomousRunning() const { return m_open.isAutonomousRunning(); }
    // The open chat's error: its running reply's, else the engine's own.
    const std::optional<QString> &error() const { return m_open.error(); }
    const std::optional<QString> &errorDetail() const { return m_open.errorDetail(); }
    // The status, progress and reasoning the open chat shows: those of its
    // running reply, else the engine's own (for example "Cancelled").
    const std::optional<QString> &streamingStatus() const { return m_open.streamingStatus(); }
    // A copy taken now; later phases do not change it.
    QStringList streamingPhaseLog() const { return m_open.streamingPhaseLog(); }
    std::optional<double> streamingProgress() const { return m_open.streamingProgress(); }
    bool isModelLoading() const { return m_open.isModelLoading(); }
    std::optional<double> modelLoadingProgress() const { return m_open.modelLoadingProgress(); }
    const std::optional<QString> &currentReasoning() const { return m_open.currentReasoning(); }
    bool isInReasoningMode() const { return m_open.isInReasoningMode(); }
    bool thinkingBudgetNotice() const { return m_open.thinkingBudgetNotice(); }
    // Memory for the chats: the request's memory block, the tools' changes, learning.
    ChatMemory &memory() { return m_memory; }
    bool isUnread(const QString &conversationId) const { return m_list.isUnread(conversationId); }

    QString currentConversationId() const { return m_open.conversationId(); }
    QString currentConversationTitle() const;
    QVariantList conversationsForQml() const { return m_list.forQml(); }
    QVariantList currentMessagesForQml() const;
    QString errorForQml() const { return error().value_or(QString()); }
    QString errorDetailForQml() const { return errorDetail().value_or(QString()); }
    QString streamingStatusForQml() const { return streamingStatus().value_or(QString()); }
    double streamingProgressForQml() const { return streamingProgress().value_or(-1.0); }
    double modelLoadingProgressForQml() const { return modelLoadingProgress().value_or(-1.0); }
    QString currentReasoningForQml() const;
    QString replayMessageIdForQml() const { return m_open.replayMessageId().value_or(QString()); }
    ConversationListModel *conversationModel() const { return m_conversationModel; }
    MessageListModel *messageModel() const { return m_messageModel; }

    // ---- Small state operations ----
    Q_INVOKABLE void dismissThinkingBudgetNotice();
    Q_INVOKABLE void clearError();
    std::optional<QString> assistantPreviewFor(const QString &conversationId) const
    {
        return m_list.assistantPreviewFor(conversationId);
    }

    // No reply is being sent, no compaction is shown and no compaction request runs.
    bool canStartSend() const { return m_open.canStartSend(); }

    // ---- Conversation list and open-chat upkeep ----
    ConversationList &conversationList() { return m_list; }
    const ConversationList &conversationList() const { return m_list; }
    QCoro::Task<> loadConversations(bool silent = false) { return m_list.load(silent); }
    std::optional<ChatConversation> conversationById(const QString &id) const { return m_list.byId(id); }
    QList<ChatConversation> listedConversations() const { return m_list.listed(); }
    bool isGroupChat() const;
    QString groupTurnMode() const;
    // The group-chat part: participants, turns, the cycle, the nudge.
    GroupChatEngine &groupChat();
    // The group-chat part when it has been made, else null.
    GroupChatEngine *startedGroupChat() const { return m_group; }
    QCoro::Task<> refreshOpenChatFromStore();
    QCoro::Task<> refreshAssistantPreviews(std::optional<QStringList> ids = std::nullopt)
    {
        return m_list.refreshAssistantPreviews(std::move(ids));
    }
    QCoro::Task<> deleteConversation(QString id);
    QCoro::Task<> discardEmptyCurrentConversationIfNeeded();
    QCoro::Task<> onAppPaused();
    // At quit: the engine's background jobs (titles, memory learning) stop
    // and are awaited (ChatBackgroundJobs::stop).
    QCoro::Task<> stopBackgroundJobs() { return m_backgroundJobs.stop(); }

    // ---- Conversation lifecycle ----
    using NewConversationArgs = ChatNewConversationArgs;
    QCoro::Task<> createNewConversation(NewConversationArgs args = {});
    QCoro::Task<> selectConversation(QString id);
    QCoro::Task<> updateConversation(ChatConversation conversation) { return m_list.update(std::move(conversation)); }
    QCoro::Task<> updateChatSettings(nlohmann::ordered_json settings)
    {
        return m_list.updateOpenChatSettings(std::move(settings));
    }
    QCoro::Task<> patchCurrentConversationSettings(nlohmann::ordered_json patch);
    // Writes only a dialog's changes over the newest settings map of the chat it
    // was opened for; false when the chat is gone or the write failed.
    QCoro::Task<bool> applyChatSettingsPatch(QString conversationId, ChatSettingsPatch patch);
    bool hasSettingOverrides() const;

    // ---- Effective settings ----
    // The settings the open chat's turns run with, and its cloud routing.
    const ChatEffectiveSettings &effectiveSettings() const { return m_effective; }
    // The chat's persona: its greeting, its binding and its analytics.
    ChatPersonaBinding &personas() { return m_personas; }

    // ---- The streaming reply: its live row, partial saves and runaway stop ----
    ChatLiveReply &liveReply() { return m_liveReply; }

    // ---- Stop and errors ----
    Q_INVOKABLE void stopGeneration();
    Q_INVOKABLE void clearErrorAndStatus() { clearError(); }
    // Failures turned into the error text and detail of a reply or of the open chat.
    ChatErrorLines &errors() { return m_errors; }
    const ChatErrorLines &errors() const { return m_errors; }

    // ---- Images of the last turn (ChatProviderImages.cpp) ----
    // The server's generation process was killed on a turn with large images.
    bool canCompressAndResendImages() const;
    // Compresses the images of the last user message and sends that turn again.
    QCoro::Task<> compressLastImagesAndResend(AppSettings settings, SettingsProvider *settingsProvider,
                                              ModelLoadPresenter *context);

    // ---- Failed messages: their record, their retry, undelivered turns ----
    ChatFailedTurns &failedTurns() { return m_failedTurns; }

    // ---- Editing, regeneration, versions and branches ----
    ChatEditing &editing() { return m_editing; }

    // ---- Titles ----
    ChatTitles &titles() { return m_titles; }
    // Background model jobs (titles, learning), run one at a time, and their one-shot requests.
    ChatBackgroundJobs &backgroundJobs() { return m_backgroundJobs; }

    // ---- Reasoning switch and context use ----
    // The open chat's thinking switch (stored only while it differs from the global default).
    ChatReasoningToggle &reasoningToggle() { return m_reasoningToggle; }
    // Tokens the open chat fills with a draft.
    ChatContextUsage &contextUsage() { return m_contextUsage; }

    // ---- Compaction ----
    ChatCompaction &compaction() { return m_compaction; }

    // ---- Sending ----
    // Sends a user turn in the open chat and produces the reply: the user row is
    // stored first, then the reply streams into the message list and is stored
    // with its statistics. A second send while one runs in the open chat is
    // ignored; one started while a reply still runs in the background waits for it.
    QCoro::Task<> sendMessage(QString text, AppSettings settings, SettingsProvider *settingsProvider,
                              ModelLoadPresenter *context,
                              std::optional<QList<FileAttachment>> fileAttachments = std::nullopt,
                              std::optional<QStringList> imageUrls = std::nullopt);
    // The screen's way to send: the text (and images as data URLs) with the
    // settings of the settings holder handed in at start-up.
    Q_INVOKABLE void sendText(const QString &text, const QStringList &imageUrls = {});
    // Collaborators of the reply routes (tests hand in their own).
    void setLmStudioService(LMStudioService *service);
    LMStudioService &lmStudioService();

    // ---- History for requests ----
    ChatHistory &history() { return m_history; }
    const ChatHistory &history() const { return m_history; }

    // ---- Transcription conversations ----
    ChatTranscriptions &transcriptions() { return m_transcriptions; }

    // ---- Pictures for messages ----
    ChatImageQueue &images() { return m_images; }
    const ChatImageQueue &images() const { return m_images; }
    // Set while the voice-mode panel is open (auto-generation then waits 2 s).
    bool _voicePanelActive = false;

    // ---- Readiness and sessions ----
    // The preflight of a turn's server and the watch over the local network while it streams.
    ChatNetworkWatch &network() { return m_network; }
    // The back-end's readiness for a turn, model sessions and reasoning retries.
    ChatReadiness &readiness() { return m_readiness; }
    const ChatReadiness &readiness() const { return m_readiness; }
    // The configured cloud providers, and the Ollama client replies use.
    CloudProviders cloudProviders() const { return m_cloudProviders ? m_cloudProviders() : CloudProviders{}; }
    OllamaService &ollamaService() const;

Q_SIGNALS:
    void changed();
    // The open chat's messages changed (also once per display frame while a reply streams).
    void messagesChanged();
    void isSendingMessageChanged();
    void errorChanged();
    void streamingStatusChanged();
    void streamingProgressChanged();
    void modelLoadingChanged();
    void reasoningChanged();
    void thinkingBudgetNoticeChanged();
    // Background sync pauses while a reply is generated and is scheduled after
    // changes while idle; the start-up code connects the sync services.
    void syncPauseRequested();
    void syncScheduleRequested();
    // The user deleted a conversation (home sync remembers the deletion).
    void conversationDeleted(const QString &id);

private:
    friend class ChatProviderTestAccess;
    // ---- Helpers of the engine's own parts (ChatProvider*.cpp) ----
    bool _isReusableEmptyDraft(const ChatConversation &conversation, const std::optional<QString> &folderId) const;
    // ---- One send (ChatProviderSend.cpp; its steps are ChatTurn's) ----
    // One send of a turn; with replay the stored user message is sent again in
    // place of a new one (a retry, an edit or a regeneration, which hands in its plan).
    QCoro::Task<> _sendMessageImpl(QString text, AppSettings settings,
                                   std::optional<QList<FileAttachment>> fileAttachments,
                                   std::optional<QStringList> imageUrls, SettingsProvider *settingsProvider,
                                   ModelLoadPresenter *context, std::optional<ChatMessage> replay = std::nullopt,
                                   std::shared_ptr<ResendPlan> resend = nullptr);
    // What a reply's turn is built with (a send builds one per reply).
    ChatTurnHost turnHost();
    // A reply's pipeline, held until the reply ends (a bare one for tests).
    ReplyPtr _beginReply(const QString &conversationId);
    std::shared_ptr<ReplyPipeline> _beginPipeline(const QString &conversationId, ReplyPipeline::Turn turn);

    QCoro::Task<> _createNewConversationBody(NewConversationArgs args);
    QCoro::Task<> _selectConversationBody(QString id);
    // Turns "partial_" rows left by a crash into one ordinary reply.
    QCoro::Task<QList<ChatMessage>> cleanLeftoverPartials(QString conversationId, QList<ChatMessage> messages);
    QList<GroupChatParticipant> groupParticipants();
    QCoro::Task<> createTitledConversation(QString title);
    QCoro::Task<> resyncGroupSessions();
    // Cancels the replies' generations without waiting: open streams close at once when no
    // other reply streams, else each stopped reply ends at its next piece.
    void _cancelActiveGenerations(const QList<ReplyPtr> &stopping);
    // The engine's send of a turn, for the parts that send again.
    ChatSendTurn sendTurn()
    {
        return
            [this](QString text, AppSettings settings, std::optional<QList<FileAttachment>> fileAttachments,
                   std::optional<QStringList> imageUrls, SettingsProvider *settingsProvider,
                   ModelLoadPresenter *context, std::optional<ChatMessage> replay, std::shared_ptr<ResendPlan> resend) {
                return _sendMessageImpl(std::move(text), std::move(settings), std::move(fileAttachments),
                                        std::move(imageUrls), settingsProvider, context, std::move(replay),
                                        std::move(resend));
            };
    }
    // The clock and life token the engine's parts are built with.
    ChatClock engineClock()
    {
        return ChatClock([this] { return now(); }, m_lifeToken);
    }

    // ---- Fields (names as the chat engine's other parts use them) ----
    CloudProvidersSource m_cloudProviders;
    Clock m_clock;

    // Creation and selection in flight (shared by a second caller).
    std::shared_ptr<PendingOperation> _pendingCreate;
    std::shared_ptr<PendingOperation> _pendingSelect;
    std::optional<QString> _pendingSelectId;

    // Work that is started without being awaited (preview refresh, timer ticks)
    // checks this after each wait, so it never touches a destroyed engine.
    std::shared_ptr<int> m_lifeToken = std::make_shared<int>(0);
    ConversationListModel *m_conversationModel = nullptr;
    MessageListModel *m_messageModel = nullptr;

    // The open chat; declared here so its replies end before the services below.
    // The parts follow in the order they depend on each other: each is declared
    // after every part it is built with, so none holds a part not yet made.
    OpenChat m_open;
    ConversationList m_list{m_open, engineClock()};
    ChatEffectiveSettings m_effective{m_open,
                                      [this](const AppSettings &settings, const nlohmann::ordered_json &chatSettings) {
                                          return m_transcriptions.withTranscriptContext(settings, chatSettings);
                                      },
                                      [this] { return cloudProviders(); }};
    ChatPersonaBinding m_personas{engineClock(), m_open, m_list};
    ChatBackgroundJobs m_backgroundJobs{engineClock(), m_effective,
                                        [this]() -> OllamaService & { return ollamaService(); }};
    ChatReasoningToggle m_reasoningToggle{m_open, m_list, m_effective, [this] { return cloudProviders(); }};
    ChatHistory m_history{engineClock(), m_open};
    ChatContextUsage m_contextUsage{m_open, m_history, m_effective};
    ChatReadiness m_readiness{engineClock(), m_open, m_list, m_effective, [this] { return cloudProviders(); }};
    ChatErrorLines m_errors{m_open};
    ChatEditing m_editing{engineClock(),
                          m_open,
                          m_list,
                          {sendTurn(), [this](QString id) { return selectConversation(std::move(id)); },
                           [this] { return resyncGroupSessions(); }}};
    ChatTranscriptions m_transcriptions{
        engineClock(), m_open,    m_list,
        m_effective,   m_editing, [this](QString title) { return createTitledConversation(std::move(title)); },
    };
    ChatImageQueue m_images{engineClock(), m_open, m_effective, _voicePanelActive};
    ChatTitles m_titles{engineClock(), m_open, m_list, m_backgroundJobs};
    ChatMemory m_memory{engineClock(),
                        m_open,
                        m_effective,
                        m_backgroundJobs,
                        [this]() -> OllamaService & { return ollamaService(); },
                        {[this] { return groupParticipants(); }}};
    ChatNetworkWatch m_network{engineClock(),
                               m_open,
                               m_effective,
                               {[this] { stopGeneration(); },
                                [this](const QList<ReplyPtr> &stopping) { _cancelActiveGenerations(stopping); }}};
    ChatCompaction m_compaction{
        engineClock(),
        m_open,
        m_list,
        {m_effective, m_history, m_readiness, m_backgroundJobs},
    };
    ChatFailedTurns m_failedTurns{engineClock(), m_open, m_list, m_editing, sendTurn()};
    ChatLiveReply m_liveReply{engineClock(), m_open, m_list, [this] { _cancelActiveGenerations({}); }};

    LMStudioService *m_lmStudio = nullptr;
    std::unique_ptr<LMStudioService> m_ownLmStudio;
    OllamaService *m_ollama = nullptr;
    GroupChatEngine *m_group = nullptr; // made on first use, a child of the engine
    // The running turn re-sends compressed images; its unexplained failures say so.
    bool m_resendingImages = false;
};
