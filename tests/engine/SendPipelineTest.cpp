// The send pipeline against real and recorded servers on 127.0.0.1: a typed
// message becomes a stored user row and a streamed, stored reply.
#include "ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "providers/ChatSyncGate.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/MessageListModel.h"
#include "services/analytics/AnalyticsService.h"
#include "services/homesync/HomeSyncService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/storage/Preferences.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QTest>

using json = nlohmann::ordered_json;

namespace
{

// Adds to the chat fixture a llama-server shared by the whole suite. Tests that need a real model
// call requirePeer() first; the others build a FakeHttpServer of their own or need no server.
class SendPipelineTest : public ChatProviderFixture
{
protected:
    // The peer starts once for the suite, not once per test, and stops after the last one.
    static void SetUpTestSuite() { s_peer.start(); }
    static void TearDownTestSuite() { s_peer.stop(); }

    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        // Sends go through the real clock so statistics and partial saves see time pass.
        provider.setClock({});
    }

    // Tells a machine without the server from a server that did not start: the first skips the
    // test, the second fails it. Both macros return from this function only, so the caller has to
    // check the outcome itself.
    void requirePeer()
    {
        if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        ASSERT_TRUE(s_peer.isRunning()) << s_peer.startError().toStdString();
    }

    // Starts a new chat and returns its id, which the tests use to read the rows back even after
    // another chat has been opened.
    QString openChat()
    {
        TestUtil::await(provider.createNewConversation());
        return provider.currentConversationId();
    }

    // Reads from the database and not from the provider, so a test can tell what was saved from
    // what is shown.
    QList<ChatMessage> stored(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }

    // Static because the suite's set-up and tear-down run without a test object. Inline lets it be
    // defined inside the class.
    static inline SuiteLlamaServerPeer s_peer;
};

// Follows one send from start to end: the user row first, then the streamed reply, then the idle
// state. A real model's wording is not known beforehand, so the reply is checked for being there,
// not for its text.
TEST_F(SendPipelineTest, AReplyFromARealServerStreamsAndIsStored)
{
    requirePeer();
    if (IsSkipped() || HasFatalFailure()) return; // a skip or failure in the helper does not end the test
    AppSettings settings =
        openAiCompatibleAt(s_peer->baseUrl().toString(), s_peer->modelAlias(), CloudApiType::openaiCompatible);
    // Keeps the reply short, as its length does not matter here.
    settings.maxTokens = 48;
    const QString id = openChat();
    // The spies are attached before the send, or its first signals would be missed.
    QSignalSpy sending(&provider, &ChatProvider::isSendingMessageChanged);
    QSignalSpy frames(&provider, &ChatProvider::messagesChanged);

    // The task is kept and not awaited, so the test can look at the store and try a second send
    // while this one is running.
    auto send = provider.sendMessage(QStringLiteral("Hello there"), settings, nullptr, nullptr);
    // The user row is stored before any reply arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored(id).isEmpty(); }, 10000));
    EXPECT_EQ(stored(id).first().content, QStringLiteral("Hello there"));
    // A second send while the reply streams is ignored, never interleaved.
    TestUtil::await(provider.sendMessage(QStringLiteral("Second"), settings, nullptr, nullptr));
    TestUtil::await(std::move(send));

    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    EXPECT_FALSE(provider.isSendingMessage());
    EXPECT_FALSE(provider.streamingStatus());
    // At least two changes: sending goes on and then off again.
    EXPECT_GE(sending.count(), 2);
    EXPECT_GE(frames.count(), 1);
    const QList<ChatMessage> rows = stored(id);
    // Two rows also prove that the second send left nothing behind: had it been accepted, its user
    // row would make a third.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].role, QStringLiteral("user"));
    EXPECT_EQ(rows[1].role, QStringLiteral("assistant"));
    EXPECT_FALSE(rows[1].content.trimmed().isEmpty());
    // The final row must not carry the id of a partial save, which marks text stored while the
    // reply was still running.
    EXPECT_FALSE(rows[1].id.startsWith(QLatin1String("partial_")));
    ASSERT_TRUE(rows[1].stats);
    EXPECT_GT(rows[1].stats->total_output_tokens.value_or(0), 0);
    EXPECT_EQ(rows[1].model, s_peer->modelAlias());
    // The screen shows the same rows.
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].id, rows[1].id);
    // Polled, since the list model may catch up a little after the send has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.messageModel()->rowCount() == 2; }, 2000));
    EXPECT_TRUE(provider.canStartSend());
}

