// A chat left while its reply streams and opened again before the reply ends:
// it shows the reply streaming (no frozen partial row, no replaced reply), and
// once the reply ends one stored reply, as a reload shows it.
#include "ChatProviderFixture.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Runs a reply slow enough to be left and reopened, with partial saves frequent enough that the
// store already holds an unfinished row by then.
class ReopenRunningReplyTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        // An empty clock lets real time pass, which the timed partial saves need.
        provider.setClock({});
        // Pieces come every 60 ms, so a save is due after about two of them, early in a reply of
        // roughly 1.8 seconds.
        provider.liveReply().setPartialSaveIntervalMs(100);
        ASSERT_TRUE(server.listen());
    }

    // A reply of 30 pieces, 60 ms apart: long enough to leave and come back.
    static FakeHttpServer::Response slowReply()
    {
        QList<QByteArray> pieces;
        for (int i = 0; i < 30; ++i)
            pieces.append("data: {\"choices\":[{\"delta\":{\"content\":\"w" + QByteArray::number(i) + " \"}}]}\n\n");
        pieces.append("data: [DONE]\n\n");
        return FakeHttpServer::Response::stream(pieces, 60, "text/event-stream");
    }

    // The text the pieces of slowReply() add up to, "w0 w1 ... w29 ", with the trailing space. The
    // loop bounds and the word format of both functions must change together.
    static QString slowReplyText()
    {
        QString text;
        for (int i = 0; i < 30; ++i)
            text += QStringLiteral("w%1 ").arg(i);
        return text;
    }

    QList<ChatMessage> stored(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }

    // Reduces each message to its role and the kind of its id, since the ids themselves differ
    // from run to run. An assistant message with id "temp_7" becomes "assistant:temp", and an id
    // with neither prefix counts as a stored row.
    static QStringList idPrefixes(const QList<ChatMessage> &messages)
    {
        QStringList out;
        for (const ChatMessage &m : messages)
            out.append(m.role + QLatin1Char(':') +
                       (m.id.startsWith(QLatin1String("temp_"))      ? QStringLiteral("temp")
                        : m.id.startsWith(QLatin1String("partial_")) ? QStringLiteral("partial")
                                                                     : QStringLiteral("row")));
        return out;
    }

    FakeHttpServer server;
};

} // namespace

TEST_F(ReopenRunningReplyTest, TheReopenedChatShowsItsReplyStreamingAndThenOnceStored)
{
    struct Case {
        const char *name;
        bool regenerate;
    };
    for (const Case &c : {Case{"a new reply", false}, Case{"a regenerated reply", true}}) {
        SCOPED_TRACE(c.name);
        const AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
        TestUtil::await(provider.createNewConversation());
        const QString chatA = provider.currentConversationId();
        // Holds the running task so that the test can go on while the reply streams and ask later
        // whether it has ended. It is optional because each branch starts a different call.
        std::optional<QCoro::Task<>> running;
        if (c.regenerate) {
            server.route("POST", "/v1/chat/completions", sseReply("First version."));
            TestUtil::await(provider.sendMessage(QStringLiteral("Tell me about rivers"), settings, nullptr, nullptr));
            // The first reply's background work must end before the route changes, or its requests
            // would be answered by the slow stream.
            ASSERT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 10000));
            server.route("POST", "/v1/chat/completions", slowReply());
            running.emplace(provider.editing().regenerateLastResponse(settings, nullptr, nullptr));
        } else {
            server.route("POST", "/v1/chat/completions", slowReply());
            running.emplace(provider.sendMessage(QStringLiteral("Tell me about rivers"), settings, nullptr, nullptr));
        }
        // Streaming, with a partial save stored.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The partial row has to be in the store before the chat is left. Otherwise
                // reopening would have no such row to load, and the check that none is shown would
                // prove nothing.
                for (const ChatMessage &m : stored(chatA))
                    if (m.id.startsWith(QLatin1String("partial_"))) return true;
                return false;
            },
            10000));

        // Away to another chat and back while the reply still streams.
        TestUtil::await(provider.createNewConversation(ChatNewConversationArgs{.title = QStringLiteral("Other")}));
        ASSERT_NE(provider.currentConversationId(), chatA);
        TestUtil::await(provider.selectConversation(chatA));
        ASSERT_FALSE(running->isReady()) << "the reply ended before the chat was opened again";
        // The unfinished reply appears once, as the live row. A loaded partial row would show up
        // here as "assistant:partial".
        EXPECT_EQ(idPrefixes(provider.currentMessages()), (QStringList{"user:row", "assistant:temp"}));
        EXPECT_TRUE(provider.isSendingMessage());
        // The length at the moment of reopening. The last message must grow beyond it, which a
        // frozen copy of the text would not do.
        const qsizetype shownBefore = provider.openChat().partialResponseContent().size();
        // The live row follows the stream.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return provider.currentMessages().last().content.size() > shownBefore; }, 5000));

        ASSERT_TRUE(QTest::qWaitFor([&] { return running->isReady(); }, 15000));
        EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
        EXPECT_FALSE(provider.isSendingMessage());
        const QList<ChatMessage> shown = provider.currentMessages();
        EXPECT_EQ(idPrefixes(shown), (QStringList{"user:row", "assistant:row"}));
        // Stops here on a wrong count, because the lines below index the second message.
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[1].content, slowReplyText());
        // Regenerating keeps the earlier reply as the one alternative of the new one, instead of
        // dropping it or adding a second assistant message.
        if (c.regenerate) {
            ASSERT_TRUE(shown[1].alternatives.has_value());
            ASSERT_EQ(shown[1].alternatives->size(), 1);
            EXPECT_EQ(shown[1].alternatives->at(0).content, QStringLiteral("First version."));
        }
        // What a reload shows is what the chat shows.
        const QList<ChatMessage> rows = stored(chatA);
        ASSERT_EQ(rows.size(), shown.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // Equal ids show that the chat replaced its live row with the stored one, not just
            // with the same text.
            EXPECT_EQ(rows[i].id, shown[i].id);
            EXPECT_EQ(rows[i].content, shown[i].content);
        }
        // Lets this case's background work finish before the next case changes the routes of the
        // shared server.
        ASSERT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 10000));
    }
}
