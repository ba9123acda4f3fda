// LM Studio's stateful chat as the chat engine reads it: what an empty reply
// says with and without LM Studio's own tools, reasoning in two blocks, the
// expression reminder of a session that goes on, the answer taken from the
// end-of-chat output, and server JSON of unexpected types.
#include "ChatProviderFixture.h"
#include "models/ChatStreamChunk.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "services/logging/DebugLogBuffer.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/ExpressionTags.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

QByteArray statefulEventBytes(const Json &e)
{
    return "event: " + QByteArray::fromStdString(e.value("type", std::string("message"))) +
           "\ndata: " + QByteArray::fromStdString(e.dump()) + "\n\n";
}

FakeHttpServer::Response statefulEvents(const QList<Json> &events)
{
    QList<QByteArray> pieces;
    for (const Json &e : events)
        pieces.append(statefulEventBytes(e));
    return FakeHttpServer::Response::stream(pieces, 1, "text/event-stream");
}

class StatefulRouteEventsTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        ASSERT_TRUE(server.listen());
    }
    AppSettings lmStudio() { return routedTo(server.baseUrlString(), QStringLiteral("lmStudio"), std::nullopt); }
    // The chat's newest stored reply (none when nothing was stored).
    std::optional<ChatMessage> storedReply(const QString &id)
    {
        std::optional<ChatMessage> last;
        for (const ChatMessage &m : storedMessages(id))
            if (m.role == QLatin1String("assistant")) last = m;
        return last;
    }
    QList<Json> chatBodies() const
    {
        QList<Json> out;
        for (const FakeHttpServer::Request &r : chatRequests(server))
            if (r.path == QLatin1String("/api/v1/chat")) out.append(Json::parse(r.body.toStdString()));
        return out;
    }
    FakeHttpServer server;
};

} // namespace

// A reply that ends with no text says what ran out: LM Studio's tools are named
// only when it ran some.
TEST_F(StatefulRouteEventsTest, AnEmptyReplyNamesToolsOnlyWhenLmStudioRanSome)
{
    struct Case {
        const char *name;
        QList<Json> events;
        QString error;
    };
    const Json start{{"type", "chat.start"}};
    const Json end{{"type", "chat.end"}, {"response_id", "r1"}};
    const Json toolStart{{"type", "tool_call.start"}, {"tool", "search"}, {"provider_info", {{"type", "plugin"}}}};
    const Json toolDone{{"type", "tool_call.success"}, {"tool", "search"}, {"output", "5 °C"}};
    for (const Case &c : {
             Case{"no tools",
                  {start, end},
                  QStringLiteral("The model ran out of output tokens before writing a response. Try increasing max "
                                 "tokens in settings.")},
             Case{"an MCP tool ran",
                  {start, toolStart, toolDone, end},
                  QStringLiteral("MCP tools ran successfully but the model ran out of output tokens before writing a "
                                 "response. Try increasing max tokens in settings.")},
         }) {
        SCOPED_TRACE(c.name);
        server.route("POST", QStringLiteral("/api/v1/chat"), statefulEvents(c.events));
        const QString id = sendInNewChat(lmStudio(), QStringLiteral("Hello"));
        EXPECT_EQ(provider.error(), c.error);
        EXPECT_FALSE(storedReply(id));
        clockMs += 1000;
    }
}

// Reasoning before and after a tool call: both blocks are kept, and the
// thinking time runs from the first block's start to the last block's end.
TEST_F(StatefulRouteEventsTest, ASecondReasoningBlockKeepsTheFirst)
{
    qint64 tick = 0;
    provider.setClock([&tick] { return Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000 + 1000 * tick++); });
    QList<Json> events{{{"type", "chat.start"}},
                       {{"type", "reasoning.start"}},
                       {{"type", "reasoning.delta"}, {"content", "First I look it up."}},
                       {{"type", "reasoning.end"}},
                       {{"type", "tool_call.start"}, {"tool", "search"}}};
    // A long tool call between the blocks: each event is read at a later tick.
    for (int i = 0; i < 12; ++i)
        events.append(Json{{"type", "tool_call.arguments"}, {"tool", "search"}, {"arguments", {{"q", "oslo"}}}});
    events += QList<Json>{{{"type", "tool_call.success"}, {"tool", "search"}, {"output", "5 °C"}},
                          {{"type", "reasoning.start"}},
                          {{"type", "reasoning.delta"}, {"content", "Now I answer."}},
                          {{"type", "reasoning.end"}},
                          {{"type", "message.delta"}, {"content", "It is 5 °C."}},
                          {{"type", "chat.end"}, {"response_id", "r1"}}};
    server.route("POST", QStringLiteral("/api/v1/chat"), statefulEvents(events));
    AppSettings settings = lmStudio();
    settings.reasoning = QStringLiteral("on");
    const QString id = sendInNewChat(settings, QStringLiteral("Weather?"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    const std::optional<ChatMessage> reply = storedReply(id);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->content, QStringLiteral("<think>First I look it up.\n\nNow I answer.</think>\nIt is 5 °C."));
    // The time counts from the first block's start, across the tool call's
    // twelve ticks; the second block alone spans about one.
    const std::optional<qint64> thought = provider.openChat().thinkingDurationFor(reply->id);
    ASSERT_TRUE(thought);
    EXPECT_GE(*thought, 12000);
}

