/*
 * Runs the home list's free functions over hand-built conversations, without a window, a store or
 * an event loop. One helper builds a row from just the fields the rules look at, the other reduces
 * a result to its ids, so one comparison covers both membership and order. The tests share no
 * state: they cover the choice by tab, folder and query, the placing of branches, and the time
 * text, for which the present moment is passed in.
 */
#include "models/ChatConversation.h"
#include "models/HomeConversationFilter.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace
{

// A group chat is marked by a key in its settings, not by a field of its own. The key is left out
// for other chats, so the filter also meets rows without it.
ChatConversation filterRow(const QString &id, const QString &title, std::optional<QString> folder = std::nullopt,
                           bool group = false, std::optional<QString> parent = std::nullopt)
{
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    if (group) settings["isGroupChat"] = true;
    return ChatConversation{.id = id,
                            .title = title,
                            .settings = JsonObject(settings),
                            .folderId = std::move(folder),
                            .parentConversationId = std::move(parent)};
}

QStringList filterIds(const QList<ChatConversation> &list)
{
    QStringList ids;
    for (const ChatConversation &c : list)
        ids.append(c.id);
    return ids;
}

} // namespace

TEST(HomeConversationFilter, FolderTabAndQueryRules)
{
    const QList<ChatConversation> all = {
        filterRow("a", "Trip to Rome"),
        filterRow("b", "Budget", QStringLiteral("f1")),
        filterRow("g", "Team rome", QStringLiteral("f1"), true),
        filterRow("h", "Party", std::nullopt, true),
        filterRow("x", "Lost folder", QStringLiteral("gone")),
    };
    struct Case {
        std::optional<QString> folder;
        bool groups;
        QString query;
        QStringList expected;
    };
    // For folder f1 with "rome", the folder leaves b and g and the query then leaves g; a matches
    // the text too but is in no folder.
    const QList<Case> cases = {
        // Without a folder the tab decides; chats in folders (even missing ones) stay listed.
        {std::nullopt, false, "", {"a", "b", "x"}},
        {std::nullopt, true, "", {"g", "h"}},
        // An open folder lists group chats too, whatever the tab.
        {QStringLiteral("f1"), false, "", {"b", "g"}},
        {QStringLiteral("f1"), false, "rome", {"g"}},
        // The query is compared lower-cased against the title only.
        {std::nullopt, false, "ROME", {"a"}},
        {std::nullopt, false, "nothing", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filterIds(filterHomeConversations(all, c.folder, c.groups, c.query)), c.expected)
            << c.query.toStdString();

    // Counting ignores the tab: f1 holds the chat b and the group chat g. Without a folder there
    // are a and h.
    EXPECT_EQ(folderConversationCount(all, QStringLiteral("f1")), 2);
    // "No folder" counts only rows without a folder id, not those of a deleted folder.
    EXPECT_EQ(folderConversationCount(all, std::nullopt), 2);
    EXPECT_EQ(folderConversationCount(all, QStringLiteral("none")), 0);
}

TEST(HomeConversationFilter, BranchesFollowTheirRootAndOrphansComeLast)
{
    const QList<ChatConversation> visible = {
        filterRow("b1", "branch 1", std::nullopt, false, QStringLiteral("r1")),
        filterRow("r1", "root 1"),
        filterRow("bb", "branch of branch", std::nullopt, false, QStringLiteral("b1")),
        filterRow("r2", "root 2"),
        filterRow("b2", "branch 2", std::nullopt, false, QStringLiteral("r1")),
        filterRow("o", "parent filtered out", std::nullopt, false, QStringLiteral("hidden")),
    };
    QStringList order;
    QList<bool> branch;
    for (const HomeDisplayItem &item : buildHomeDisplayItems(visible)) {
        order.append(item.conversation.id);
        branch.append(item.isBranch);
    }
    // b1 and b2 move under r1 in their input order, although b1 came before its root. bb has a
    // visible parent, but that parent is itself a branch, so bb goes to the end with o and is
    // still flagged as a branch.
    EXPECT_EQ(order, QStringList({"r1", "b1", "b2", "r2", "bb", "o"}));
    EXPECT_EQ(branch, QList<bool>({false, true, true, false, true, true}));
}

TEST(HomeConversationFilter, RowTimeTexts)
{
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 0)); // a Wednesday
    struct Case {
        QDateTime time;
        QString expected;
    };
    // Counted from Wednesday 11 March, 10:00: 25 hours back is 09:00 on the 10th, six days back is
    // Thursday the 5th, and seven days back gives the date, day before month and without leading
    // zeros.
    const QList<Case> cases = {
        {now.addSecs(-23 * 3600), "11:00"}, // the previous calendar day, but under 24 hours
        {now.addSecs(-25 * 3600), "Yesterday"},
        {now.addDays(-6), "Thu"},
        {now.addDays(-7), "4/3/2026"},
        {now.addDays(3), "Sat"}, // in the future: a weekday
        {QDateTime(QDate(2026, 3, 11), QTime(9, 5)), "09:05"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatHomeRowTime(c.time, now), c.expected) << c.time.toString().toStdString();
}
