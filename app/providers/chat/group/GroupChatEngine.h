#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/GroupChatParticipant.h"
#include "providers/chat/ChatClock.h"
#include "utils/JsonObject.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ChatEffectiveSettings;
class ChatErrorLines;
class ChatHistory;
class ChatImageQueue;
class ChatLiveReply;
class ChatMemory;
class ChatNetworkWatch;
class ChatReadiness;
class ChatTitles;
class ConversationList;
class GroupTurn;
class OllamaService;
class OpenChat;
class ReplyPipeline;
class SettingsProvider;
struct CloudApiProvider;

// What the group part works with, handed in by the chat engine that holds it:
// the open chat, the conversation list, the engine's parts its turns use and
// the clock. The callables are the engine's own: its Ollama client, its discard
// of an empty open chat and its shown rows.
struct GroupChatHost {
    OpenChat &open;
    ConversationList &list;
    const ChatEffectiveSettings &effective;
    ChatTitles &titles;
    ChatMemory &memory;
    ChatHistory &history;
    ChatNetworkWatch &network;
    ChatReadiness &readiness;
    ChatErrorLines &errors;
    ChatImageQueue &images;
    ChatLiveReply &liveReply;
    ChatClock clock;
    std::function<OllamaService &()> ollama;
    std::function<QCoro::Task<>()> discardEmptyCurrentConversation;
    // The shown row of a live reply goes on as its stored row (old id, new id).
    std::function<void(const QString &, const QString &)> continueRow;
};

// The chat engine's group-chat part: the participant list of the open group
// chat, its user turns (in order or at once), asking one participant, the
// autonomous cycle, the manual-ask nudge and the regeneration of a group
// reply. Every participant's reply runs as a GroupTurn (a reply pipeline of
// its own); this object keeps only what the turns share.
class GroupChatEngine : public QObject
{
    Q_OBJECT
public:
    GroupChatEngine(GroupChatHost host, QObject *parent);
    ~GroupChatEngine() override;

    // ---- timers and randomness (tests make them short or fixed) ----
    void setNudgeDelayMs(int ms) { m_nudgeDelayMs = ms; }
    void setCycleDelayMs(int ms) { m_cycleDelayMs = ms; }
    // Returns an index below its argument.
    void setRandomPicker(std::function<int(int)> pick) { m_pickRandom = std::move(pick); }
    static constexpr int kNudgeDelayMs = 3000;
    static constexpr int kCycleDelayMs = 500;
    // Turns running side by side start one after another: the next one once
    // the last one's request is on its way, and at the latest after this long.
    static constexpr int kNextParallelTurnMs = 50;

    // ---- the participant list of the open chat ----
    // Sorted by order; throws JsonFormatError when the stored list cannot be read.
    QList<GroupChatParticipant> participants() const;
    // The read error of the open chat's list, or none when it reads (or is no group chat).
    std::optional<QString> participantsReadError() const;
    struct NewGroupChat {
        QList<GroupChatParticipant> participants;
        QString turnMode = QStringLiteral("roundRobin");
        bool parallelStreaming = false;
        bool autoLoadUnload = false;
        bool respondToUserOnly = false;
        bool autonomousMode = false;
        std::optional<QString> userName;
        std::optional<QString> scenario;
        std::optional<QString> folderId;
    };
    QCoro::Task<> createGroupChat(NewGroupChat chat);
    // Replaces the open chat's list in the given order.
    QCoro::Task<> updateGroupChatSettings(QList<GroupChatParticipant> participants);
    // Replaces one participant by `update` of it and stores the list (no notification).
    QCoro::Task<> updateParticipant(QString participantId,
                                    std::function<GroupChatParticipant(const GroupChatParticipant &)> update);
    // Brings every participant's session in line with the stored replies.
    QCoro::Task<> resyncParticipantSessions();

    // ---- back-end of a participant ----
    // Whether LM Studio lists this model. The settings holder's list is the
    // active server's, so it answers for LM Studio only while LM Studio is the
    // active back-end: another server's list never makes a participant LM Studio's.
    static bool lmStudioListsModel(const SettingsProvider *settings, const QString &modelId);
    QString resolveProviderKind(const GroupChatParticipant &participant, const AppSettings &settings) const;
    std::optional<CloudApiProvider> resolveCloudProvider(const GroupChatParticipant &participant) const;
    // The participant's own parameters: the global settings, then the preset of
    // its model on its back-end, its persona's values and the chat's overrides.
    AppSettings participantParamSettings(const AppSettings &settings, const GroupChatParticipant &participant) const;
    // The configured cloud and local OpenAI-style providers.
    QList<CloudApiProvider> cloudProviders() const;
    QCoro::Task<QList<GroupChatParticipant>> healParticipantKinds(QList<GroupChatParticipant> participants,
                                                                  AppSettings settings);

