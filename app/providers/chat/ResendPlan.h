#pragma once

#include "models/ChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

// What a regeneration or an edit-with-resend changes in the chat, applied by
// the send only once it is known to go ahead (after the preflight and the
// readiness check), so a refused send leaves every message in place.
struct ResendPlan {
    // The user turn sent again; every message after it goes.
    QString turnId;
    // Prefix of an error text no classifier claimed.
    QString errorPrefix;
    // Regeneration: the earlier versions the new reply joins, and the reply
    // they came from, put back when no reply took them.
    std::optional<QList<ChatMessage>> alternatives;
    std::optional<ChatMessage> replaced;
    // Set by the send when it applied the plan.
    bool applied = false;
    std::optional<QString> previousResponseId;
};
