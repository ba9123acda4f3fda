/*
 * Builds conversations, folders, personas and memory entries for sync tests. Times are given as
 * small second counts on one fixed clock, so a test shows which edit is later simply by 200
 * against 300. The idsOf overloads reduce results to ids for comparison with a plain list, and the
 * scenario check at the end reads a textual dump of a store.
 */
#pragma once

// Small builders for home-sync tests.
#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "models/ChatTitle.h"
#include "models/SystemPrompt.h"
#include "services/homesync/HomeSyncSnapshot.h"
#include "utils/JsonObject.h"
#include "utils/Timestamp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace SyncTest
{

// Seconds after 2025-01-01 00:00:00 UTC.
inline Timestamp at(double seconds)
{
    // Works in whole microseconds: at(1.5) is 1735689601500000. Rounding rather than truncating
    // keeps a fraction that is inexact in binary from landing one microsecond low.
    return Timestamp::fromMicrosecondsSinceEpoch(1735689600000000LL + std::llround(seconds * 1000000), true);
}

// The role is fixed to user, and messages share the time at(0) unless one is given.
inline ChatMessage message(const QString &id, const QString &text, double time = 0)
{
    return ChatMessage{.id = id, .content = text, .role = QStringLiteral("user"), .timestamp = at(time)};
}

// An empty title falls back to the id. The message ids are derived from the messages, so the two
// agree. Passing a folder sets only the conversation's side of the link; the folder's own id list
// has to be given to folder().
inline HomeSyncConversation conversation(const QString &id, double updated, const QString &title = QString(),
                                         QList<ChatMessage> messages = {}, std::optional<QString> folder = {})
{
    ChatConversation c{.id = id, .title = title.isEmpty() ? id : title, .createdAt = at(0), .updatedAt = at(updated)};
    c.folderId = folder;
    for (const ChatMessage &m : messages)
        c.messageIds.append(m.id);
    return HomeSyncConversation{c, messages};
}

inline ChatFolder folder(const QString &id, const QString &name, double updated, QStringList ids = {},
                         int sortOrder = 0)
{
    return ChatFolder{.id = id,
                      .name = name,
                      .createdAt = at(0),
                      .updatedAt = at(updated),
                      .conversationIds = ids,
                      .sortOrder = sortOrder};
}

// The content is derived from the name, so two versions with different names differ in content
// too.
inline SystemPrompt persona(const QString &id, const QString &name, double updated)
{
    SystemPrompt p;
    p.id = id;
    p.name = name;
    p.content = QStringLiteral("You are ") + name;
    p.createdAt = at(0);
    p.updatedAt = at(updated);
    return p;
}

inline JsonObject memory(const QString &content, const QString &personaId, const QString &updatedAt,
                         const QString &scope = QStringLiteral("private"))
{
    nlohmann::ordered_json entry = {{"content", content.toStdString()},
                                    {"category", "general"},
                                    {"scope", scope.toStdString()},
                                    {"personaId", personaId.toStdString()}};
    // Without a time the key is left out altogether rather than stored empty, which gives a test
    // an entry that carries no time.
    if (!updatedAt.isEmpty()) entry["updatedAt"] = updatedAt.toStdString();
    return JsonObject(entry);
}

// Keeps list order and duplicates, as the other overloads do, so comparing the result also checks
// the order.
inline QStringList idsOf(const QList<HomeSyncConversation> &list)
{
    QStringList out;
    for (const HomeSyncConversation &entry : list)
        out.append(entry.conversation.id);
    return out;
}

inline QStringList idsOf(const QList<ChatConversation> &list)
{
    QStringList out;
    for (const ChatConversation &c : list)
        out.append(c.id);
    return out;
}

inline QStringList idsOf(const QList<ChatMessage> &list)
{
    QStringList out;
    for (const ChatMessage &m : list)
        out.append(m.id);
    return out;
}

inline QStringList idsOf(const QList<ChatFolder> &list)
{
    QStringList out;
    for (const ChatFolder &f : list)
        out.append(f.id);
    return out;
}

inline QStringList idsOf(const QList<HomeSyncTombstone> &list)
{
    QStringList out;
    for (const HomeSyncTombstone &t : list)
        out.append(t.id);
    return out;
}

// The store lines ("chat …", "folder …") the two sides' shared scenario leaves:
// every chat of it, the later edit whole under the title that ranks higher,
// and one folder for "Work" and "work ".
inline void expectScenarioStoreLines(const QString &joined)
{
    // The space after the id ends the match, so a longer id that merely starts with "both" cannot
    // stand in for it.
    for (const char *id : {"dev-only", "host-only", "both", "revived", "photos", "drawings"})
        EXPECT_TRUE(joined.contains(QStringLiteral("chat %1 ").arg(QLatin1String(id)))) << id;
    // The expected title comes from the title rule itself, given the two competing versions, so
    // this check follows that rule instead of fixing its outcome.
    const ChatConversation expected =
        ChatTitle::preferStableTitle(conversation("both", 200, "Budget review for March").conversation,
                                     conversation("both", 300, "New Chat").conversation);
    EXPECT_TRUE(joined.contains(QStringLiteral("\"%1\" in - [b1:one, b2:two, b3:3]").arg(expected.title)))
        << joined.toStdString();
    // Counts the word with its space anywhere in the dump, so a chat title containing "folder "
    // would add to the count.
    EXPECT_EQ(joined.count(QStringLiteral("folder ")), 1) << joined.toStdString();
}

} // namespace SyncTest
