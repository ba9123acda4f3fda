// Two chats answered together: each reply runs in its own pipeline, streams
// into its own chat, is stored there once, and each request carries only its
// own chat's turn.
#include "ChatProviderFixture.h"
#include "providers/chat/FailedMessages.h"
#include "services/lmstudio/LMStudioService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

// Runs two sends at once on one chat provider and checks, through the database, the open chat and
// the recorded requests, that neither reply leaks into the other. A test starts the first send
// without awaiting it, waits until some of its text has arrived, then opens a second chat and
// sends there, which leaves the first reply running in the background. Timed streams from local
// fake servers decide which reply ends first, so the piece counts and gaps are part of each
// scenario. After the switch, checks on the open chat concern the second conversation.
class ParallelRepliesTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        // The slow replies last a second or more, so a short interval lets partial saves fall due
        // while they stream. The later checks for exactly two rows would then also catch a partial
        // save left behind as a row of its own.
        provider.liveReply().setPartialSaveIntervalMs(100);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its server.
        ASSERT_TRUE(server.listen());
    }

    QList<ChatMessage> stored(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }

    // The user texts of one chat request, in order.
    static QStringList userTexts(const FakeHttpServer::Request &request)
    {
        QStringList out;
        const nlohmann::json body = nlohmann::json::parse(request.body.toStdString());
        for (const auto &m : body.at("messages")) {
            // Content that is not a plain string is passed over, since get<std::string>() would
            // throw on it.
            if (m.at("role") == "user" && m.at("content").is_string())
                out.append(QString::fromStdString(m.at("content").get<std::string>()));
        }
        return out;
    }

    // A reply of `count` pieces "<tag>0 <tag>1 …", `gapMs` apart; its full text.
    static FakeHttpServer::Response slowReply(const QByteArray &tag, int count, int gapMs, QString *text = nullptr)
    {
        QList<QByteArray> pieces;
        for (int i = 0; i < count; ++i) {
            // The trailing space ends each piece: a search for "b1 " finds the second piece but
            // not "b10 ".
            const QByteArray piece = tag + QByteArray::number(i) + ' ';
            pieces.append("data: {\"choices\":[{\"delta\":{\"content\":\"" + piece + "\"}}]}\n\n");
            // Text is appended, not assigned, so the caller's string must start out empty.
            if (text) *text += QString::fromUtf8(piece);
        }
        pieces.append("data: [DONE]\n\n");
        return FakeHttpServer::Response::stream(pieces, gapMs);
    }

    // A stream that fails after two pieces.
    static FakeHttpServer::Response failingReply(int gapMs)
    {
        // Text comes before the error event, so a test can see the reply under way before it
        // fails. The gap sets how long that lasts: at 300 ms, two gaps of about 600 ms in all lie
        // between the first text and the error.
        return FakeHttpServer::Response::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"x0 \"}}]}\n\n",
                                                 "data: {\"choices\":[{\"delta\":{\"content\":\"x1 \"}}]}\n\n",
                                                 "data: {\"error\":{\"message\":\"The model crashed\"}}\n\n"},
                                                gapMs);
    }

    // Looks the chat up among all conversations because the failed ids are read from its settings
    // JSON. An unknown id gives the same empty list as a chat without failures.
    QStringList failedIn(const QString &conversationId)
    {
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            if (c.id == conversationId) return FailedMessages::read(c.settings.json());
        return {};
    }

    // Serves the test where both chats share one server; the other tests give each chat a server
    // of its own and leave this one idle.
    FakeHttpServer server;
};

} // namespace

