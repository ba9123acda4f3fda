// Every back-end's reply chunks as the one event form a participant's turn reads.
#include "providers/chat/group/GroupEvent.h"
#include "models/ChatStreamChunk.h"

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;

namespace
{

// Hand-built JSON chunks go through two factories, fromStatefulChunk and fromOpenAiChunk, and come
// out as one GroupEvent form. A stateful chunk is recognised by its "type" string, an OpenAI-style
// chunk by which of its keys carry text or an error. Both factories return an optional, so a chunk
// with nothing to report gives an empty result instead of an event. The last test sets the error
// field directly, to check errorMessage() apart from the parsing.
TEST(GroupEvent, StatefulChunks)
{
    using T = GroupEvent::Type;
    auto start =
        GroupEvent::fromStatefulChunk(ChatStreamChunk(json{{"type", "chat.start"}, {"model_instance_id", "i1"}}));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->type, T::chatStart);
    EXPECT_EQ(start->modelInstanceId, QStringLiteral("i1"));

    auto load =
        GroupEvent::fromStatefulChunk(ChatStreamChunk(json{{"type", "model_load.progress"}, {"progress", 0.5}}));
    ASSERT_TRUE(load);
    EXPECT_EQ(load->progress, 0.5);
    // A progress of the wrong JSON type does not cost the event: it still arrives, with only its
    // progress left empty.
    auto badLoad =
        GroupEvent::fromStatefulChunk(ChatStreamChunk(json{{"type", "model_load.progress"}, {"progress", "half"}}));
    EXPECT_FALSE(badLoad->progress);

    // Of the four output entries, outputText() takes just the message with text, "Only here". The
    // reasoning entry is left out, and the null content and the bare string "junk" must be passed
    // over without failing the whole chunk.
    auto end = GroupEvent::fromStatefulChunk(ChatStreamChunk(
        json{{"type", "chat.end"},
             {"response_id", "resp-2"},
             {"stats", {{"tokens_per_second", 9}}},
             {"output", json::array({json{{"type", "reasoning"}, {"content", "hm"}},
                                     json{{"type", "message"}, {"content", "Only here"}},
                                     json{{"type", "message"}, {"content", nullptr}}, json("junk")})}}));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->type, T::chatEnd);
    EXPECT_EQ(end->responseId, QStringLiteral("resp-2"));
    EXPECT_EQ(end->stats, (json{{"tokens_per_second", 9}}));
    EXPECT_EQ(end->outputText(), QStringLiteral("Only here"));

    auto stale = GroupEvent::fromStatefulChunk(
        ChatStreamChunk(json{{"type", "error"},
                             {"error", {{"message", "gone"}, {"stale_previous_response_id", true}}},
                             {"error_type", "stale_previous_response_id"},
                             {"stale_previous_response_id", true}}));
    ASSERT_TRUE(stale);
    EXPECT_TRUE(stale->staleSession);
    EXPECT_EQ(stale->errorMessage(), QStringLiteral("gone"));

    // A chunk without a type gives no event at all, while a typed one such as "tool_call.start"
    // still gives an event, marked other.
    EXPECT_FALSE(GroupEvent::fromStatefulChunk(ChatStreamChunk(json{{"content", "no type"}})));
    EXPECT_EQ(GroupEvent::fromStatefulChunk(ChatStreamChunk(json{{"type", "tool_call.start"}}))->type, T::other);
}

TEST(GroupEvent, OpenAiChunks)
{
    using T = GroupEvent::Type;
    // One chunk gives one event, so when both texts are present the reasoning wins and "say" is
    // not in the event's content.
    auto both = GroupEvent::fromOpenAiChunk(ChatStreamChunk(json{{"reasoning", "think"}, {"content", "say"}}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->type, T::reasoningDelta);
    EXPECT_EQ(both->content, QStringLiteral("think"));
    EXPECT_EQ(GroupEvent::fromOpenAiChunk(ChatStreamChunk::content(QStringLiteral("hi")))->type, T::messageDelta);
    // An empty content string counts as no content, even beside a finish reason.
    EXPECT_FALSE(GroupEvent::fromOpenAiChunk(ChatStreamChunk(json{{"content", ""}, {"finish_reason", "stop"}})));

    // Each error shape must come down to readable text: a plain string as it stands, an object
    // through its message, the number 42 as "42", and an empty string as "Unknown".
    const struct {
        json error;
        QString message;
    } rows[] = {
        {json("boom"), "boom"},
        {json{{"message", "refused"}}, "refused"},
        {json(42), "42"},
        {json(""), "Unknown"},
    };
    for (const auto &row : rows) {
        auto e = GroupEvent::fromOpenAiChunk(ChatStreamChunk(json{{"error", row.error}}));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->type, T::error);
        EXPECT_EQ(e->errorMessage(), row.message) << row.error.dump();
    }
}

TEST(GroupEvent, ErrorMessageForms)
{
    // With no error value set, the text is "Unknown error", which differs from the "Unknown" that
    // an empty error string gives when parsed from a chunk.
    GroupEvent e = GroupEvent::make(GroupEvent::Type::error);
    EXPECT_EQ(e.errorMessage(), QStringLiteral("Unknown error"));
    e.error = json("plain");
    EXPECT_EQ(e.errorMessage(), QStringLiteral("plain"));
    e.error = json{{"message", "in map"}, {"code", 1}};
    EXPECT_EQ(e.errorMessage(), QStringLiteral("in map"));
}

} // namespace
