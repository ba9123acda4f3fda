#include "utils/ResponseParser.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

struct ParseCase {
    const char *name;
    QString input;
    QString answer;
    std::optional<QString> reasoning;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResponseParserParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ResponseParserParse, SplitsAnswerAndReasoning)
{
    const auto &c = GetParam();
    const auto parsed = ResponseParser::parse(c.input);
    EXPECT_EQ(parsed.answer, c.answer);
    EXPECT_EQ(parsed.reasoning, c.reasoning);
}

const std::optional<QString> none;

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseParserParse,
    ::testing::Values(ParseCase{"ThinkBlock", "<think>plan</think>Hello", "Hello", "plan"},
                      ParseCase{"TextAroundBlock", "Intro <think>plan</think> Hello", "Intro\nHello", "plan"},
                      ParseCase{"Unterminated", "<think>still going", "", "still going"},
                      ParseCase{"UnterminatedAfterIntro", "Intro <think>x", "Intro", "x"},
                      ParseCase{"LoneOpen", "<think>", "", none},
                      ParseCase{"BareClose", "plan</think>Hello", "Hello", "plan"},
                      ParseCase{"BareCloseNothingBefore", "</think>Hello", "Hello", none},
                      ParseCase{"ChannelThought", "<|channel>thought plan<channel|>Hello", "Hello", "plan"},
                      ParseCase{"EmptyChannelThought", "<|channel>thought <channel|>Hello", "Hello", none},
                      ParseCase{"ChannelAnalysis", "<|channel|>analysis plan<|channel|>final Hello", "Hello", "plan"},
                      ParseCase{"Triangle", "◁think▷plan◁/think▷Hello", "Hello", "plan"},
                      ParseCase{"CapitalTagsStayWhole", "<THINK>x</THINK>y", "<THINK>x</THINK>y", none},
                      ParseCase{"BlankBlockNotTaken", "<think>  </think>Hi", "<think>  </think>Hi", none},
                      ParseCase{"OnlyFirstBlock", "<think>a</think>X<think>b</think>Y", "X<think>b</think>Y", "a"},
                      ParseCase{"ThinkingTag", "<thinking>p</thinking>A", "A", "p"},
                      ParseCase{"BracketTag", "[think]p[/think]A", "A", "p"},
                      ParseCase{"RedactedThinking", "<|redacted_thinking|>p<|/redacted_thinking|>A", "A", "p"},
                      ParseCase{"FencedThinking", "```thinking\nplan\n```\nHello", "Hello", "plan"},
                      ParseCase{"LabelWithAnswer", "Reasoning: because\nAnswer: 42", "42", "because"},
                      ParseCase{"LabelAlone", "Thinking: only this", "Thinking: only this", "only this"},
                      ParseCase{"LabelAtLineStartWithAnswer", "Intro\nThoughts: x\nAnswer: Y", "Y", "x"},
                      // An ordinary sentence inside an answer is not a reasoning header.
                      ParseCase{"LabelMidSentence", "Note. Thinking: x\nY", "Note. Thinking: x\nY", none},
                      ParseCase{"LabelOnLaterLine", "Here is the plan.\nReasoning: it is cheap.\nDone.",
                                "Here is the plan.\nReasoning: it is cheap.\nDone.", none},
                      ParseCase{"AnswerTag", "<answer>42</answer>", "42", none},
                      ParseCase{"UnclosedAnswerTag", "<answer>42", "42", none},
                      ParseCase{"EmptyAnswerAfterPreamble", "Preamble <answer>", "", none},
                      ParseCase{"FinalTagInsideThinkReply", "<think>p</think><final>ok</final>", "ok", "p"},
                      ParseCase{"MarkdownFence", "```markdown\nHello\n```", "Hello", none},
                      ParseCase{"OtherLanguageFence", "```python\nprint(1)\n```", "```python\nprint(1)\n```", none},
                      ParseCase{"LeftoverChannelTokens", "Hi<|channel|>final there", "Hi there", none},
                      ParseCase{"Empty", "", "", none}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ResponseParser, AnswerOnlyTrims)
{
    EXPECT_EQ(ResponseParser::answerOnly("<think>x</think>\n  Hi  "), "Hi");
}

struct ImageCase {
    const char *name;
    QString input;
    QString cleaned;
    std::optional<QString> prompt;
};