TEST_F(ParallelRepliesTest, TwoChatsAnsweredTogetherKeepTheirOwnRowsAndRequests)
{
    const AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
    // The first chat's reply streams slowly, the second's at once.
    QList<QByteArray> slowPieces;
    QString slowText;
    // Twenty pieces 50 ms apart keep this reply going for about a second, the time in which the
    // second chat must be opened and sent to.
    for (int i = 0; i < 20; ++i) {
        slowPieces.append("data: {\"choices\":[{\"delta\":{\"content\":\"a" + QByteArray::number(i) + " \"}}]}\n\n");
        slowText += QStringLiteral("a%1 ").arg(i);
    }
    slowPieces.append("data: [DONE]\n\n");
    // Both chats use one path, so the reply is chosen by the question in the body. The handler
    // holds slowPieces by reference and runs later, while the test waits, so the list must outlive
    // the requests.
    server.route("POST", "/v1/chat/completions", [&](const FakeHttpServer::Request &request) {
        if (request.body.contains("Alpha question"))
            return FakeHttpServer::Response::stream(slowPieces, 50, "text/event-stream");
        return sseReply("Beta answer.");
    });

    TestUtil::await(provider.createNewConversation());
    const QString chatA = provider.currentConversationId();
    // A QCoro task starts running when it is called. Keeping the task instead of awaiting it lets
    // the test carry on and ask isReady() later.
    QCoro::Task<> first = provider.sendMessage(QStringLiteral("Alpha question"), settings, nullptr, nullptr);
    // Switching chats before any text has arrived would not show that a reply already streaming
    // survives the switch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.openChat().partialResponseContent().isEmpty(); }, 10000));

    // The second chat is opened and sent to while the first reply streams.
    TestUtil::await(provider.createNewConversation(ChatNewConversationArgs{.title = QStringLiteral("Second")}));
    const QString chatB = provider.currentConversationId();
    ASSERT_NE(chatA, chatB);
    QCoro::Task<> second = provider.sendMessage(QStringLiteral("Beta question"), settings, nullptr, nullptr);
    // Without this check the test would also pass if the two replies had simply run one after the
    // other.
    EXPECT_FALSE(first.isReady()) << "the first reply ended before the second send";

    // qWaitFor keeps the event loop turning, and both replies advance on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isReady() && second.isReady(); }, 20000));
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    EXPECT_FALSE(provider.openChat().isGeneratingReply());

    const QList<ChatMessage> rowsA = stored(chatA);
    ASSERT_EQ(rowsA.size(), 2);
    EXPECT_EQ(rowsA[0].content, QStringLiteral("Alpha question"));
    EXPECT_EQ(rowsA[1].role, QStringLiteral("assistant"));
    EXPECT_EQ(rowsA[1].content, slowText);
    const QList<ChatMessage> rowsB = stored(chatB);
    ASSERT_EQ(rowsB.size(), 2);
    EXPECT_EQ(rowsB[0].content, QStringLiteral("Beta question"));
    EXPECT_EQ(rowsB[1].content, QStringLiteral("Beta answer."));
    // The open chat shows its own reply only.
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].content, QStringLiteral("Beta answer."));

    // The replies' requests (the chats' title requests aside).
    ASSERT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 10000));
    QList<FakeHttpServer::Request> chats;
    // Title requests use the same path and are told apart by the words "chat titles" in their
    // body; if that prompt's wording changes, this filter must change with it.
    for (const FakeHttpServer::Request &r : server.requests())
        if (r.path == QLatin1String("/v1/chat/completions") && !r.body.contains("chat titles")) chats.append(r);
    ASSERT_EQ(chats.size(), 2);
    // Requests are listed as they arrived, so the first chat's comes first. Comparing the whole
    // list also shows that the other chat's question is absent.
    EXPECT_EQ(userTexts(chats[0]), QStringList{QStringLiteral("Alpha question")});
    EXPECT_EQ(userTexts(chats[1]), QStringList{QStringLiteral("Beta question")});
    for (const FakeHttpServer::Request &r : chats) {
        EXPECT_EQ(nlohmann::json::parse(r.body.toStdString()).at("model"), "m1");
        EXPECT_EQ(nlohmann::json::parse(r.body.toStdString()).at("stream"), true);
    }
}

