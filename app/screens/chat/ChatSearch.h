#pragma once

#include "models/ChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// Plain-text search over the open chat's messages, as the in-chat search shows it.
namespace ChatSearch
{

struct Hit {
    int index = 0; // position in the engine's open message list (oldest first)
    ChatMessage message{};
    QString snippet{};
};

// Case-insensitive; one hit per message at its first occurrence, with up to 50
// UTF-16 units of context on each side ("..." where the text was cut).
QList<Hit> search(const QList<ChatMessage> &messages, const QString &query);

// Start and length of every case-insensitive occurrence of query in text.
QList<QPair<int, int>> highlightRanges(const QString &text, const QString &query);

// "9:05 PM" today, the yesterday text, a weekday abbreviation within a week, else "3/7".
QString formatTime(const QDateTime &time, const QDateTime &now, const QString &yesterday);

} // namespace ChatSearch
