/*
 * Reads and edits the list of failed user message ids in a chat's settings, and derives from
 * message order which turns got an answer. The functions hold no state: edits return new settings
 * that the caller has to store. isReply is the shared rule that ends the backward and forward
 * walks, so a change to it shifts delivery marks, retry plans and the start-up check of
 * InterruptedTurns alike.
 */
#include "providers/chat/FailedMessages.h"

#include "models/ChatMessage.h"
#include "providers/chat/ChatSettingsKeys.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{
qsizetype indexOfId(const QList<ChatMessage> &messages, const QString &id)
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].id == id) return i;
    }
    return -1;
}

json listJson(const QStringList &ids)
{
    json out = json::array();
    for (const QString &id : ids)
        out.push_back(id.toStdString());
    return out;
}
} // namespace

QStringList FailedMessages::read(const json &settings)
{
    QStringList out;
    if (!settings.is_object()) return out;
    auto it = settings.find(std::string(ChatSettingsKeys::failedMessageIds));
    if (it == settings.end() || !it->is_array()) return out;
    for (const json &item : *it) {
        // get<std::string>() throws on any other JSON type, so such an entry is passed over and
        // the rest still count.
        if (!item.is_string()) continue;
        const QString id = QString::fromStdString(item.get<std::string>());
        if (!id.isEmpty() && !out.contains(id)) out.append(id);
    }
    return out;
}

json FailedMessages::withAdded(const json &settings, const QString &messageId)
{
    QStringList ids = read(settings);
    if (ids.contains(messageId) || messageId.isEmpty()) return settings;
    ids.append(messageId);
    return ChatSettingsKeys::with(settings, ChatSettingsKeys::failedMessageIds, listJson(ids));
}

json FailedMessages::withRemoved(const json &settings, const QStringList &ids)
{
    const QStringList current = read(settings);
    QStringList remaining;
    for (const QString &id : current) {
        if (!ids.contains(id)) remaining.append(id);
    }
    // The remaining ids are a subset of the current ones, so equal sizes mean nothing was removed.
    if (remaining.size() == current.size()) return settings;
    if (remaining.isEmpty()) return ChatSettingsKeys::without(settings, ChatSettingsKeys::failedMessageIds);
    return ChatSettingsKeys::with(settings, ChatSettingsKeys::failedMessageIds, listJson(remaining));
}

QStringList FailedMessages::deliveredWith(const QList<ChatMessage> &messages, const QStringList &failed,
                                          const QString &messageId)
{
    // The message itself comes first, marked failed or not. With failed u1 and u2 followed by u3
    // and no reply between, delivering u3 gives u3, u2, u1.
    QStringList out{messageId};
    for (const QString &id : undeliveredBefore(messages, messageId)) {
        if (failed.contains(id) && !out.contains(id)) out.append(id);
    }
    return out;
}

QStringList FailedMessages::undeliveredBefore(const QList<ChatMessage> &messages, const QString &messageId)
{
    QStringList out;
    const qsizetype n = indexOfId(messages, messageId);
    // Covers both an unknown id (-1) and the first message (0), which has nothing before it.
    if (n < 1) return out;
    for (qsizetype i = n - 1; i >= 0; --i) {
        const ChatMessage &m = messages[i];
        if (isReply(m)) break;
        if (m.role == QLatin1String("user")) out.append(m.id);
    }
    return out;
}

bool FailedMessages::isToolRecord(const QString &content)
{
    // Just the start of the text matters, so InterruptedTurns can pass a 64-character excerpt.
    return content.startsWith(QLatin1String("Tool call:")) || content.startsWith(QLatin1String("MCP call:")) ||
           content.startsWith(QStringLiteral("🔧 MCP call:"));
}

bool FailedMessages::_isToolNoise(const ChatMessage &message)
{
    return isToolRecord(message.content);
}

bool FailedMessages::isReply(const ChatMessage &message)
{
    if (message.role != QLatin1String("assistant")) return false;
    if (isTempId(message.id)) return false;
    if (_isToolNoise(message)) return false;
    // A picture without text is an answer too; whitespace alone is not.
    return !message.content.trimmed().isEmpty() || message.hasGeneratedImages();
}

bool FailedMessages::hasReplyAfter(const QList<ChatMessage> &messages, const QString &messageId)
{
    const qsizetype n = indexOfId(messages, messageId);
    if (n < 0) return false;
    for (qsizetype i = n + 1; i < messages.size(); ++i) {
        // A user message opens the next turn, so a reply beyond it does not count for this one.
        if (messages[i].role == QLatin1String("user")) return false;
        if (isReply(messages[i])) return true;
    }
    return false;
}

FailedRetryPlan FailedMessages::retryPlan(const QList<ChatMessage> &messages, const QString &messageId)
{
    const qsizetype n = indexOfId(messages, messageId);
    if (n < 0 || messages[n].role != QLatin1String("user")) return FailedRetryPlan::none;
    // With u1 followed by only tool records or a temp_ row the plan is replayInPlace; with u1, u2
    // it is resendAtBottom, because the chat has already gone on below u1.
    for (qsizetype i = n + 1; i < messages.size(); ++i) {
        const ChatMessage &m = messages[i];
        // A "partial_" row here is what a crash left of this turn's reply: the
        // replay replaces it.
        if (isTempId(m.id) || m.id.startsWith(QLatin1String("partial_"))) continue;
        if (m.role == QLatin1String("user") || isReply(m)) return FailedRetryPlan::resendAtBottom;
    }
    return FailedRetryPlan::replayInPlace;
}
