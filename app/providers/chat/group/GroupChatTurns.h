#pragma once

#include "models/ChatMessage.h"
#include "models/GroupChatParticipant.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// How a user turn is answered: by the group's participants, by a model on this
// machine, or by a server.
enum class ChatReplyRoute { group, onDevice, network };

// Pure rules of a group chat over the open chat's messages and its
// participants: routing, who answers, what each participant sees, where each
// server-side session stands and when the participants stop talking among
// themselves. Nothing here keeps state or does input or output.
class GroupChatTurns
{
public:
    GroupChatTurns() = delete;

    // ---- routing and kinds ----
    static ChatReplyRoute replyRoute(bool isGroupChat, const QString &providerKind);
    static bool isOnDeviceKind(const QString &kind);
    // Kinds whose weights this app loads itself (Apple's model has none).
    static bool usesOnDeviceWeights(const QString &kind);
    // More than one on-device responder: the turn runs in order.
    static bool mustRunSequentially(const QStringList &kinds);

    // ---- reply text ----
    // Takes a leading "[Name]:" label (bold or not) off a reply, after a
    // leading think block when there is one.
    static QString stripOwnNamePrefix(const QString &text, const QString &name);
    // The same rule for one name, its patterns made once: a reply that
    // streams is stripped again on every refresh.
    class OwnNamePrefix
    {
    public:
        explicit OwnNamePrefix(const QString &name);
        const QString &name() const { return m_name; }
        QString strip(const QString &text) const;

    private:
        QString m_name;
        QRegularExpression m_bold;
        QRegularExpression m_plain;
    };

    // ---- history ----
    static bool isTemp(const ChatMessage &message);
    static bool isParticipantReply(const ChatMessage &message);
    static int lastUserIndex(const QList<ChatMessage> &messages);
    static QList<ChatMessage> packedHistory(const QList<ChatMessage> &messages);
    static QList<ChatMessage> contextReplies(const QList<ChatMessage> &messages, const QString &participantId,
                                             bool sinceLastUser);
    static int repliesSinceLastUser(const QList<ChatMessage> &messages);

    // ---- server-side sessions ----
    static QList<std::pair<QString, std::optional<QString>>> sessionHeads(const QList<ChatMessage> &messages,
                                                                          const QStringList &participantIds);
    static bool sessionFieldsChanged(const GroupChatParticipant &before, const GroupChatParticipant &after);

    // ---- regeneration ----
    static QStringList regenerateParticipantIds(const QList<ChatMessage> &messages, int start);

    // ---- mentions and turn input ----
    // Ids of the participants the text names ("@Name", "[Name]", and with
    // allowPlainName the bare name), longest name first.
    static QStringList parseMentions(const QString &text, const QList<GroupChatParticipant> &participants,
                                     bool allowPlainName = false);
    // The input one participant receives: the replies it has not seen (or, packed,
    // every reply since the user's message) framed as context, then the user's text.
    static QString buildGroupChatInput(const QList<ChatMessage> &messages, const QString &userText,
                                       const GroupChatParticipant &participant,
                                       const QList<GroupChatParticipant> &participants, bool packed,
                                       bool respondToUserOnly);
    // Whether the participant's request carries the history itself (the server
    // keeps no session for it).
    static bool isPackedParticipantTurn(const GroupChatParticipant &participant, const QString &kind);
    // Joins one more "Name: message" line to the error text without repeating it.
    static QString mergeGroupError(const std::optional<QString> &existing, const QString &line);

    // ---- who answers a user turn ----
    // The chat's turn mode as stored; any other text acts like round robin.
    static QString normalizedTurnMode(const QString &mode);
    // Mentions first; otherwise by turn mode. `pickRandom` returns an index
    // below its argument (the random responder).
    static QList<GroupChatParticipant> responders(const QString &messageText,
                                                  const QList<GroupChatParticipant> &participants,
                                                  const QString &turnMode, bool autonomousMode,
                                                  const std::function<int(int)> &pickRandom);

    // ---- the autonomous cycle ----
    static constexpr int kAutonomousReplyCap = 12;
    struct CycleStep {
        enum class Kind { end, capReached, ask } kind = Kind::end;
        QString participantId; // for ask
    };
    // The next step of the cycle after the newest reply of the chat.
    static CycleStep nextCycleStep(const QList<ChatMessage> &messages, const QList<GroupChatParticipant> &participants);

    // ---- the group system prompt ----
    struct PromptParts {
        QString displayName;
        QString userName; // already resolved ("User" when nothing else applies)
        QString scenario;
        QStringList otherNames;
        bool respondToUserOnly = false;
        std::optional<QString> participantPrompt;
        QString fallbackPrompt;
    };
    static QString groupSystemPrompt(const PromptParts &parts);
    static QString memoryBlockPreamble(const QString &userName);
};
