#pragma once

#include "models/ChatMessage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class DatabaseService;

// A chat whose last turn has no reply (it never arrived, or the app ended
// while it was written and only the partial row of the periodic save is left)
// shows that turn as not delivered, with Retry. Run once at start-up, before
// any chat is read: it only adds the user message to the chat's failed set;
// nothing else of a stored chat is changed.
class InterruptedTurns
{
public:
    InterruptedTurns() = delete;

    // Marks the unanswered last turns; returns the ids of the user messages it
    // marked now. Group chats are left alone (their turns are answered by
    // participants on their own schedule).
    static QCoro::Task<QStringList> markAtStart(DatabaseService &database);

    // The user message of the last turn when no reply followed it: only tool
    // traces, or only a "partial_" row left behind. None when the chat ends
    // with a reply or holds no user message.
    static std::optional<QString> unansweredTurn(const QList<ChatMessage> &messages);
};