// Stops a real reply once some text has arrived. That text must then be stored as an ordinary
// reply, with no error and no failed turn.
TEST_F(SendPipelineTest, StopMidReplyKeepsThePartialTextAsTheReply)
{
    requirePeer();
    if (IsSkipped() || HasFatalFailure()) return; // a skip or failure in the helper does not end the test
    AppSettings settings =
        openAiCompatibleAt(s_peer->baseUrl().toString(), s_peer->modelAlias(), CloudApiType::openaiCompatible);
    // A high limit, so that the reply does not end by itself before it is stopped.
    settings.maxTokens = 4000;
    const QString id = openChat();
    auto send = provider.sendMessage(QStringLiteral("Tell me a long story"), settings, nullptr, nullptr);
    // Waits for more than 20 characters, so that there is text to keep. The stored reply is
    // measured against the same number below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.openChat().partialResponseContent().size() > 20; }, 60000));
    provider.stopGeneration();
    // Checked before the send is awaited: the status changes within the call to stopGeneration(),
    // while the task may still have to wind down.
    EXPECT_EQ(provider.streamingStatus(), QStringLiteral("Cancelled"));
    TestUtil::await(std::move(send));

    EXPECT_FALSE(provider.error());
    EXPECT_FALSE(provider.isSendingMessage());
    const QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].role, QStringLiteral("assistant"));
    EXPECT_GT(rows[1].content.size(), 20);
    // The stop must also close the stream to the server, not just hide its output.
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    // A stopped turn is not a failed one.
    EXPECT_TRUE(provider.failedTurns().failedMessageIds().isEmpty());
}

// Each back-end kind reaches its own protocol, and the reply is stored.
struct RouteCase {
    const char *name;
    QString kind;
    // Has a value when the route needs a cloud provider entry of that type, and is nullopt for the
    // kinds that go without one.
    std::optional<CloudApiType> cloudType;
    // The one path the case's server answers, so a request sent by another protocol would miss it.
    QString path;
    QByteArray contentType;
    // A recorded server answer, named by its path among the test fixtures.
    QString fixture;
    // The text the reply must end with. When it is empty, the test asks only that the stored reply
    // is not blank.
    QString expectedReply;
};

// Sends the same question through each back-end kind and plays back a recorded answer in that
// kind's own format. A stored reply that is not blank shows that both the path and the parser fit
// the kind.
TEST_F(SendPipelineTest, EachBackEndKindTakesItsRoute)
{
    const QString lmStudioReply = QStringLiteral("It is 5 °C in Oslo 🌨.");
    const std::vector<RouteCase> cases = {
        {"LM Studio without tools: its stateful chat", QStringLiteral("lmStudio"), std::nullopt,
         QStringLiteral("/api/v1/chat"), "text/event-stream", QStringLiteral("streams/lmstudio_chat_full.sse"),
         lmStudioReply},
        {"the home host: the chat-completions protocol", QStringLiteral("parvelDesktop"), std::nullopt,
         QStringLiteral("/v1/chat/completions"), "text/event-stream",
         QStringLiteral("streams/reply_without_final_newline.sse"), QString()},
        {"an Ollama provider: Ollama's own chat", QStringLiteral("ollama"), CloudApiType::ollama,
         QStringLiteral("/api/chat"), "application/x-ndjson", QStringLiteral("ollama/chat_reply.ndjson"), QString()},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so the request counts start at zero and only one path is
        // routed.
        FakeHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("POST", c.path,
                     FakeHttpServer::Response::stream({TestUtil::fixture(c.fixture)}, 1, c.contentType));
        const AppSettings settings = routedTo(server.baseUrlString(), c.kind, c.cloudType);
        const QString id = openChat();
        TestUtil::await(provider.sendMessage(QStringLiteral("Weather?"), settings, nullptr, nullptr));
        EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
        // Exactly one request: the message is neither sent twice nor tried on this path again.
        EXPECT_EQ(server.requestCount(c.path), 1);
        const QList<ChatMessage> rows = stored(id);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].role, QStringLiteral("assistant"));
        EXPECT_FALSE(rows[1].content.trimmed().isEmpty());
        if (!c.expectedReply.isEmpty()) {
            // Compares the end only, which leaves room for other text stored ahead of the reply.
            EXPECT_TRUE(rows[1].content.endsWith(c.expectedReply));
        }
        // The typed text has to be in the request itself, since a recorded answer would come back
        // whatever was asked.
        EXPECT_TRUE(server.lastRequest().body.contains("Weather?"));
    }
}

