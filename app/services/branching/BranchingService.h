#pragma once

#include "services/storage/DatabaseService.h"
#include "utils/Timestamp.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

struct ChatMessage;

// Copies a conversation up to one of its messages into a new conversation.
class BranchingService
{
public:
    static BranchingService &instance();

    // The new conversation's id, or none when the source has no stored
    // messages, the branch point is not stored, or storing failed (then
    // nothing of the branch is stored).
    QCoro::Task<std::optional<QString>> createBranch(QString branchPointMessageId, QString sourceConversationId,
                                                     nlohmann::ordered_json settings);
    // "Branch: " and the branch point's text on one line, cut to 30 characters, then "…".
    static QString branchTitle(const QString &branchPointContent);

private:
    BranchingService() = default;
    DatabaseService m_database;
};