// Two chats answered at once from two servers: the second request goes out
// while the first reply still streams, and each chat keeps its own rows, its
// own error and its own stop.
TEST_F(ParallelRepliesTest, TwoChatsStreamAtOnceAndKeepTheirErrorsAndStopsApart)
{
    enum class Second { fails, isStopped };
    struct Case {
        const char *name;
        Second second;
    };
    for (const Case &c : {Case{"the open chat's reply fails", Second::fails},
                          Case{"the open chat's reply is stopped", Second::isStopped}}) {
        SCOPED_TRACE(c.name);
        // Servers are made anew for each case, so no route or request carries over, while the
        // provider is shared by both cases.
        FakeHttpServer first;
        FakeHttpServer second;
        ASSERT_TRUE(first.listen());
        ASSERT_TRUE(second.listen());
        QString firstText;
        // Forty pieces 50 ms apart take about two seconds, which must outlast everything done to
        // the second chat below.
        first.route("POST", "/v1/chat/completions", slowReply("a", 40, 50, &firstText));
        // Minus one stands for "no request yet", which the wait below tells apart from a real
        // count, zero included.
        int streamsAtSecondRequest = -1;
        second.route("POST", "/v1/chat/completions", [&](const FakeHttpServer::Request &) {
            // Counted at the moment the second request reaches its server: the first reply's
            // stream and this request's own make two. Counting after the wait could miss an
            // overlap that had already ended.
            streamsAtSecondRequest = LMStudioService::activeStreamClientCount();
            return c.second == Second::fails ? failingReply(20) : slowReply("b", 60, 40);
        });

        TestUtil::await(provider.createNewConversation());
        const QString chatA = provider.currentConversationId();
        QCoro::Task<> sendA =
            provider.sendMessage(QStringLiteral("Alpha question"),
                                 routeToServer(first.baseUrlString(), QStringLiteral("m1")), nullptr, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.openChat().partialResponseContent().isEmpty(); }, 10000));

        TestUtil::await(provider.createNewConversation(ChatNewConversationArgs{.title = QStringLiteral("Second")}));
        const QString chatB = provider.currentConversationId();
        ASSERT_NE(chatA, chatB);
        QCoro::Task<> sendB =
            provider.sendMessage(QStringLiteral("Beta question"),
                                 routeToServer(second.baseUrlString(), QStringLiteral("m2")), nullptr, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return streamsAtSecondRequest >= 0; }, 10000));
        EXPECT_EQ(streamsAtSecondRequest, 2) << "the second request waited for the first reply";
        if (c.second == Second::isStopped) {
            // Waiting for the second piece ensures that "b0 b1 " has arrived before the stop, as
            // the stored row is checked for it. The last piece, b59, is due more than two seconds
            // later, so the stop falls well short of the end.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return provider.openChat().partialResponseContent().contains("b1 "); }, 10000));
            // The call names no chat; it ends the open chat's reply, and the first chat's goes on.
            provider.stopGeneration();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return sendB.isReady(); }, 20000));
        EXPECT_FALSE(sendA.isReady()) << "the first reply ended with the second";

        // The open chat shows its own outcome while the other reply streams on.
        if (c.second == Second::fails) {
            ASSERT_TRUE(provider.error());
            EXPECT_TRUE(provider.error()->contains(QLatin1String("crashed"))) << provider.error()->toStdString();
        } else {
            EXPECT_FALSE(provider.error());
        }
        // False even though the first reply is still streaming: the flag speaks for the open chat,
        // not for the provider as a whole.
        EXPECT_FALSE(provider.isSendingMessage());
        // Kept so that the end of the first reply can be checked against it: the crash message in
        // one case, no error in the other.
        const std::optional<QString> shownError = provider.error();

        ASSERT_TRUE(QTest::qWaitFor([&] { return sendA.isReady(); }, 20000));
        // The first reply ended in the background without touching the open chat's error.
        EXPECT_EQ(provider.error(), shownError);
        const QList<ChatMessage> rowsA = stored(chatA);
        ASSERT_EQ(rowsA.size(), 2);
        EXPECT_EQ(rowsA[1].content, firstText) << "the first reply was cut short";
        EXPECT_TRUE(failedIn(chatA).isEmpty());

        const QList<ChatMessage> rowsB = stored(chatB);
        // Only the user's row is required, since the failing case does not settle whether the
        // partial text gets a row. That row's id is the one expected in the failed list.
        ASSERT_GE(rowsB.size(), 1);
        EXPECT_EQ(rowsB[0].content, QStringLiteral("Beta question"));
        if (c.second == Second::fails) {
            EXPECT_EQ(failedIn(chatB), QStringList{rowsB[0].id});
        } else {
            // What had streamed is kept as the reply, short of its end.
            ASSERT_EQ(rowsB.size(), 2);
            EXPECT_TRUE(rowsB[1].content.startsWith(QLatin1String("b0 b1 ")));
            EXPECT_FALSE(rowsB[1].content.contains(QLatin1String("b59")));
            // The second reply is made of "b", digits and spaces, so a single "a" would be text
            // from the other stream.
            EXPECT_FALSE(rowsB[1].content.contains(QLatin1Char('a')));
            EXPECT_TRUE(failedIn(chatB).isEmpty());
        }
        // The servers are local to this pass of the loop, so background jobs must finish before
        // they are destroyed.
        ASSERT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 60000));
        // The failing case leaves its error on the shared provider, and the next case expects
        // none.
        provider.clearError();
    }
}

