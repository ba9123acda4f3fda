// Chat streams from servers that misbehave on purpose: one endless line, a
// redirect loop, a web page where the event stream should be. Each ends with
// a clear error and keeps what was shown before it. Served from 127.0.0.1.
#include "models/ChatStreamChunk.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/openai/ChatCompletionsStream.h"
#include "streams/CompletionOutcome.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/StreamLineSplitter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

namespace
{

// The reply differs from test to test while the request stays the same, so each outcome depends
// only on what the server does.
class HostileChatStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    CompletionOutcome stream()
    {
        ChatCompletionRequest r;
        r.baseUrl = server.baseUrlString();
        r.settings.selectedModel = QStringLiteral("m");
        r.formattedMessages = nlohmann::ordered_json::parse(R"([{"role":"user","content":"Hi"}])");
        return TestUtil::await(readCompletionStream(service.streamChatCompletion(r)));
    }

    FakeHttpServer server;
    LMStudioService service;
};

} // namespace

TEST_F(HostileChatStreamTest, AnEndlessLineEndsTheReplyAfterWhatWasShown)
{
    const QByteArray shown = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hel\"}}]}\n\n";
    const QByteArray open = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"";
    const qsizetype cap = StreamLineSplitter::kDefaultMaxLineBytes;
    // After one complete event, a line is opened and fed cap / 2 and then cap / 2 + 64 bytes with
    // no line end, which takes it past the cap. Another full cap of bytes follows before the line
    // is finally closed.
    FakeHttpServer::Response endless =
        FakeHttpServer::Response::stream({shown, open + QByteArray(cap / 2, 'x'), QByteArray(cap / 2 + 64, 'x'),
                                          QByteArray(cap, 'x'), "\"}}]}\n\ndata: [DONE]\n\n"},
                                         5);
    // The closing piece comes late, so the stream has to give up on the length alone and not when
    // the line end turns up.
    endless.pieces.last().delayMs = 3000;
    server.route("POST", "/v1/chat/completions", endless);
    const CompletionOutcome out = stream();
    // Only the event before the long line comes out; no part of the long line is shown.
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::content(QStringLiteral("Hel")));
    EXPECT_EQ(out.failure,
              QStringLiteral("Error during chat completion: FormatException: a line of the reply is longer than 8 MB"));
}

TEST_F(HostileChatStreamTest, ARedirectLoopEndsWithAnError)
{
    // The target is the same path, and status 307 makes the client repeat the POST with its body,
    // so every round meets this route again.
    server.route("*", "/v1/chat/completions",
                 FakeHttpServer::Response::withStatus(307).header("Location", "/v1/chat/completions"));
    const CompletionOutcome out = stream();
    EXPECT_TRUE(out.chunks.isEmpty());
    ASSERT_TRUE(out.failure);
    EXPECT_TRUE(out.failure->contains(QLatin1String("redirect"), Qt::CaseInsensitive)) << out.failure->toStdString();
    // Bounded: the loop was not followed for long.
    EXPECT_LE(server.requestCount(), 60);
}

TEST_F(HostileChatStreamTest, AWebPageInsteadOfAnEventStreamIsSaidToBeOne)
{
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::withStatus(200, "<html><body>Sign in to continue</body></html>")
                     .header("Content-Type", "text/html; charset=utf-8"));
    const CompletionOutcome out = stream();
    // The status is 200 and the transfer itself succeeds, so the problem is reported as an error
    // chunk, not as a failure. The text names the bare type, without the charset parameter sent in
    // the header.
    EXPECT_FALSE(out.failure);
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_TRUE(out.chunks[0].isError());
    EXPECT_TRUE(out.chunks[0].text("error").contains(QLatin1String("web page (text/html)")));
}