// A persona with expression sprites: the first turn carries the instruction in
// the system prompt, every later turn of the session the short reminder in its
// input (the server keeps the first turn's system prompt).
TEST_F(StatefulRouteEventsTest, ASessionThatGoesOnRemindsTheModelOfTheExpressionLabels)
{
    server.route("POST", QStringLiteral("/api/v1/chat"),
                 statefulEvents({{{"type", "chat.start"}},
                                 {{"type", "message.delta"}, {"content", "[EXPRESSION: joy] Hi!"}},
                                 {{"type", "chat.end"}, {"response_id", "resp-1"}}}));
    SystemPrompt persona;
    persona.id = QStringLiteral("mira");
    persona.name = QStringLiteral("Mira");
    persona.content = QStringLiteral("You are Mira.");
    persona.expressionSprites = ExpressionTags::SpriteMap{{QStringLiteral("joy"), QStringLiteral("/tmp/joy.png")},
                                                          {QStringLiteral("neutral"), QStringLiteral("/tmp/n.png")}};
    AppSettings settings = lmStudio();
    settings.savedSystemPrompts = QList<SystemPrompt>{persona};
    settings.selectedSystemPromptId = persona.id;

    const QString id = sendInNewChat(settings, QStringLiteral("Hello"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    TestUtil::await(provider.sendMessage(QStringLiteral("How are you?"), settings, nullptr, nullptr));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    const QList<Json> bodies = chatBodies();
    ASSERT_EQ(bodies.size(), 2);
    const std::string marker = "[EXPRESSION_INSTRUCTION]";
    EXPECT_NE(bodies[0].value("system_prompt", std::string()).find(marker), std::string::npos) << bodies[0].dump(2);
    EXPECT_EQ(bodies[0].at("input").get<std::string>().find(marker), std::string::npos);
    EXPECT_EQ(bodies[1].value("previous_response_id", std::string()), "resp-1");
    const std::string input = bodies[1].at("input").get<std::string>();
    EXPECT_EQ(input.rfind("How are you?", 0), 0u) << input;
    EXPECT_NE(input.find(marker + " Begin your reply with [EXPRESSION: joy|neutral|"), std::string::npos) << input;
    // The stored replies carry their label, not the tag.
    const QList<ChatMessage> rows = storedMessages(id);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3].content, QStringLiteral("Hi!"));
    EXPECT_EQ(rows[3].expression, QStringLiteral("joy"));
}