TEST_F(SendPipelineTest, ALongReplyArrivingInOneBurstIsStoredWhole)
{
    // A fast server hands over thousands of tokens in one read: the reader must
    // not nest one stack frame per token.
    QByteArray body;
    // Joins 5,000 events into one block. It is passed to the server as a single piece without
    // delay, so many events are waiting at once when the client reads.
    for (int i = 0; i < 5000; ++i)
        body += "data: {\"choices\":[{\"delta\":{\"content\":\"w" + QByteArray::number(i) + " \"}}]}\n\n";
    body += "data: [DONE]\n\n";
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream({body}, 0, "text/event-stream"));
    const AppSettings settings =
        openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
    const QString id = openChat();
    TestUtil::await(provider.sendMessage(QStringLiteral("Go"), settings, nullptr, nullptr));
    EXPECT_FALSE(provider.error());
    const QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 2);
    // The first and the last words show that the reply was read from start to end: the loop stops
    // at 4999, and "w4999 " is the last piece before the end mark.
    EXPECT_TRUE(rows[1].content.startsWith(QLatin1String("w0 w1 ")));
    EXPECT_TRUE(rows[1].content.endsWith(QLatin1String("w4999 ")));
}

// The Ollama counterpart of stopping a reply. Here the server's script is known, so the test can
// check which words were kept and that the connection was closed from this side.
TEST_F(SendPipelineTest, StopCancelsAnOllamaReplyAndKeepsWhatArrived)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    QList<QByteArray> lines;
    // 400 lines, 20 ms apart, take about 8 seconds. None of them says "done":true, so the reply is
    // certainly unfinished when it is stopped.
    for (int i = 0; i < 400; ++i) {
        lines.append(QByteArray(R"({"model":"m1","message":{"role":"assistant","content":"word)") +
                     QByteArray::number(i) + R"( "},"done":false})" + "\n");
    }
    server.route("POST", "/api/chat", FakeHttpServer::Response::stream(lines, 20, "application/x-ndjson"));
    const AppSettings settings = openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::ollama);
    const QString id = openChat();

    auto send = provider.sendMessage(QStringLiteral("Count"), settings, nullptr, nullptr);
    // The space after "word3" matters: it makes the match wait for that whole piece, and words
    // such as "word30" do not count.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return provider.openChat().partialResponseContent().contains(QLatin1String("word3 ")); }, 10000));
    provider.stopGeneration();
    TestUtil::await(std::move(send));
    // The connection was closed by us, long before the server's last line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.abortedByClient() == 1; }, 5000));
    EXPECT_EQ(OllamaService::activeStreamClientCount(), 0);
    const QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 2);
    // Everything seen before the stop must be in the stored row. Pieces that arrived between the
    // check and the stop may follow, so only the start is compared.
    EXPECT_TRUE(rows[1].content.startsWith(QLatin1String("word0 word1 word2 word3 ")));
    // The last word of the script. It would be there only if the stream had been read to its end.
    EXPECT_FALSE(rows[1].content.contains(QLatin1String("word399")));
    EXPECT_FALSE(provider.error());
}