    // ---- turns ----
    // One user turn of the open group chat (called by the send pipeline).
    QCoro::Task<> sendGroupMessage(QString messageText, AppSettings settings, std::optional<QStringList> imageUrls,
                                   QString typedText);
    // After a send of a group chat ended: starts the autonomous cycle when the chat asks for it.
    void afterSend(const QString &conversationId, const AppSettings &settings, bool stopped);
    QCoro::Task<> triggerParticipantResponse(QString participantId, AppSettings settings);
    bool isAskDisabled(const GroupChatParticipant &participant, const AppSettings &settings) const;
    QCoro::Task<> runAutonomousCycle(AppSettings settings);
    QCoro::Task<> regenerateFromGroupMessage(QString messageId, AppSettings settings);
    const QStringList &respondingParticipantIds() const { return m_responding; }

    // ---- stop ----
    // The engine's stop: every running turn ends at its next event and the cycle ends.
    void stop();
    bool cancelRequested() const { return m_cancelRequested; }

    // ---- the manual-ask nudge ----
    void armManualAskNudge(const QString &conversationId);
    void clearManualAskNudge();
    bool showManualAskNudge() const;
    bool manualAskNudgeVisible() const { return m_nudgeVisible; }

    // What the chat engine that holds this part hands in.
    const GroupChatHost &host() const { return m_host; }

    // ---- used by the turns ----
    // Runs one participant's turn to its end; a failure before its stream began is passed on.
    struct TurnArgs {
        QString userText;
        AppSettings raw;
        std::optional<QStringList> imageUrls;
        GroupChatParticipant participant;
        QList<GroupChatParticipant> participants;
        QString conversationId;
        bool autoLoadUnload = false;
        bool respondToUserOnly = false;
        bool parallel = false;
        std::optional<QString> prebuiltInput = {};
        // Told once the turn's request has gone to its server, or the turn
        // will send none (on this machine, or it ended first).
        std::function<void()> requestAway = {};
    };
    QCoro::Task<> sendToParticipant(TurnArgs args);
    // The participant as stored in the open chat now, else the given one.
    GroupChatParticipant freshParticipant(const GroupChatParticipant &participant) const;
    std::optional<QStringList> lastUserImageUrls() const;
    void reportError(const QString &line, bool parallel);
    // The on-device model the last group turn used.
    std::optional<QString> lastOnDeviceModel;
    // The versions a regeneration hands to the next stored sequential reply of
    // its own conversation; they last only as long as that regeneration.
    struct PendingAlternatives {
        QString conversationId;
        QString regeneratedId; // the reply being regenerated
        QList<ChatMessage> versions;
    };
    std::optional<PendingAlternatives> pendingAlternatives;
    // Expires with the group part: a turn checks it after every wait.
    std::weak_ptr<int> lifeToken() const { return m_life; }

Q_SIGNALS:
    // The autonomous cycle paused at its reply cap (the screen shows a notice).
    void autonomousPaused();

private:
    QCoro::Task<> sendParallel(QString messageText, AppSettings settings, std::optional<QStringList> imageUrls,
                               QList<GroupChatParticipant> responders, QList<GroupChatParticipant> participants,
                               QString conversationId, bool autoLoadUnload, bool respondToUserOnly);
    QCoro::Task<> runOneParallel(TurnArgs args);
    QCoro::Task<> storeParticipants(QList<GroupChatParticipant> participants, bool notify);
    QCoro::Task<> waitMs(int ms);
    QCoro::Task<> waitForTurnsToEnd();
    void showAutonomousCapNotice();
    bool openIs(const QString &conversationId) const;
    QString groupSetting(std::string_view key, const QString &fallback) const;
    bool groupFlag(std::string_view key) const;

    GroupChatHost m_host;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    QStringList m_responding;
    QList<std::weak_ptr<GroupTurn>> m_turns;
    bool m_cancelRequested = false;
    // The cycle's conversation: it ends when another chat is opened.
    std::optional<QString> m_cycleConversationId;
    // Raised by every stop: a cycle (or a cycle start waiting for its delay)
    // from before the stop ends at its next look, even when a send made after
    // the stop cleared the stop flag and started a cycle of its own.
    int m_cycleGeneration = 0;
    QTimer m_nudgeTimer;
    bool m_nudgeVisible = false;
    std::optional<QString> m_nudgeConversationId;
    int m_nudgeDelayMs = kNudgeDelayMs;
    int m_cycleDelayMs = kCycleDelayMs;
    std::function<int(int)> m_pickRandom;
    // The list last read and the chat settings it was read from, held so that
    // the same address still means that same unchanging value.
    mutable std::optional<JsonObject> m_castSettings;
    mutable QList<GroupChatParticipant> m_cast;
};
