// The history that goes with a request: chosen from the open chat, fitted into
// the model's context, and shaped for message-list and single-input producers.
#include "providers/chat/ChatHistory.h"

#include "providers/chat/ChatRules.h"
#include "providers/chat/OpenChat.h"

#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/FailedMessages.h"
#include "providers/settings/SettingsProvider.h"
#include "utils/ResponseParser.h"

#include <nlohmann/json.hpp>

#include <cmath>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

// Builds the earlier conversation that accompanies a new message. Messages are cut after the point
// covered by the compact summary, turned into plain role-and-text turns, and fitted by ContextFit
// into a token budget together with that summary. The result leaves either as ChatMessage objects
// (packedHistoryMessages) or as one string ending in the new text's formatting step
// (injectedHistoryInput). The static steps take a HistoryChat, and one call must pass the same one
// throughout, so that summary, participant names and context size belong to a single chat.
HistoryChat ChatHistory::openChat() const
{
    return HistoryChat{m_open.conversation(), m_open.sendSettingsProvider()};
}

std::optional<QString> ChatHistory::compactSummary(const HistoryChat &chat)
{
    if (!chat.conversation) return std::nullopt;
    return K::stringValue(chat.conversation->settings.json(), K::compactSummary);
}

std::optional<QString> ChatHistory::compactThroughMessageId(const HistoryChat &chat)
{
    if (!chat.conversation) return std::nullopt;
    return K::stringValue(chat.conversation->settings.json(), K::compactThroughMessageId);
}

// The first usable source wins: the fixed on-device size, the length the settings holder reports
// for the loaded model, the length recorded in the chat, then the general settings. Zero or
// negative values from the holder or the chat count as unknown and fall through.
qint64 ChatHistory::loadedContextTokens(const AppSettings &settings, const HistoryChat &chat)
{
    if (ProviderKinds::isOnDevice(settings.providerKind())) return 8192;
    if (chat.settingsHolder) {
        if (const std::optional<qint64> loaded = chat.settingsHolder->selectedModelLoadedContextLength();
            loaded && *loaded > 0) {
            return *loaded;
        }
    }
    if (chat.conversation) {
        if (const std::optional<double> length = K::numberValue(chat.conversation->settings.json(), K::contextLength);
            length && *length > 0) {
            return static_cast<qint64>(*length);
        }
    }
    return settings.loadContextLength.value_or(settings.contextWindow);
}

// Leaves a tenth of the context free, then subtracts the new text and the system prompt. Example:
// 8192 tokens give floor(7372.8) = 7372; with 200 for the text and 300 for the prompt, 6872
// remain. The sum is done in 64 bits and clamped, so an oversized prompt gives 0 instead of a
// negative budget.
int ChatHistory::historyBudget(const AppSettings &settings, int newTextTokens, const HistoryChat &chat)
{
    const qint64 ctx = loadedContextTokens(settings, chat);
    qint64 budget = ctx > 0 ? static_cast<qint64>(std::floor(double(ctx) * 0.9)) : 0;
    budget -= newTextTokens;
    budget -= ContextFit::estimateTokens(settings.effectiveSystemPrompt());
    return static_cast<int>(std::clamp<qint64>(budget, 0, std::numeric_limits<int>::max()));
}

// Temporary rows must go first, because only then is the message being sent the last one. Example:
// u1, a1, u2, temporary row becomes u1, a1, u2 and then u1, a1. A list that ends with an assistant
// message keeps its end.
QList<ChatMessage> ChatHistory::priorMessagesForPacking(const QList<ChatMessage> &messages)
{
    QList<ChatMessage> out;
    for (const ChatMessage &m : messages) {
        if (!FailedMessages::isTempId(m.id)) out.append(m);
    }
    // The message now being sent is never part of its own history.
    if (!out.isEmpty() && out.last().role == QLatin1String("user")) out.removeLast();
    return out;
}

// Returns what follows the summary's last covered message; if that message is the newest one, the
// result is empty.
QList<ChatMessage> ChatHistory::messagesAfterCompact(const QList<ChatMessage> &messages, const HistoryChat &chat)
{
    const std::optional<QString> through = compactThroughMessageId(chat);
    if (!through || through->isEmpty()) return messages;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].id == *through) return messages.mid(i + 1);
    }
    // The marked message is not in this list, so no cut point is known and everything is kept
    // rather than dropping turns by guesswork.
    return messages;
}

// Decides what the model never sees as a turn: temporary rows, roles other than user and
// assistant, and tool-call records, which are recognised by the start of their text. The prefix
// match is case-sensitive and applies to both roles.
bool ChatRules::isContextNoise(const ChatMessage &message)
{
    if (FailedMessages::isTempId(message.id)) return true;
    if (message.role != QLatin1String("user") && message.role != QLatin1String("assistant")) return true;
    return message.content.startsWith(QLatin1String("Tool call:")) ||
           message.content.startsWith(QLatin1String("MCP call:")) ||
           message.content.startsWith(QStringLiteral("🔧 MCP call:"));
}