// A reply that fails in the background leaves the open chat's line alone and
// marks only its own turn failed.
TEST_F(ParallelRepliesTest, AReplyFailingInTheBackgroundDoesNotShowInTheOpenChat)
{
    FakeHttpServer first;
    FakeHttpServer second;
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(second.listen());
    first.route("POST", "/v1/chat/completions", failingReply(300));
    QString secondText;
    // Thirty pieces 40 ms apart take about 1.2 seconds, twice the 600 ms or so between the first
    // reply's opening text and its failure, so the second is still streaming when the first fails.
    second.route("POST", "/v1/chat/completions", slowReply("b", 30, 40, &secondText));

    TestUtil::await(provider.createNewConversation());
    const QString chatA = provider.currentConversationId();
    QCoro::Task<> sendA = provider.sendMessage(
        QStringLiteral("Alpha question"), routeToServer(first.baseUrlString(), QStringLiteral("m1")), nullptr, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.openChat().partialResponseContent().isEmpty(); }, 10000));
    TestUtil::await(provider.createNewConversation(ChatNewConversationArgs{.title = QStringLiteral("Second")}));
    const QString chatB = provider.currentConversationId();
    QCoro::Task<> sendB = provider.sendMessage(
        QStringLiteral("Beta question"), routeToServer(second.baseUrlString(), QStringLiteral("m2")), nullptr, nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return sendA.isReady(); }, 20000));
    EXPECT_FALSE(sendB.isReady()) << "the second reply ended before the first failed";
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    // The open chat's own reply is still running, so the failure elsewhere must not clear its
    // sending state.
    EXPECT_TRUE(provider.isSendingMessage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sendB.isReady(); }, 20000));
    // Checked again at the end, in case the background failure were held back and shown once the
    // open chat's reply finished.
    EXPECT_FALSE(provider.error());

    const QList<ChatMessage> rowsA = stored(chatA);
    ASSERT_GE(rowsA.size(), 1);
    // The list must hold the user's message id and nothing else, so a mark on a partial reply
    // would fail here as well.
    EXPECT_EQ(failedIn(chatA), QStringList{rowsA[0].id});
    const QList<ChatMessage> rowsB = stored(chatB);
    ASSERT_EQ(rowsB.size(), 2);
    EXPECT_EQ(rowsB[1].content, secondText);
    EXPECT_TRUE(failedIn(chatB).isEmpty());
}
