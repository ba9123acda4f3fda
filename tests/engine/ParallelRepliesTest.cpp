// Two chats answered together: each reply runs in its own pipeline, streams
// into its own chat, is stored there once, and each request carries only its
// own chat's turn.
#include "ChatProviderFixture.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

class ParallelRepliesTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        provider.setPartialSaveIntervalMs(100);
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
            if (m.at("role") == "user" && m.at("content").is_string())
                out.append(QString::fromStdString(m.at("content").get<std::string>()));
        }
        return out;
    }

    FakeHttpServer server;
};

} // namespace

TEST_F(ParallelRepliesTest, TwoChatsAnsweredTogetherKeepTheirOwnRowsAndRequests)
{
    const AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
    // The first chat's reply streams slowly, the second's at once.
    QList<QByteArray> slowPieces;
    QString slowText;
    for (int i = 0; i < 20; ++i) {
        slowPieces.append("data: {\"choices\":[{\"delta\":{\"content\":\"a" + QByteArray::number(i) + " \"}}]}\n\n");
        slowText += QStringLiteral("a%1 ").arg(i);
    }
    slowPieces.append("data: [DONE]\n\n");
    server.route("POST", "/v1/chat/completions", [&](const FakeHttpServer::Request &request) {
        if (request.body.contains("Alpha question"))
            return FakeHttpServer::Response::stream(slowPieces, 50, "text/event-stream");
        return sseReply("Beta answer.");
    });

    TestUtil::await(provider.createNewConversation());
    const QString chatA = provider.currentConversationId();
    QCoro::Task<> first = provider.sendMessage(QStringLiteral("Alpha question"), settings, nullptr, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.partialResponseContent().isEmpty(); }, 10000));

    // The second chat is opened and sent to while the first reply streams.
    TestUtil::await(provider.createNewConversation(ChatNewConversationArgs{.title = QStringLiteral("Second")}));
    const QString chatB = provider.currentConversationId();
    ASSERT_NE(chatA, chatB);
    QCoro::Task<> second = provider.sendMessage(QStringLiteral("Beta question"), settings, nullptr, nullptr);
    EXPECT_FALSE(first.isReady()) << "the first reply ended before the second send";

    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isReady() && second.isReady(); }, 20000));
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    EXPECT_FALSE(provider.isGeneratingReply());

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
    ASSERT_TRUE(QTest::qWaitFor([this] { return provider.exclusiveJobsIdle(); }, 10000));
    QList<FakeHttpServer::Request> chats;
    for (const FakeHttpServer::Request &r : server.requests())
        if (r.path == QLatin1String("/v1/chat/completions") && !r.body.contains("chat titles")) chats.append(r);
    ASSERT_EQ(chats.size(), 2);
    EXPECT_EQ(userTexts(chats[0]), QStringList{QStringLiteral("Alpha question")});
    EXPECT_EQ(userTexts(chats[1]), QStringList{QStringLiteral("Beta question")});
    for (const FakeHttpServer::Request &r : chats) {
        EXPECT_EQ(nlohmann::json::parse(r.body.toStdString()).at("model"), "m1");
        EXPECT_EQ(nlohmann::json::parse(r.body.toStdString()).at("stream"), true);
    }
}