// Two ways for a reply to break off after "Half an answer". In both, the text is stored, the
// provider reports an error, and the user's message is marked so that it can be sent again.
TEST_F(SendPipelineTest, AFailureMidReplyKeepsTheTextAsAFailedRetryableTurn)
{
    const QList<QByteArray> pieces{"data: {\"choices\":[{\"delta\":{\"content\":\"Half an \"}}]}\n\n",
                                   "data: {\"choices\":[{\"delta\":{\"content\":\"answer\"}}]}\n\n"};
    // The server goes away mid-reply; or it ends the stream with an error event,
    // as llama-server does when its output parser rejects what the model wrote.
    FakeHttpServer::Response dropped = FakeHttpServer::Response::stream(pieces, 5, "text/event-stream");
    // Without chunked encoding the client relies on the stated length. The body is far shorter
    // than 100,000 bytes, so its end counts as a lost connection and not as a finished reply.
    dropped.chunked = false;
    dropped.header("Content-Length", "100000");
    // The same two pieces, then an error object within a stream that is otherwise well formed. The
    // failure has to be read from the event, since the HTTP answer itself succeeds.
    const FakeHttpServer::Response errorEvent = FakeHttpServer::Response::stream(
        pieces + QList<QByteArray>{"data: {\"error\":{\"code\":500,\"message\":\"The model produced output that "
                                   "does not match the expected peg-native format\",\"type\":\"server_error\"}}\n\n"},
        5, "text/event-stream");
    const struct {
        const char *name;
        FakeHttpServer::Response response;
        const char *errorHas;
    } cases[] = {{"connection dropped", dropped, ""}, {"error event", errorEvent, "peg-native"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("POST", "/v1/chat/completions", c.response);
        const AppSettings settings =
            openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
        const QString id = openChat();

        TestUtil::await(provider.sendMessage(QStringLiteral("Question"), settings, nullptr, nullptr));
        // Must stop here when there is no error, because the next line reads its text.
        ASSERT_TRUE(provider.error());
        EXPECT_TRUE(provider.error()->contains(QLatin1String(c.errorHas))) << provider.error()->toStdString();
        EXPECT_FALSE(provider.isSendingMessage());
        const QList<ChatMessage> rows = stored(id);
        ASSERT_EQ(rows.size(), 2);
        // The kept text is exactly the two pieces joined. The error's message must not be added to
        // the reply.
        EXPECT_EQ(rows[1].content, QStringLiteral("Half an answer"));
        // Kept, and the user turn is marked failed so it can be sent again.
        EXPECT_EQ(provider.failedTurns().failedMessageIds(), QStringList{rows[0].id});
        // The plan is worked out from the messages on screen, so it also shows that they agree
        // with the stored rows about the failed turn.
        EXPECT_EQ(FailedMessages::retryPlan(provider.currentMessages(), rows[0].id), FailedRetryPlan::resendAtBottom);
        // The chat list's line shows the kept text without waiting for a reload.
        const std::optional<QString> preview = TestUtil::await(db.getLastAssistantPreview(id));
        ASSERT_TRUE(preview && preview->contains(QLatin1String("Half an answer")));
        // Polled, as the provider's own copy of the preview may be updated after the send has
        // returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return provider.assistantPreviewFor(id) == preview; }, 5000));
    }
}

// A send that fails on storage must still put back all the state it set, or the chat would refuse
// the next message. The checks after it go through that state one by one.
TEST_F(SendPipelineTest, AStorageFailureBeforeTheReplyNeverLeavesTheChatStuck)
{
    // The chat is opened while the database still works, so the failure falls in the send and not
    // in creating the chat.
    const QString id = openChat();
    // The database goes away under the engine: every write of the send fails.
    DatabaseService::closeForTesting();
    // A folder under /proc cannot be created, so the database cannot be opened again at the new
    // root either.
    AppPaths::setRootForTesting(QStringLiteral("/proc/parvel-no-such-folder"));
    AppSettings settings;
    settings.selectedModel = QStringLiteral("m1");
    // That this await returns at all is part of the test: the failure must end the task, not leave
    // it waiting.
    TestUtil::await(provider.sendMessage(QStringLiteral("Hello"), settings, nullptr, nullptr));
    EXPECT_TRUE(provider.error());
    EXPECT_FALSE(provider.isSendingMessage());
    EXPECT_FALSE(provider.openChat().sendingConversationId());
    EXPECT_TRUE(provider.canStartSend());
    EXPECT_FALSE(provider.streamingStatus());
    Q_UNUSED(id);
}

// A turn that cannot start on the device reports its error through the provider. The error text
// must not be stored as if the assistant had said it.
TEST_F(SendPipelineTest, AnOnDeviceFailureIsAFailedTurnNotAReply)
{
    const QString id = openChat();
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    // The id is set but matches no model in the store, so the failure comes from looking the model
    // up.
    settings.selectedLocalModelId = QStringLiteral("tiny");
    // No model of that id in the store.
    TestUtil::await(provider.sendMessage(QStringLiteral("Hello"), settings, nullptr, nullptr));
    ASSERT_TRUE(provider.error());
    EXPECT_EQ(*provider.error(), QStringLiteral("No on-device model selected. Open Settings → On-Device Models to "
                                                "download and activate one."));
    const QList<ChatMessage> rows = stored(id);
    // Only the user's message is stored. It stays and is marked as failed, so it can be sent again
    // once a model is there.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].role, QStringLiteral("user"));
    EXPECT_EQ(provider.failedTurns().failedMessageIds(), QStringList{rows[0].id});
}

// Follows the conversation count through drafts, first messages, later messages and a reused
// draft. Each expected number builds on the one before, so the order of the steps matters.
TEST_F(SendPipelineTest, AConversationCountsOnceItsFirstMessageIsSent)
{
    auto analytics = AnalyticsService::createForTesting();
    // The global instance is a plain pointer to an object this test owns. It is set back to null
    // at the end, before that object is destroyed.
    AnalyticsService::setInstanceForTests(analytics.get());
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::stream(
                     {"data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n", "data: [DONE]\n\n"}, 0,
                     "text/event-stream"));
    const AppSettings settings =
        openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);

    // Empty drafts, made again at every start, count for nothing.
    openChat();
    TestUtil::await(provider.createNewConversation());
    // Two requests for a new chat, and still a count of zero, because no message has been sent.
    EXPECT_EQ(analytics->totalConversations(), 0);
    // The first message makes it a conversation; later ones do not count it again.
    TestUtil::await(provider.sendMessage(QStringLiteral("Hello"), settings, nullptr, nullptr));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    EXPECT_EQ(analytics->totalConversations(), 1);
    TestUtil::await(provider.sendMessage(QStringLiteral("Again"), settings, nullptr, nullptr));
    EXPECT_EQ(analytics->totalConversations(), 1);
    // A new chat that stays empty leaves the count alone.
    TestUtil::await(provider.createNewConversation());
    EXPECT_EQ(analytics->totalConversations(), 1);
    // The empty draft reused for a persona's chat is still only a draft; its
    // first message counts it once.
    const QString draft = provider.currentConversationId();
    TestUtil::await(provider.createNewConversation({.systemPromptId = QStringLiteral("persona_1")}));
    ASSERT_EQ(provider.currentConversationId(), draft) << "the empty draft was not reused";
    EXPECT_EQ(analytics->totalConversations(), 1);
    TestUtil::await(provider.sendMessage(QStringLiteral("Hello"), settings, nullptr, nullptr));
    // One for the first chat and one for the reused draft. Had creating a chat been counted as
    // well, the number would be higher.
    EXPECT_EQ(analytics->totalConversations(), 2);
    AnalyticsService::setInstanceForTests(nullptr);
}

