/*
 * Tests the bookkeeping for user messages that failed to send: which retry fits, how the failed
 * ids are kept in the chat's settings map, and which earlier messages a later success also
 * settles. The functions work on the lists and maps passed to them, so no provider or database is
 * involved.
 */
#include "providers/chat/FailedMessages.h"
#include "models/ChatMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

ChatMessage msg(const char *id, const char *role, const char *content = "text")
{
    ChatMessage m;
    m.id = QString::fromUtf8(id);
    m.role = QString::fromUtf8(role);
    m.content = QString::fromUtf8(content);
    return m;
}

// A message list, the id to retry and the plan expected for it.
struct PlanCase {
    const char *name;
    QList<ChatMessage> messages;
    const char *id;
    FailedRetryPlan plan;
};

// A retry stays in place as long as nothing real follows the message. Tool records, blank replies
// and temporary messages do not count; a later user message or a reply with text moves it to the
// bottom.
TEST(FailedMessages, RetryPlans)
{
    const std::vector<PlanCase> cases = {
        {"last user message", {msg("u1", "user")}, "u1", FailedRetryPlan::replayInPlace},
        {"only a tool record after",
         {msg("u1", "user"), msg("t", "assistant", "Tool call: x")},
         "u1",
         FailedRetryPlan::replayInPlace},
        {"only an empty reply after",
         {msg("u1", "user"), msg("a", "assistant", "  ")},
         "u1",
         FailedRetryPlan::replayInPlace},
        {"temporary reply after", {msg("u1", "user"), msg("temp_1", "user")}, "u1", FailedRetryPlan::replayInPlace},
        {"later user message", {msg("u1", "user"), msg("u2", "user")}, "u1", FailedRetryPlan::resendAtBottom},
        {"later real reply", {msg("u1", "user"), msg("a", "assistant", "ok")}, "u1", FailedRetryPlan::resendAtBottom},
        {"not a user message", {msg("a", "assistant")}, "a", FailedRetryPlan::none},
        {"unknown id", {msg("u1", "user")}, "zz", FailedRetryPlan::none},
    };
    for (const PlanCase &c : cases) {
        EXPECT_EQ(FailedMessages::retryPlan(c.messages, QString::fromUtf8(c.id)), c.plan) << c.name;
    }
}

TEST(FailedMessages, ReadAddRemove)
{
    const json map = json::parse(R"({"failedMessageIds": ["a", "", 3, "b", "a"], "model": "m"})");
    // Reading skips the empty id, the number and the repeated "a".
    EXPECT_EQ(FailedMessages::read(map), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(FailedMessages::read(json::parse(R"({"failedMessageIds": "a"})")).isEmpty());

    // Adding a known id returns the map untouched, odd entries included. Only a real addition
    // writes the cleaned list back, as the next check shows.
    EXPECT_EQ(FailedMessages::withAdded(map, QStringLiteral("a")), map); // unchanged
    const json added = FailedMessages::withAdded(map, QStringLiteral("c"));
    EXPECT_EQ(added["failedMessageIds"], json({"a", "b", "c"}));
    EXPECT_EQ(added["model"], "m");

    EXPECT_EQ(FailedMessages::withRemoved(map, {QStringLiteral("x")}), map);
    const json none =
        FailedMessages::withRemoved(added, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Removing the last id removes the key too, so no empty list stays behind.
    EXPECT_FALSE(none.contains("failedMessageIds"));
}

TEST(FailedMessages, UndeliveredAndReplies)
{
    // A reply without text that still counts, because it carries an image.
    ChatMessage imageOnly = msg("img", "assistant", "");
    imageOnly.generatedImagePaths = QStringList{QStringLiteral("/x.png")};
    const QList<ChatMessage> messages = {msg("u0", "user"), msg("a0", "assistant", "reply"),
                                         msg("u1", "user"), msg("t", "assistant", "🔧 MCP call: fs"),
                                         msg("u2", "user"), msg("u3", "user"),
                                         imageOnly};
    // The walk goes backwards, nearest first, past the tool record and stops at the real reply a0.
    // So u0 is not among the results.
    EXPECT_EQ(FailedMessages::undeliveredBefore(messages, QStringLiteral("u3")),
              (QStringList{QStringLiteral("u2"), QStringLiteral("u1")}));
    EXPECT_TRUE(FailedMessages::undeliveredBefore(messages, QStringLiteral("u0")).isEmpty());
    EXPECT_TRUE(FailedMessages::hasReplyAfter(messages, QStringLiteral("u3")));
    // The search ends at the next user message: after u1 comes only a tool record before u2, and
    // the later image reply does not count for it.
    EXPECT_FALSE(FailedMessages::hasReplyAfter(messages, QStringLiteral("u1")));
    // u0 is left out although it is listed as failed, since a0 already answered it.
    EXPECT_EQ(
        FailedMessages::deliveredWith(messages, {QStringLiteral("u1"), QStringLiteral("u0")}, QStringLiteral("u3")),
        (QStringList{QStringLiteral("u3"), QStringLiteral("u1")}));
}

} // namespace
