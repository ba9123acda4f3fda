#include "providers/chat/InterruptedTurns.h"

#include "models/ChatConversation.h"
#include "providers/chat/FailedMessages.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"

#include <QDebug>
#include <QSet>
#include <nlohmann/json.hpp>

std::optional<QString> InterruptedTurns::unansweredTurn(const QList<ChatMessage> &messages)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage &m = messages[i];
        if (m.role == QLatin1String("user")) return m.id;
        // A partial row is what a save left of a reply that was cut off.
        if (FailedMessages::isReply(m) && !m.id.startsWith(QLatin1String("partial_"))) return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<QStringList> InterruptedTurns::markAtStart(DatabaseService &database)
{
    QStringList marked;
    // The chats whose newest message is no reply (a user message, a partial
    // row, a tool trace): one pass over the index reading only the start of
    // each last message, so a large history costs little at start-up. The
    // whole rule runs on the few chats found.
    QSet<QString> candidates;
    {
        SqliteDatabase &db = *co_await database.database();
        SqliteStatement &stmt = db.statement("SELECT conversation_id, id, role, substr(content, 1, 64), "
                                             "generated_image_paths, MAX(timestamp) FROM messages "
                                             "GROUP BY conversation_id");
        while (stmt.step()) {
            ChatMessage last{.id = stmt.text(1), .content = stmt.text(3), .role = stmt.text(2)};
            const bool hasImages = !stmt.text(4).isEmpty();
            if (last.role == QLatin1String("user") || last.id.startsWith(QLatin1String("partial_")) ||
                (!hasImages && !FailedMessages::isReply(last))) {
                candidates.insert(stmt.text(0));
            }
        }
        stmt.reset();
    }
    if (candidates.isEmpty()) co_return marked;
    for (ChatConversation conversation : co_await database.getAllConversations()) {
        if (!candidates.contains(conversation.id) || conversation.isGroupChat()) continue;
        const std::optional<QString> turn =
            unansweredTurn(co_await database.getMessagesForConversation(conversation.id));
        if (!turn) continue;
        const nlohmann::ordered_json &settings = conversation.settings.json();
        const nlohmann::ordered_json updated = FailedMessages::withAdded(settings, *turn);
        if (updated == settings) continue;
        conversation.settings = JsonObject(updated);
        co_await database.updateConversation(conversation);
        marked.append(*turn);
    }
    if (!marked.isEmpty()) {
        qInfo().noquote() << QStringLiteral("Marked %1 interrupted turn(s) as not delivered").arg(marked.size());
    }
    co_return marked;
}