// The answer found only in the end-of-chat output: text under "content",
// "text", "delta" or "message", in nested lists and maps, once each; tool items
// and reasoning (unless shown) left out.
TEST(ChatEndOutput, TheAnswerIsTakenFromTheOutputItems)
{
    struct Case {
        const char *name;
        Json output;
        bool showReasoning;
        QString message;
        std::optional<QString> reasoning;
    };
    const Json twice = Json::array({{{"text", "Same"}}, {{"text", "Same"}}});
    const Json parts = Json::array({{{"parts", {"x", "y"}}}});
    const Json reasoningItem{{"type", "reasoning"}, {"content", "think"}};
    for (const Case &c : {
             Case{"plain message", Json::array({{{"type", "message"}, {"content", "Hello"}}}), false,
                  QStringLiteral("Hello"), std::nullopt},
             Case{"text fallbacks",
                  Json::array({{{"type", "message"}, {"text", "A"}},
                               {{"type", "output_text"}, {"delta", "B"}},
                               {{"message", "C"}}}),
                  false, QStringLiteral("A\n\nB\n\nC"), std::nullopt},
             Case{"nested, repeated once", Json::array({reasoningItem, {{"type", "message"}, {"content", twice}}}),
                  false, QStringLiteral("Same"), std::nullopt},
             Case{"reasoning shown", Json::array({reasoningItem, {{"type", "message"}, {"content", parts}}}), true,
                  QStringLiteral("x\n\ny"), QStringLiteral("think")},
             Case{"tool items left out",
                  Json::array({{{"type", "tool_call"}, {"content", "call"}},
                               {{"type", "function_call_output"}, {"content", "out"}},
                               {{"type", "ephemeral_mcp_result"}, {"content", "mcp"}},
                               {{"type", "message"}, {"content", "Answer"}}}),
                  false, QStringLiteral("Answer"), std::nullopt},
             Case{"types of another kind", Json::array({{{"type", 7}, {"content", "seven"}}, 5, "loose", nullptr}),
                  false, QStringLiteral("seven"), std::nullopt},
             Case{"not a list", Json{{"content", "x"}}, false, QString(), std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        const ReplyStreamHelpers::ChatEndText text = ReplyStreamHelpers::chatEndText(c.output, c.showReasoning);
        EXPECT_EQ(text.message, c.message);
        EXPECT_EQ(text.reasoning, c.reasoning);
    }
}

// Fields of an unexpected type in LM Studio's events are read as absent: the
// status lines fall back to their defaults and the turn goes on to its reply.
TEST_F(StatefulRouteEventsTest, EventFieldsOfAnotherTypeDoNotEndTheTurn)
{
    ReplySession reply(QStringLiteral("c1"), QStringLiteral("temp_1"));
    const Timestamp now = Timestamp::fromMillisecondsSinceEpoch(1);
    struct Case {
        Json values;
        QString status;
    };
    const Json mistypedLabel{{"type", "ephemeral_mcp"}, {"server_label", {1, 2}}};
    const Json mistypedPlugin{{"type", "plugin"}, {"plugin_id", 3}};
    const Json objectType{{"type", {{"a", 1}}}};
    for (const Case &c : {
             Case{{{"type", "tool_call.start"}, {"tool", "t"}, {"provider_info", {{"type", 5}}}},
                  QStringLiteral("🔧 Calling tool: t")},
             Case{{{"type", "tool_call.start"}, {"tool", "t"}, {"provider_info", mistypedLabel}},
                  QStringLiteral("🔧 MCP: t")},
             Case{{{"type", "tool_call.start"}, {"tool", 9}, {"provider_info", mistypedPlugin}},
                  QStringLiteral("🔌 Plugin: ")},
             Case{{{"type", "tool_call.start"}, {"tool", "t"}, {"provider_info", "plugin"}},
                  QStringLiteral("🔧 Calling tool: t")},
             Case{{{"type", "tool_call.failure"}, {"metadata", objectType}, {"reason", false}},
                  QStringLiteral("⚠️ Tool error: Unknown")},
             Case{{{"type", "tool_call.failure"}, {"metadata", {{"type", "invalid_name"}, {"tool_name", 4}}}},
                  QStringLiteral("⚠️ Tool not found: ")},
             Case{{{"type", "tool_call.failure"}, {"metadata", "invalid_name"}},
                  QStringLiteral("⚠️ Tool error: Unknown")},
             Case{{{"type", "tool_call.arguments"}, {"tool", 1}, {"arguments", {1}}}, QStringLiteral("🔧 Running ...")},
             Case{{{"type", "tool_call.success"}, {"tool", {{"n", 1}}}}, QStringLiteral("✓  completed")},
         }) {
        SCOPED_TRACE(c.values.dump());
        const QString type = QString::fromStdString(c.values.at("type").get<std::string>());
        EXPECT_TRUE(ReplyStreamHelpers::applyLmStudioEvent(reply, type, ChatStreamChunk(c.values), false, now));
        EXPECT_EQ(reply.status(), c.status);
    }

    // The same through a whole turn: the reply is stored.
    server.route("POST", QStringLiteral("/api/v1/chat"),
                 statefulEvents({{{"type", "chat.start"}, {"model_instance_id", 12}},
                                 {{"type", "tool_call.start"}, {"tool", "t"}, {"provider_info", {{"type", 5}}}},
                                 {{"type", "tool_call.failure"}, {"metadata", {{"type", {1}}}}},
                                 {{"type", "message.delta"}, {"content", "Still here."}},
                                 {{"type", "chat.end"}, {"response_id", 3}, {"output", {{{"type", 1}}}}}}));
    const QString id = sendInNewChat(lmStudio(), QStringLiteral("Hello"));
    EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
    const std::optional<ChatMessage> stored = storedReply(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content, QStringLiteral("Still here."));
}

// LM Studio's own search and page reading go to the search-result log, with
// the query or the address they ran for; other tools do not.
TEST_F(StatefulRouteEventsTest, LmStudiosSearchAndPageReadsAreLogged)
{
    DebugLogBuffer::instance().install();
    DebugLogBuffer::instance().clear();
    server.route("POST", QStringLiteral("/api/v1/chat"),
                 statefulEvents({{{"type", "chat.start"}},
                                 {{"type", "tool_call.success"},
                                  {"tool", "web_search"},
                                  {"arguments", {{"query", "weather in Oslo"}}},
                                  {"output", "1. Rain https://a.example\n2. Wind https://b.example"}},
                                 {{"type", "tool_call.success"},
                                  {"tool", "read_url"},
                                  {"arguments", {{"url", "https://a.example"}}},
                                  {"output", {{{"type", "text"}, {"text", "Rain all day."}}}}},
                                 {{"type", "tool_call.success"}, {"tool", "get_time"}, {"output", "12:00"}},
                                 {{"type", "message.delta"}, {"content", "Rain."}},
                                 {{"type", "chat.end"}, {"response_id", "r1"}}}));
    const QString id = sendInNewChat(lmStudio(), QStringLiteral("Weather?"));
    ASSERT_TRUE(storedReply(id));
    const QString log = DebugLogBuffer::instance().lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("🔍 Pro Search web_search: query=\"weather in Oslo\" results=2 chars=")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "🔍 Pro Search read_url: query=\"https://a.example\" results=1 chars=13 preview=\"Rain all day.\"")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Pro Search get_time")));
}
