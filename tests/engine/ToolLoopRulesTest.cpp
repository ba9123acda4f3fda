// The pure rules of the tool loop: its cap, result judgement and rewrites.
#include "providers/chat/ToolLoopRules.h"
#include "models/AppSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Follows one settings object through three states. Unlimited calls with the hosted search on give
// 10; preferring SearXNG and giving its address raises the cap to 1000; turning unlimited calls
// off brings it back to 10. Even unlimited therefore has an end, which stops a model that keeps
// calling tools.
TEST(ToolLoopRulesTest, UnlimitedCallsDoNotLiftTheCapWhileTheHostedSearchIsActive)
{
    AppSettings s;
    s.unlimitedToolCalls = true;
    s.enableWebSearch = true;
    EXPECT_EQ(ToolLoopRules::maxIterations(s), 10);
    s.preferSearxng = true;
    s.searxngUrl = QStringLiteral("http://127.0.0.1:8888");
    EXPECT_EQ(ToolLoopRules::maxIterations(s), 1000);
    s.unlimitedToolCalls = false;
    EXPECT_EQ(ToolLoopRules::maxIterations(s), 10);
}

// Each case states both verdicts, since a result can be a hard failure, a soft one or neither.
TEST(ToolLoopRulesTest, ToolResultsAreJudgedByTheirOpeningWords)
{
    struct Case {
        const char *tool;
        const char *result;
        bool hard;
        bool soft;
    };
    // The tool's name matters: an opening "error:" is hard for web_search but soft for read_url.
    // Leading spaces and letter case are ignored, as "  error: boom" shows. A search that found
    // nothing did run, so it is no failure, while a fetched page that only says it was blocked
    // counts as a soft one.
    const std::vector<Case> cases = {
        {"web_search", "Search temporarily unavailable for \"x\".", true, false},
        {"web_search", "  error: boom", true, false},
        {"web_search", "No results found for \"x\" via SearXNG.", false, false},
        {"read_url", "Error: Could not fetch URL (HTTP 404).", false, true},
        {"read_url", "Content from u:\n\nblocked by robots", false, true},
        {"read_url", "Content from u:\n\nfine", false, false},
        {"get_current_time", "Could not complete get_current_time: x", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(ToolLoopRules::isHardToolFailure(QString::fromUtf8(c.tool), QString::fromUtf8(c.result)), c.hard);
        EXPECT_EQ(ToolLoopRules::isSoftToolFailure(QString::fromUtf8(c.tool), QString::fromUtf8(c.result)), c.soft);
    }
    // Only the first line is used, and 200 letters are cut to 157 plus the ellipsis, 158
    // characters in all.
    EXPECT_EQ(ToolLoopRules::summarizeToolFailure(QStringLiteral("x"), QString(200, QLatin1Char('a')) + "\nmore"),
              QString(157, QLatin1Char('a')) + QStringLiteral("…"));
    // A search service failure points at the service; the model's bad arguments do not.
    EXPECT_TRUE(ToolLoopRules::summarizeToolFailure(
                    QStringLiteral("web_search"), QStringLiteral("SearXNG search failed for \"x\": Connection refused"))
                    .contains(QStringLiteral("SearXNG")));
    EXPECT_FALSE(ToolLoopRules::summarizeToolFailure(QStringLiteral("web_search"),
                                                     QStringLiteral("Error: Empty query for web_search"))
                     .contains(QStringLiteral("SearXNG")));
}

TEST(ToolLoopRulesTest, ArgumentsAndTextCallsAreReadStrictly)
{
    // Blank arguments become an empty object, so a tool that takes none can be called without any.
    EXPECT_EQ(ToolLoopRules::parseToolArguments(QStringLiteral("  ")).objectText, QStringLiteral("{}"));
    EXPECT_FALSE(ToolLoopRules::parseToolArguments(QStringLiteral("{}")).error);
    // Valid JSON is not enough: an array is refused like the truncated object below, because
    // arguments must be an object.
    EXPECT_TRUE(ToolLoopRules::parseToolArguments(QStringLiteral("[1]")).error);
    EXPECT_TRUE(ToolLoopRules::parseToolArguments(QStringLiteral("{\"a\":")).error);
    // The name is what stands before the parenthesis, and the arguments are the text inside it,
    // unchanged. Without parentheses no call is read.
    const auto call = ToolLoopRules::parseTextToolCall(QStringLiteral("Tool call: read_url({\"url\":\"http://a\"})"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, QStringLiteral("read_url"));
    EXPECT_EQ(call->arguments, QStringLiteral("{\"url\":\"http://a\"}"));
    EXPECT_FALSE(ToolLoopRules::parseTextToolCall(QStringLiteral("Tool call: read_url")));
    // The space between the two tokens goes too, so a reply made only of tokens counts as empty.
    EXPECT_EQ(ToolLoopRules::stripSpecialTokens(QStringLiteral("<|im_end|> <|eot_id|>")), QString());
}

// Five messages become four: the system and user messages keep their places, and the assistant's
// call with its two tool results gives way to two user messages.
TEST(ToolLoopRulesTest, ToolExchangesAreRewrittenAsTwoUserMessages)
{
    const json messages = json::array({
        json{{"role", "system"}, {"content", "sys"}},
        json{{"role", "user"}, {"content", "Weather?"}},
        json{{"role", "assistant"}, {"tool_calls", json::array()}},
        json{{"role", "tool"}, {"content", "5 °C"}},
        json{{"role", "tool"}, {"content", ""}},
    });
    const json out = ToolLoopRules::plainContextRewrite(messages);
    ASSERT_EQ(out.size(), 4u);
    // The empty second tool result adds nothing, not even a separator, after the first one.
    EXPECT_EQ(out[2]["content"], "Here are the web search results:\n\n5 °C");
    // The user's question is repeated at the end, so it follows the results it should be answered
    // from.
    EXPECT_EQ(out[3]["content"], "Based on the search results above, please answer my question: Weather?");
}

} // namespace