void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImagePrompt : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P(ImagePrompt, Extracts)
{
    const auto &c = GetParam();
    const auto r = extractImagePrompt(c.input);
    EXPECT_EQ(r.cleanedText, c.cleaned);
    EXPECT_EQ(r.imagePrompt, c.prompt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImagePrompt,
    ::testing::Values(ImageCase{"Leading", "[IMG_PROMPT: red fox, snow]\nHere it is.", "Here it is.", "red fox, snow"},
                      ImageCase{"TwoTags", "[IMG_PROMPT: a] x [IMG_PROMPT: b] y", "x  y", "a"},
                      // A reply cut off inside the tag: the tag goes, what it held is the prompt.
                      ImageCase{"Unterminated", "Here [IMG_PROMPT: cat on a", "Here", "cat on a"},
                      ImageCase{"UnterminatedEmpty", "Done [IMG_PROMPT: ", "Done", none},
                      ImageCase{"CompleteThenUnterminated", "[IMG_PROMPT: a] x [IMG_PROMPT: b", "x", "a"},
                      ImageCase{"EmptyPrompt", "[IMG_PROMPT: ]", "", ""},
                      ImageCase{"MultiLinePrompt", "[IMG_PROMPT: a\nb] c", "c", "a\nb"},
                      ImageCase{"NoTag", "  plain  ", "  plain  ", none}),
    [](const auto &info) { return std::string(info.param.name); });

// What a streaming reply shows at each point of its stream: no tag, no part of
// a tag, whatever the piece boundaries.
TEST(ResponseParser, HiddenTagsNeverShowWhileAReplyStreams)
{
    struct Case {
        const char *name;
        QString text;
        QString shown;
    };
    for (const Case &c : {
             Case{"no tag", QStringLiteral("  plain [link] text "), QStringLiteral("plain [link] text")},
             Case{"opening bracket", QStringLiteral("["), QString()},
             Case{"image tag name arriving", QStringLiteral("[IMG_PRO"), QString()},
             Case{"image tag open", QStringLiteral("[IMG_PROMPT: red fox, sn"), QString()},
             Case{"image tag closed", QStringLiteral("[IMG_PROMPT: red fox, snow]\nHere"), QStringLiteral("Here")},
             Case{"expression arriving", QStringLiteral("[EXPRES"), QString()},
             Case{"expression open", QStringLiteral("[EXPRESSION: jo"), QString()},
             Case{"both tags", QStringLiteral("[EXPRESSION: joy] [IMG_PROMPT: cat] Hi"), QStringLiteral("Hi")},
             Case{"tag after text", QStringLiteral("Look: [IMG_PROMPT: a c"), QStringLiteral("Look:")},
             Case{"a plain bracket later", QStringLiteral("Hi [1]"), QStringLiteral("Hi [1]")},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResponseParser::withoutHiddenTagsForDisplay(c.text), c.shown);
    }
    // Every prefix of a tagged reply, as a stream hands it over piece by piece.
    const QString reply = QStringLiteral("[EXPRESSION: joy]\n[IMG_PROMPT: red fox, snow]\nA fox in the snow.");
    for (qsizetype n = 0; n <= reply.size(); ++n) {
        const QString shown = ResponseParser::withoutHiddenTagsForDisplay(reply.left(n));
        EXPECT_FALSE(shown.contains(QLatin1Char('['))) << shown.toStdString();
        EXPECT_TRUE(QStringLiteral("A fox in the snow.").startsWith(shown)) << shown.toStdString();
    }
}

TEST(ResponseParser, StripHiddenModelTags)
{
    EXPECT_EQ(ResponseParser::stripHiddenModelTags("[MEMORY_SAVE: likes tea] Hi"), "Hi");
    EXPECT_EQ(ResponseParser::stripHiddenModelTags("[IMAGE_GEN_INSTRUCTION] Hi"), "Hi");
    EXPECT_EQ(ResponseParser::stripHiddenModelTags("[IMG_PROMPT: fox] Hi [TOOL: x] there"), "Hi  there");
    EXPECT_EQ(ResponseParser::stripHiddenModelTags("[link] stays"), "[link] stays");
}

struct TtsCase {
    const char *name;
    QString input;
    QString spoken;
};

void PrintTo(const TtsCase &c, std::ostream *os)
{
    *os << c.name;
}

class CleanForTts : public ::testing::TestWithParam<TtsCase>
{
};

TEST_P(CleanForTts, Cleans)
{
    EXPECT_EQ(ResponseParser::cleanForTts(GetParam().input), GetParam().spoken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanForTts,
    ::testing::Values(TtsCase{"Markdown", "## Title\n**Bold** and *it*", "Title Bold and it"},
                      TtsCase{"InlineCode", "Run `rm -rf` now", "Run now"},
                      TtsCase{"FencedBlock", "First.\n```\ncode\n```\nSecond.", "First. Second."},
                      TtsCase{"Link", "See [the docs](docs.md) ok", "See the docs ok"},
                      TtsCase{"Image", "A ![chart](c.png) B", "A B"}, TtsCase{"ImageNoAlt", "A ![](c.png) B", "A B"},
                      TtsCase{"Rules", "a\n---\nb\n___\nc\n***\nd", "a b c d"},
                      TtsCase{"ImagePrompt", "[IMG_PROMPT: cat, sofa] Here you go", "Here you go"},
                      TtsCase{"OpenImagePrompt", "Done [IMG_PROMPT: cat", "Done"},
                      TtsCase{"MemoryTag", "[MEMORY: likes tea] Sure", "Sure"},
                      TtsCase{"TagWithoutColonStays", "[MEMORY] Sure", "[MEMORY] Sure"},
                      TtsCase{"EmojiRun", QString::fromUtf8("Great job 👍🏽🎉!"), "Great job !"},
                      TtsCase{"Flags", QString::fromUtf8("Go 🇫🇷 team ❤️"), "Go team"},
                      TtsCase{"OnlyDecoration", QString::fromUtf8("**🎉**\n## ---"), ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
