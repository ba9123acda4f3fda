#include "models/ChatStreamChunk.h"
#include "services/openai/ChatCompletionsStreamDecoder.h"
#include "utils/StreamLineSplitter.h"
#include "utils/ToolCallAccumulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

TEST(StreamLineSplitter, SplitsAcrossReadsAndKeepsTheUnterminatedLastLine)
{
    StreamLineSplitter s;
    EXPECT_EQ(s.feed("data: a\nda"), QStringList{"data: a"});
    EXPECT_EQ(s.feed("ta: b\n\ndata: c"), (QStringList{"data: b", ""}));
    EXPECT_EQ(s.finish(), QStringLiteral("data: c"));
    EXPECT_EQ(s.finish(), std::nullopt);
}

TEST(StreamLineSplitter, DecodesCharactersSplitBetweenReads)
{
    const QByteArray bytes = QStringLiteral("é🎉\n").toUtf8();
    StreamLineSplitter s;
    QStringList lines;
    for (char c : bytes) {
        lines += s.feed(QByteArray(1, c));
    }
    EXPECT_EQ(lines, QStringList{QStringLiteral("é🎉")});
    EXPECT_FALSE(s.hasDecodeError());
}

TEST(StreamLineSplitter, ReportsMalformedUtf8)
{
    StreamLineSplitter s;
    s.feed(QByteArray("ok \xff\xfe\n"));
    EXPECT_TRUE(s.hasDecodeError());
    // The lines before a malformed one stand, also from the same read; nothing
    // after it comes out.
    StreamLineSplitter oneRead;
    EXPECT_EQ(oneRead.feed(QByteArray("ok\nbad \xff\nnever\n")), QStringList{QStringLiteral("ok")});
    EXPECT_TRUE(oneRead.hasDecodeError());
    EXPECT_EQ(oneRead.feed(QByteArray("later\n")), QStringList{});
    EXPECT_EQ(oneRead.finish(), std::nullopt);
    StreamLineSplitter truncated;
    truncated.feed(QByteArray("x\xe2\x82"));
    truncated.finish();
    EXPECT_TRUE(truncated.hasDecodeError());
}

TEST(StreamLineSplitter, BlankTailIsNotALine)
{
    StreamLineSplitter s;
    s.feed("data: a\n  ");
    EXPECT_EQ(s.finish(), std::nullopt);
}

TEST(StreamLineSplitter, ALineOverTheCapEndsTheSplitting)
{
    struct Case {
        const char *name;
        QList<QByteArray> reads;
        QStringList lines; // everything the reads gave
        bool tooLong;
        std::optional<QString> tail;
    };
    const Case cases[] = {
        {"a line at the cap", {"12345678\n"}, {"12345678"}, false, std::nullopt},
        {"a line at the cap over two reads", {"1234", "5678\r\nab"}, {"12345678"}, false, QStringLiteral("ab")},
        {"an unterminated tail at the cap", {"a\n12345678"}, {"a"}, false, QStringLiteral("12345678")},
        {"one byte over, ended in the same read", {"a\n123456789\nb\n"}, {"a"}, true, std::nullopt},
        {"one byte over, still open", {"a\n1234", "56789"}, {"a"}, true, std::nullopt},
        {"one byte over, across reads, then more", {"a\n12345", "6789", "\nb\n", "c\n"}, {"a"}, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamLineSplitter s(8);
        QStringList lines;
        for (const QByteArray &read : c.reads)
            lines += s.feed(read);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(s.lineTooLong(), c.tooLong);
        EXPECT_EQ(s.finish(), c.tail);
        // Nothing of the long line is held.
        EXPECT_LE(s.leftoverSize(), 8);
    }
}

TEST(ToolCallAccumulator, JoinsFragmentsByIndexInFirstAppearanceOrder)
{
    ToolCallAccumulator acc;
    acc.add(json::parse(R"([{"index":1,"id":"b","function":{"name":"second","arguments":"{\"x\""}}])"));
    acc.add(json::parse(R"([{"index":0,"id":"a","type":"function","function":{"name":"first"}}])"));
    acc.add(json::parse(R"([{"index":1,"function":{"name":"","arguments":":1}"}}])"));
    const auto calls = acc.take();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].name, "second");
    EXPECT_EQ(calls[0].arguments, "{\"x\":1}");
    EXPECT_EQ(calls[0].type, "function");
    EXPECT_EQ(calls[1].name, "first");
    EXPECT_EQ(calls[1].id, "a");
    EXPECT_TRUE(acc.isEmpty());
}

