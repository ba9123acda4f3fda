#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "utils/ContextFit.h"

#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class ChatProvider;
class OpenChat;
class SettingsProvider;

// The history that goes with a request: chosen from the open chat, fitted into
// the model's context after the chat's summary, and shaped for message-list
// and single-input producers.
class ChatHistory
{
public:
    ChatHistory(ChatProvider &chat, OpenChat &open) : m_chat(chat), m_open(open) {}

    // The open chat's summary, and the newest message it covers.
    std::optional<QString> compactSummary() const;
    std::optional<QString> compactThroughMessageId() const;
    // The context the model was loaded with (a fixed one on the device).
    qint64 loadedContextTokens(const AppSettings &settings) const;
    // The messages a request sends after the chat's summary, and as turns.
    QList<ChatMessage> messagesAfterCompact(const QList<ChatMessage> &messages) const;
    QList<ContextTurn> turnsFromMessages(const QList<ChatMessage> &messages, bool includeImagePrompts = false) const;
    // The open chat's messages before the turn being sent.
    QList<ChatMessage> priorMessagesForPacking() const;
    // The history fitted into the context, as messages or as one input text.
    QList<ChatMessage> packedHistoryMessages(const QList<ChatMessage> &history, const AppSettings &settings,
                                             int newTextTokens) const;
    QString injectedHistoryInput(const QString &newText, const AppSettings &settings,
                                 std::optional<QList<ChatMessage>> history = std::nullopt) const;

private:
    static qint64 loadedContextTokens(const AppSettings &settings, const SettingsProvider *provider,
                                      const nlohmann::ordered_json &chatSettings);
    int historyBudget(const AppSettings &settings, int newTextTokens) const;
    QList<ChatMessage> chatMessagesFromTurns(const QList<ContextTurn> &turns) const;
    QList<ChatMessage> summaryStubMessages(const QString &summary) const;

    ChatProvider &m_chat;
    OpenChat &m_open;
};