QList<ContextTurn> ChatHistory::turnsFromMessages(const QList<ChatMessage> &messages, bool includeImagePrompts,
                                                  const HistoryChat &source)
{
    QHash<QString, QString> names;
    // Names are needed only in group chats, where several participants share the assistant role
    // and the model could not tell them apart otherwise.
    if (source.conversation && source.conversation->isGroupChat()) {
        const json &chat = source.conversation->settings.json();
        const auto it = chat.find(std::string(K::participants));
        if (it != chat.end() && it->is_array()) {
            for (const json &p : *it) {
                // Entries of the wrong shape are skipped, since get on a JSON value of another
                // type would throw and cost the whole history. For a repeated id the later name
                // replaces the earlier one.
                if (!p.is_object()) continue;
                const auto id = p.find("id");
                const auto name = p.find("displayName");
                if (id != p.end() && id->is_string() && name != p.end() && name->is_string()) {
                    names.insert(QString::fromStdString(id->get<std::string>()),
                                 QString::fromStdString(name->get<std::string>()));
                }
            }
        }
    }
    QList<ContextTurn> turns;
    for (const ChatMessage &m : messages) {
        if (ChatRules::isContextNoise(m)) continue;
        if (m.role == QLatin1String("user")) {
            turns.append({QStringLiteral("user"), m.content, m.imageUrls.value_or(QStringList())});
            continue;
        }
        // Stored reasoning never goes back to the model.
        QString a = ResponseParser::parse(m.content).answer.trimmed();
        // The prompt is kept apart from the message text, so it is put back as a tag unless the
        // answer already has one. Example: prompt "a red fox" and answer "Here it is." give
        // "[IMG_PROMPT: a red fox]", a line break, then the answer.
        if (includeImagePrompts && m.imagePrompt && !m.imagePrompt->trimmed().isEmpty() &&
            !a.contains(QLatin1String("[IMG_PROMPT:"))) {
            a = QStringLiteral("[IMG_PROMPT: ") + m.imagePrompt->trimmed() + QStringLiteral("]\n") + a;
        }
        // Added after the image tag so that the name stands at the very front, as in "[Nova]:
        // [IMG_PROMPT: ...]". An id without a known name adds no prefix.
        if (m.participantId) {
            const QString name = names.value(*m.participantId);
            if (!name.isEmpty()) a = QLatin1Char('[') + name + QStringLiteral("]: ") + a;
        }
        turns.append({QStringLiteral("assistant"), a});
    }
    return turns;
}

// Message lists have no summary role here, so the summary is written as a user message plus an
// assistant acknowledgement. That keeps the roles alternating when a user turn follows.
QList<ChatMessage> ChatHistory::summaryStubMessages(const QString &summary) const
{
    const Timestamp at = m_clock.now();
    return {ChatMessage{.id = QStringLiteral("compact_user"),
                        .content = QStringLiteral("[Conversation summary]\n\n") + summary,
                        .role = QStringLiteral("user"),
                        .timestamp = at},
            ChatMessage{.id = QStringLiteral("compact_assistant"),
                        .content = QStringLiteral("Understood. I will continue from that summary."),
                        .role = QStringLiteral("assistant"),
                        .timestamp = at}};
}

// Ids are made up for the request and do not match stored messages. Example: summary, user,
// assistant becomes compact_user, compact_assistant, ctx_0, ctx_1; the summary pair does not
// advance the index.
QList<ChatMessage> ChatHistory::chatMessagesFromTurns(const QList<ContextTurn> &turns) const
{
    const Timestamp at = m_clock.now();
    QList<ChatMessage> out;
    int index = 0;
    for (const ContextTurn &t : turns) {
        if (t.role == QLatin1String("summary")) {
            out.append(summaryStubMessages(t.text));
            continue;
        }
        ChatMessage m{.id = QStringLiteral("ctx_") + QString::number(index++),
                      .content = t.text,
                      .role =
                          t.role == QLatin1String("assistant") ? QStringLiteral("assistant") : QStringLiteral("user"),
                      .timestamp = at};
        if (!t.imageUrls.isEmpty()) m.imageUrls = t.imageUrls;
        out.append(std::move(m));
    }
    return out;
}

// The caller supplies the token count of the new text, which is only reserved in the budget and
// not added to the result.
QList<ChatMessage> ChatHistory::packedHistoryMessages(const QList<ChatMessage> &history, const AppSettings &settings,
                                                      int newTextTokens, const HistoryChat &chat) const
{
    const QList<ContextTurn> turns =
        turnsFromMessages(messagesAfterCompact(history, chat), settings.imageGenEnabled, chat);
    return chatMessagesFromTurns(ContextFit::fit(compactSummary(chat), historyBudget(settings, newTextTokens, chat),
                                                 ContextFit::modeFromSetting(settings.contextFitMode), turns));
}

QString ChatHistory::injectedHistoryInput(const QString &newText, const AppSettings &settings,
                                          std::optional<QList<ChatMessage>> history) const
{
    // An empty list that was passed explicitly is used as it is; only a missing one falls back to
    // the open chat's messages.
    return injectedHistoryInput(newText, settings, history ? *history : priorMessagesForPacking(m_open.messages()),
                                openChat());
}

QString ChatHistory::injectedHistoryInput(const QString &newText, const AppSettings &settings,
                                          const QList<ChatMessage> &prior, const HistoryChat &chat) const
{
    const std::optional<QString> summary = compactSummary(chat);
    // With neither messages nor a summary the text goes out unwrapped. A summary alone is still
    // worth sending, so it continues below.
    if (prior.isEmpty() && (!summary || summary->trimmed().isEmpty())) return newText;
    const QList<ContextTurn> turns =
        turnsFromMessages(messagesAfterCompact(prior, chat), settings.imageGenEnabled, chat);
    // The new text shares the context with the history, so its estimated size is taken off the
    // budget before fitting.
    const QList<ContextTurn> fitted =
        ContextFit::fit(summary, historyBudget(settings, ContextFit::estimateTokens(newText), chat),
                        ContextFit::modeFromSetting(settings.contextFitMode), turns);
    return ContextFit::formatForStatefulInput(fitted, newText);
}