namespace
{

QList<ChatStreamChunk> decodeAll(ChatCompletionsStreamDecoder &d, const QStringList &lines, bool *done = nullptr)
{
    QList<ChatStreamChunk> out;
    for (const auto &line : lines) {
        auto r = d.decodeLine(line);
        out += r.chunks;
        if (r.done) {
            if (done) {
                *done = true;
            }
            break;
        }
    }
    return out;
}

} // namespace

TEST(ChatCompletionsStreamDecoder, ReasoningContentAndSkippedLines)
{
    ChatCompletionsStreamDecoder d;
    bool done = false;
    const auto chunks =
        decodeAll(d,
                  {": keep-alive", "event: message", "data:{\"choices\":[{\"delta\":{\"content\":\"no\"}}]}",
                   R"(data: {"choices":[{"delta":{"reasoning_content":"","reasoning":"think","content":""}}]})",
                   R"(data: {"choices":[{"delta":{"thinking":"t2"}}]})", "data: not json",
                   R"(data: {"choices":{"0":1}})", R"(data: {"choices":[{"delta":{"content":"Hi"}}]})", "data: [DONE]",
                   R"(data: {"choices":[{"delta":{"content":"late"}}]})"},
                  &done);
    EXPECT_TRUE(done);
    ASSERT_EQ(chunks.size(), 4);
    EXPECT_EQ(chunks[0], ChatStreamChunk::reasoning("think"));
    EXPECT_EQ(chunks[1], ChatStreamChunk::content("")); // the empty text is yielded as it is
    EXPECT_EQ(chunks[2], ChatStreamChunk::reasoning("t2"));
    EXPECT_EQ(chunks[3], ChatStreamChunk::content("Hi"));
}

TEST(ChatCompletionsStreamDecoder, ToolCallsAreReportedOnceAtTheirFinish)
{
    ChatCompletionsStreamDecoder d;
    const auto chunks = decodeAll(
        d,
        {R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"get","arguments":"{\"q\":"}}]}}]})",
         R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"x\"}"}},{"index":1,"function":{"name":"now"}}]}}]})",
         R"(data: {"choices":[{"delta":{},"finish_reason":"tool_calls"}]})",
         R"(data: {"choices":[{"delta":{},"finish_reason":"tool_calls"}]})",
         R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"});
    ASSERT_EQ(chunks.size(), 4);
    EXPECT_EQ(chunks[0], ChatStreamChunk::toolCall("get", "{\"q\":\"x\"}"));
    EXPECT_EQ(chunks[1], ChatStreamChunk::toolCall("now", "{}"));
    EXPECT_EQ(chunks[2], ChatStreamChunk::finishToolCalls());
    // The second finish has no new calls: only the finish signal again.
    EXPECT_EQ(chunks[3], ChatStreamChunk::finishToolCalls());
}

TEST(ChatCompletionsStreamDecoder, UsageWithAndWithoutChoices)
{
    ChatCompletionsStreamDecoder d;
    const auto chunks =
        decodeAll(d, {R"(data: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":2.9,"total_tokens":5}})",
                      R"(data: {"usage":{"prompt_tokens":3}})", R"(data: {"usage":null})"});
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0], ChatStreamChunk::tokenUsage(3, 2, 5));
    EXPECT_TRUE(chunks[0].usageIsTokenUsage());
}

TEST(ChatCompletionsStreamDecoder, ErrorObjectEndsTheStreamWithClassifiedChunk)
{
    ChatCompletionsStreamDecoder::ErrorRules rules;
    rules.modelNotFound = [](const QString &body) -> std::optional<QString> {
        if (body.contains("no such model")) {
            return QStringLiteral("The model is not on the server.");
        }
        return std::nullopt;
    };
    rules.isContextOverflow = [](const QString &body) { return body.contains("context"); };
    const struct {
        QString line;
        ChatStreamChunk expected;
    } cases[] = {
        {R"(data: {"error":{"message":"boom"}})", ChatStreamChunk::error("boom")},
        {R"(data: {"error":"plain"})", ChatStreamChunk::error("plain")},
        {R"(data: {"error":{"message":"no such model"}})",
         ChatStreamChunk::error("The model is not on the server.", QStringLiteral("model_not_found"))},
        {R"(data: {"error":{"message":"context too long"}})",
         ChatStreamChunk::error("context too long", QStringLiteral("exceed_context_size_error"))},
    };
    for (const auto &c : cases) {
        ChatCompletionsStreamDecoder d(rules);
        bool done = false;
        const auto chunks = decodeAll(d, {c.line, R"(data: {"choices":[{"delta":{"content":"more"}}]})"}, &done);
        EXPECT_TRUE(done) << c.line.toStdString();
        ASSERT_EQ(chunks.size(), 1) << c.line.toStdString();
        EXPECT_EQ(chunks[0], c.expected) << c.line.toStdString();
    }
}
