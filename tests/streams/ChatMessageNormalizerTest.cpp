/*
 * Checks how a chat history is reshaped before it is sent, without a server or any shared state.
 * The first tests work on JSON messages: system messages are gathered into one at the front, and
 * memory text is added to it. The parameterized test works on plain turns, given as content and
 * then role, and compares the whole reordered list. Joined texts are separated by a blank line in
 * both parts.
 */
#include "utils/ChatMessageNormalizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using Turn = ChatMessageNormalizer::Turn;

TEST(ChatMessageNormalizer, CoalesceKeepsEmptyListAndOrder)
{
    EXPECT_EQ(ChatMessageNormalizer::coalesceSystemMessages(json::array()), json::array());
    // The "images" field checks that a message which needs no merging keeps fields other than role
    // and content.
    const json plain =
        json::parse(R"([{"role":"user","content":"a","images":["x"]},{"role":"assistant","content":"b"}])");
    EXPECT_EQ(ChatMessageNormalizer::coalesceSystemMessages(plain), plain);
}

TEST(ChatMessageNormalizer, CoalesceMergesSystemMessagesInFront)
{
    // Traced through: " A " is trimmed to "A", the blank message adds nothing, "B" stays, and the
    // number 42 is turned into text. The three remaining parts are joined and moved ahead of the
    // user's message.
    const json in = json::parse(R"([{"role":"system","content":" A "},{"role":"user","content":"u"},
        {"role":"system","content":"  "},{"role":"system","content":"B"},{"role":"system","content":42}])");
    const json expected = json::parse(R"([{"role":"system","content":"A\n\nB\n\n42"},{"role":"user","content":"u"}])");
    EXPECT_EQ(ChatMessageNormalizer::coalesceSystemMessages(in), expected);
}

TEST(ChatMessageNormalizer, InjectMemoryContext)
{
    const json withSystem = json::parse(R"([{"role":"user","content":"u"},{"role":"system","content":"S"}])");
    // Blank memory adds no text, but the system message is still moved to the front.
    EXPECT_EQ(ChatMessageNormalizer::injectMemoryContext(withSystem, QStringLiteral("  ")),
              json::parse(R"([{"role":"system","content":"S"},{"role":"user","content":"u"}])"));
    // Memory is trimmed and placed after the existing system text, so "S" and " M " give "S\n\nM".
    EXPECT_EQ(ChatMessageNormalizer::injectMemoryContext(withSystem, QStringLiteral(" M ")),
              json::parse(R"([{"role":"system","content":"S\n\nM"},{"role":"user","content":"u"}])"));
    const json noSystem = json::parse(R"([{"role":"user","content":"u"}])");
    EXPECT_EQ(ChatMessageNormalizer::injectMemoryContext(noSystem, QStringLiteral("M")),
              json::parse(R"([{"role":"system","content":"M"},{"role":"user","content":"u"}])"));
    // An empty history still receives the memory, so the result can be a list with no user
    // message.
    EXPECT_EQ(ChatMessageNormalizer::injectMemoryContext(json::array(), QStringLiteral("M")),
              json::parse(R"([{"role":"system","content":"M"}])"));
}

struct TurnCase {
    const char *name;
    QList<Turn> in;
    QList<Turn> out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TurnCase; otherwise a failure would print the raw bytes of the struct.
void PrintTo(const TurnCase &c, std::ostream *os)
{
    *os << c.name;
}

class StrictTurnOrder : public ::testing::TestWithParam<TurnCase>
{
};

TEST_P(StrictTurnOrder, Orders)
{
    EXPECT_EQ(ChatMessageNormalizer::strictTurnOrder(GetParam().in), GetParam().out);
}

// The cases fix these rules: a leading assistant turn gets a one-space user turn before it,
// neighbours of one role merge, and an empty user turn is dropped unless it is last, where it
// becomes one space. A tool turn joins the assistant before it, or counts as user when it comes
// first; "model" is read as "assistant". The names become part of the test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StrictTurnOrder,
                         ::testing::Values(TurnCase{"AssistantFirst",
                                                    {{"hi", "assistant"}, {"q", "user"}},
                                                    {{" ", "user"}, {"hi", "assistant"}, {"q", "user"}}},
                                           TurnCase{"MergeUsers", {{"a", "user"}, {"b", "user"}}, {{"a\n\nb", "user"}}},
                                           TurnCase{"EmptyLastUser",
                                                    {{"a", "user"}, {"b", "assistant"}, {"  ", "user"}},
                                                    {{"a", "user"}, {"b", "assistant"}, {" ", "user"}}},
                                           TurnCase{"EmptyUserDropped", {{"", "user"}, {"a", "user"}}, {{"a", "user"}}},
                                           TurnCase{"ToolJoinsAssistant",
                                                    {{"q", "user"}, {"a", "assistant"}, {"r", "tool"}},
                                                    {{"q", "user"}, {"a\n\nr", "assistant"}}},
                                           TurnCase{
                                               "ToolFirstIsUser", {{"r", "tool"}, {"q", "user"}}, {{"r\n\nq", "user"}}},
                                           TurnCase{"ModelAndSystem",
                                                    {{"S1", "system"}, {"q", "user"}, {"a", "model"}, {"S2", "system"}},
                                                    {{"S1\n\nS2", "system"}, {"q", "user"}, {"a", "assistant"}}}),
                         [](const auto &info) { return std::string(info.param.name); });