// Checks both edges of the gate: a scheduled exchange is called off when a reply starts, and one
// is scheduled again when the reply ends.
TEST_F(SendPipelineTest, HomeSyncWaitsWhileAReplyIsGenerated)
{
    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    HomeSyncService sync(prefs);
    // Links the two before the chat is opened, because the change made by opening it is what
    // schedules the first exchange.
    ChatSyncGate::connect(provider, sync);
    openChat();
    EXPECT_TRUE(sync.isScheduled()); // a change while idle schedules an exchange

    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The 300 ms between the pieces keep the reply running for a while after the send has started.
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::stream(
                     {"data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}\n\n", "data: [DONE]\n\n"}, 300,
                     "text/event-stream"));
    const AppSettings settings =
        openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
    auto send = provider.sendMessage(QStringLiteral("Hello"), settings, nullptr, nullptr);
    // Checked straight after the call, with no event loop run in between. The send has to mark the
    // reply as running before it first waits, or a sync could slip in ahead of it.
    ASSERT_TRUE(provider.openChat().isGeneratingReply());
    EXPECT_FALSE(sync.isScheduled());
    TestUtil::await(std::move(send));
    EXPECT_TRUE(sync.isScheduled());
}

} // namespace

// Two chats stream at once, one of them in the background. The words of the first reply start with
// "a" and those of the second with "b", so mixed text would be easy to see.
TEST_F(SendPipelineTest, ASendWhileAReplyRunsInTheBackgroundStreamsBesideIt)
{
    QList<QByteArray> slow;
    // 20 pieces, 60 ms apart, take about 1.2 seconds, long enough for the second chat to be opened
    // and answered in the meantime.
    for (int i = 0; i < 20; ++i)
        slow.append("data: {\"choices\":[{\"delta\":{\"content\":\"a" + QByteArray::number(i) + " \"}}]}\n\n");
    slow.append("data: [DONE]\n\n");
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    int replies = 0;
    // Minus one means the second request never came, which a count of zero open streams could not
    // be told apart from.
    int streamsOpenAtSecondRequest = -1;
    // Answered by what was asked: on a busy machine the second request can reach
    // the server before the first.
    server.route("POST", "/v1/chat/completions", [&](const FakeHttpServer::Request &request) {
        ++replies;
        // Only a request with the first question and without the second gets the slow stream.
        if (request.body.contains("Long one") && !request.body.contains("Short one"))
            return FakeHttpServer::Response::stream(slow, 60);
        // Read while the second request is being answered. The expected value is 2: the first
        // reply's stream, still open, and the second one's own.
        streamsOpenAtSecondRequest = LMStudioService::activeStreamClientCount();
        return FakeHttpServer::Response::stream(
            {"data: {\"choices\":[{\"delta\":{\"content\":\"b0 b1\"}}]}\n\n", "data: [DONE]\n\n"}, 1);
    });
    const AppSettings settings =
        openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
    const QString first = openChat();
    auto firstSend = provider.sendMessage(QStringLiteral("Long one"), settings, nullptr, nullptr);
    // The first stream must be open before the chat is left, so that a running reply is what moves
    // to the background.
    ASSERT_TRUE(QTest::qWaitFor([] { return LMStudioService::activeStreamClientCount() > 0; }, 10000));

    // Opening a new chat moves the running reply to the background.
    TestUtil::await(provider.createNewConversation());
    const QString second = provider.currentConversationId();
    ASSERT_NE(first, second);
    // This flag speaks for the open chat only. The new chat is free to send although the first
    // reply is still running.
    EXPECT_FALSE(provider.isSendingMessage());
    TestUtil::await(provider.sendMessage(QStringLiteral("Short one"), settings, nullptr, nullptr));
    // Awaited last, as the first reply outlasts the second. Both must have ended before the rows
    // are compared.
    TestUtil::await(std::move(firstSend));

    // The second request went out while the first reply still streamed, and
    // neither reply took the other's text.
    EXPECT_EQ(replies, 2);
    EXPECT_EQ(streamsOpenAtSecondRequest, 2);
    EXPECT_FALSE(provider.error());
    // Read by chat id, since the first chat is no longer the open one.
    const QList<ChatMessage> a = stored(first);
    const QList<ChatMessage> b = stored(second);
    ASSERT_EQ(a.size(), 2);
    ASSERT_EQ(b.size(), 2);
    EXPECT_TRUE(a[1].content.startsWith(QLatin1String("a0 ")));
    EXPECT_TRUE(a[1].content.endsWith(QLatin1String("a19 ")));
    // No word of the first reply contains a "b", so a single one would have to come from the
    // second stream.
    EXPECT_FALSE(a[1].content.contains(QLatin1Char('b')));
    EXPECT_EQ(b[1].content, QStringLiteral("b0 b1"));
    EXPECT_FALSE(provider.isSendingMessage());
}
