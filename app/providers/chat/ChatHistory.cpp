// The history that goes with a request: chosen from the open chat, fitted into
// the model's context, and shaped for message-list and single-input producers.
#include "providers/chat/ChatHistory.h"

#include "providers/ChatProvider.h"
#include "providers/chat/ChatRules.h"

#include "providers/SettingsProvider.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/FailedMessages.h"
#include "utils/ResponseParser.h"

#include <nlohmann/json.hpp>

#include <cmath>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

std::optional<QString> ChatHistory::compactSummary() const
{
    if (!m_open.conversation()) return std::nullopt;
    return K::stringValue(m_open.conversation()->settings.json(), K::compactSummary);
}

std::optional<QString> ChatHistory::compactThroughMessageId() const
{
    if (!m_open.conversation()) return std::nullopt;
    return K::stringValue(m_open.conversation()->settings.json(), K::compactThroughMessageId);
}

qint64 ChatHistory::loadedContextTokens(const AppSettings &settings, const SettingsProvider *provider,
                                        const json &chatSettings)
{
    if (ProviderKinds::isOnDevice(settings.providerKind())) return 8192;
    if (provider) {
        if (const std::optional<qint64> loaded = provider->selectedModelLoadedContextLength(); loaded && *loaded > 0) {
            return *loaded;
        }
    }
    if (const std::optional<double> chat = K::numberValue(chatSettings, K::contextLength); chat && *chat > 0) {
        return static_cast<qint64>(*chat);
    }
    return settings.loadContextLength.value_or(settings.contextWindow);
}

qint64 ChatHistory::loadedContextTokens(const AppSettings &settings) const
{
    static const json none = json::object();
    return loadedContextTokens(settings, m_open.sendSettingsProvider(),
                               m_open.conversation() ? m_open.conversation()->settings.json() : none);
}

int ChatHistory::historyBudget(const AppSettings &settings, int newTextTokens) const
{
    const qint64 ctx = loadedContextTokens(settings);
    qint64 budget = ctx > 0 ? static_cast<qint64>(std::floor(double(ctx) * 0.9)) : 0;
    budget -= newTextTokens;
    budget -= ContextFit::estimateTokens(settings.effectiveSystemPrompt());
    return static_cast<int>(std::clamp<qint64>(budget, 0, std::numeric_limits<int>::max()));
}

QList<ChatMessage> ChatHistory::priorMessagesForPacking() const
{
    QList<ChatMessage> out;
    for (const ChatMessage &m : m_open.messages()) {
        if (!FailedMessages::isTempId(m.id)) out.append(m);
    }
    // The message now being sent is never part of its own history.
    if (!out.isEmpty() && out.last().role == QLatin1String("user")) out.removeLast();
    return out;
}

QList<ChatMessage> ChatHistory::messagesAfterCompact(const QList<ChatMessage> &messages) const
{
    const std::optional<QString> through = compactThroughMessageId();
    if (!through || through->isEmpty()) return messages;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].id == *through) return messages.mid(i + 1);
    }
    return messages;
}

bool ChatRules::isContextNoise(const ChatMessage &message)
{
    if (FailedMessages::isTempId(message.id)) return true;
    if (message.role != QLatin1String("user") && message.role != QLatin1String("assistant")) return true;
    return message.content.startsWith(QLatin1String("Tool call:")) ||
           message.content.startsWith(QLatin1String("MCP call:")) ||
           message.content.startsWith(QStringLiteral("🔧 MCP call:"));
}

QList<ContextTurn> ChatHistory::turnsFromMessages(const QList<ChatMessage> &messages, bool includeImagePrompts) const
{
    QHash<QString, QString> names;
    if (m_chat.isGroupChat()) {
        const json &chat = m_open.conversation()->settings.json();
        const auto it = chat.find(std::string(K::participants));
        if (it != chat.end() && it->is_array()) {
            for (const json &p : *it) {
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
        if (includeImagePrompts && m.imagePrompt && !m.imagePrompt->trimmed().isEmpty() &&
            !a.contains(QLatin1String("[IMG_PROMPT:"))) {
            a = QStringLiteral("[IMG_PROMPT: ") + m.imagePrompt->trimmed() + QStringLiteral("]\n") + a;
        }
        if (m.participantId) {
            const QString name = names.value(*m.participantId);
            if (!name.isEmpty()) a = QLatin1Char('[') + name + QStringLiteral("]: ") + a;
        }
        turns.append({QStringLiteral("assistant"), a});
    }
    return turns;
}

QList<ChatMessage> ChatHistory::summaryStubMessages(const QString &summary) const
{
    const Timestamp at = m_chat.now();
    return {ChatMessage{.id = QStringLiteral("compact_user"),
                        .content = QStringLiteral("[Conversation summary]\n\n") + summary,
                        .role = QStringLiteral("user"),
                        .timestamp = at},
            ChatMessage{.id = QStringLiteral("compact_assistant"),
                        .content = QStringLiteral("Understood. I will continue from that summary."),
                        .role = QStringLiteral("assistant"),
                        .timestamp = at}};
}

QList<ChatMessage> ChatHistory::chatMessagesFromTurns(const QList<ContextTurn> &turns) const
{
    const Timestamp at = m_chat.now();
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

QList<ChatMessage> ChatHistory::packedHistoryMessages(const QList<ChatMessage> &history, const AppSettings &settings,
                                                      int newTextTokens) const
{
    const QList<ContextTurn> turns = turnsFromMessages(messagesAfterCompact(history), settings.imageGenEnabled);
    return chatMessagesFromTurns(ContextFit::fit(compactSummary(), historyBudget(settings, newTextTokens),
                                                 ContextFit::modeFromSetting(settings.contextFitMode), turns));
}

QString ChatHistory::injectedHistoryInput(const QString &newText, const AppSettings &settings,
                                          std::optional<QList<ChatMessage>> history) const
{
    const QList<ChatMessage> prior = history ? *history : priorMessagesForPacking();
    const std::optional<QString> summary = compactSummary();
    if (prior.isEmpty() && (!summary || summary->trimmed().isEmpty())) return newText;
    const QList<ContextTurn> turns = turnsFromMessages(messagesAfterCompact(prior), settings.imageGenEnabled);
    const QList<ContextTurn> fitted =
        ContextFit::fit(summary, historyBudget(settings, ContextFit::estimateTokens(newText)),
                        ContextFit::modeFromSetting(settings.contextFitMode), turns);
    return ContextFit::formatForStatefulInput(fitted, newText);
}
