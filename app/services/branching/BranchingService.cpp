/*
 * Branches a conversation by loading its messages, finding the branch point, and storing copies of
 * everything up to and including it under a new conversation. The settings come from the caller,
 * not from the source conversation. Failures come back as an empty optional rather than an
 * exception.
 */
#include "services/branching/BranchingService.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "utils/TextCut.h"
#include "utils/UniqueTimeId.h"

#include <QDebug>

#include <nlohmann/json.hpp>

BranchingService &BranchingService::instance()
{
    static BranchingService service;
    return service;
}

QString BranchingService::branchTitle(const QString &branchPointContent)
{
    // The limit counts UTF-16 units, since that is what size() measures. The ellipsis below is
    // added to short text too: "Hi\nthere" gives "Branch: Hi there…".
    QString text = branchPointContent.size() > 30 ? cutUtf16Safe(branchPointContent, 30) : branchPointContent;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("Branch: ") + text + QChar(0x2026);
}

QCoro::Task<std::optional<QString>> BranchingService::createBranch(QString branchPointMessageId,
                                                                   QString sourceConversationId,
                                                                   nlohmann::ordered_json settings)
{
    try {
        const QList<ChatMessage> messages = co_await m_database.getMessagesForConversation(sourceConversationId);
        if (messages.isEmpty()) co_return std::nullopt;
        qsizetype point = -1;
        // The position found here decides what is copied, so the branch depends on the order in
        // which the database returns the messages.
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (messages[i].id == branchPointMessageId) {
                point = i;
                break;
            }
        }
        if (point < 0) {
            qWarning().noquote() << QStringLiteral("⚠️ Branch point message not found");
            co_return std::nullopt;
        }
        const Timestamp now = Timestamp::now();
        ChatConversation branch;
        branch.id = uniqueTimeId();
        branch.title = branchTitle(messages[point].content);
        branch.createdAt = now;
        branch.updatedAt = now;
        branch.settings = JsonObject(settings);
        branch.parentConversationId = sourceConversationId;
        QList<ChatMessage> copies;
        // point is an index and the branch point itself is included: point 2 means three copies.
        copies.reserve(point + 1);
        for (qsizetype i = 0; i <= point; ++i) {
            ChatMessage copy = messages[i];
            // Prefixing with the branch id keeps copies distinct from their originals and from
            // copies in other branches: message "m7" in branch "b1" becomes "b1_m7", and branching
            // that again into "b2" gives "b2_b1_m7".
            copy.id = branch.id + QLatin1Char('_') + messages[i].id;
            copies.append(copy);
        }
        // One transaction: a failure part-way leaves no half branch behind.
        co_await m_database.insertConversationWithMessages(branch, copies);
        qInfo().noquote()
            << QStringLiteral("✅ Created branch \"%1\" with %2 messages").arg(branch.title).arg(copies.size());
        co_return branch.id;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Failed to create branch: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}
