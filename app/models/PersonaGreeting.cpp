/*
 * Collects a persona's usable greetings and picks one of them repeatably from the conversation id.
 */
#include "models/PersonaGreeting.h"

#include "models/SystemPrompt.h"

#include <QStringList>

std::optional<QString> PersonaGreeting::greetingForConversation(const std::optional<SystemPrompt> &persona,
                                                                const QString &conversationId)
{
    if (!persona) return std::nullopt;
    QStringList candidates;
    if (persona->greeting && !persona->greeting->trimmed().isEmpty()) candidates.append(persona->greeting->trimmed());
    if (persona->alternateGreetings) {
        for (const QString &alternate : *persona->alternateGreetings) {
            if (!alternate.trimmed().isEmpty()) candidates.append(alternate.trimmed());
        }
    }
    if (candidates.isEmpty()) return std::nullopt;
    qint64 hash = 0;
    // The mask keeps the hash non-negative, so the remainder is a valid index. For "ab", 97 * 31 +
    // 98 = 3105, and with three candidates 3105 % 3 = 0 picks the first.
    for (const QChar unit : conversationId)
        hash = (hash * 31 + unit.unicode()) & 0x7FFFFFFF;
    return candidates.at(hash % candidates.size());
}
