#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatClock.h"
#include "utils/ContextFit.h"

#include <QList>
#include <QString>
#include <optional>

class OpenChat;
class SettingsProvider;

// The chat a history is built for: its record (summary, participants, the
// context it was loaded with) and the settings holder of its send. A reply
// passes its own chat, which need not be the open one.
struct HistoryChat {
    std::optional<ChatConversation> conversation;
    const SettingsProvider *settingsHolder = nullptr;
};

// The history that goes with a request: chosen from a chat's messages, fitted
// into the model's context after the chat's summary, and shaped for
// message-list and single-input producers. The overloads without a chat read
// the open one (compaction and the context meter work on it).
class ChatHistory
{
public:
    ChatHistory(ChatClock clock, OpenChat &open) : m_clock(std::move(clock)), m_open(open) {}

    // The open chat as a history source.
    HistoryChat openChat() const;

    // The chat's summary, and the newest message it covers.
    std::optional<QString> compactSummary() const { return compactSummary(openChat()); }
    std::optional<QString> compactThroughMessageId() const { return compactThroughMessageId(openChat()); }
    static std::optional<QString> compactSummary(const HistoryChat &chat);
    static std::optional<QString> compactThroughMessageId(const HistoryChat &chat);
    // The context the model was loaded with (a fixed one on the device).
    qint64 loadedContextTokens(const AppSettings &settings) const { return loadedContextTokens(settings, openChat()); }
    static qint64 loadedContextTokens(const AppSettings &settings, const HistoryChat &chat);
    // The messages a request sends after the chat's summary, and as turns.
    QList<ChatMessage> messagesAfterCompact(const QList<ChatMessage> &messages) const
    {
        return messagesAfterCompact(messages, openChat());
    }
    static QList<ChatMessage> messagesAfterCompact(const QList<ChatMessage> &messages, const HistoryChat &chat);
    QList<ContextTurn> turnsFromMessages(const QList<ChatMessage> &messages, bool includeImagePrompts = false) const
    {
        return turnsFromMessages(messages, includeImagePrompts, openChat());
    }
    static QList<ContextTurn> turnsFromMessages(const QList<ChatMessage> &messages, bool includeImagePrompts,
                                                const HistoryChat &chat);
    // A chat's messages before the turn being sent (no live rows, not the turn itself).
    static QList<ChatMessage> priorMessagesForPacking(const QList<ChatMessage> &messages);
    // The history fitted into the context, as messages or as one input text.
    QList<ChatMessage> packedHistoryMessages(const QList<ChatMessage> &history, const AppSettings &settings,
                                             int newTextTokens) const
    {
        return packedHistoryMessages(history, settings, newTextTokens, openChat());
    }
    QList<ChatMessage> packedHistoryMessages(const QList<ChatMessage> &history, const AppSettings &settings,
                                             int newTextTokens, const HistoryChat &chat) const;
    // With no history given, the open chat's earlier messages.
    QString injectedHistoryInput(const QString &newText, const AppSettings &settings,
                                 std::optional<QList<ChatMessage>> history = std::nullopt) const;
    QString injectedHistoryInput(const QString &newText, const AppSettings &settings, const QList<ChatMessage> &history,
                                 const HistoryChat &chat) const;

private:
    static int historyBudget(const AppSettings &settings, int newTextTokens, const HistoryChat &chat);
    QList<ChatMessage> chatMessagesFromTurns(const QList<ContextTurn> &turns) const;
    QList<ChatMessage> summaryStubMessages(const QString &summary) const;

    ChatClock m_clock;
    OpenChat &m_open;
};
