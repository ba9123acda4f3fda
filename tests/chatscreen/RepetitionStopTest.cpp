// A reply the repetition guard stops: the text received so far is kept, the
// stored reply carries the stop mark, and the line under it says why it ends
// short; a reply that ends by itself shows no such line.
#include "ChatScreenFixture.h"

#include "l10n/AppLocalizations.h"
#include "support/QmlTestHarness.h"

#include <gtest/gtest.h>

#include <QQuickItem>

namespace
{

class RepetitionStopTest : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    }

    // A chat-completions stream of the given pieces, one event each.
    static FakeHttpServer::Response streamOf(const QList<QByteArray> &pieces)
    {
        QList<QByteArray> events;
        for (const QByteArray &piece : pieces)
            events.append("data: {\"choices\":[{\"delta\":{\"content\":\"" + piece + "\"}}]}\n\n");
        events.append("data: [DONE]\n\n");
        return FakeHttpServer::Response::stream(events, 2, "text/event-stream");
    }

    // Sends one turn in a new chat; returns the stored reply.
    ChatMessage replyTo(const FakeHttpServer::Response &response)
    {
        server.route("POST", "/v1/chat/completions", response);
        const AppSettings s =
            openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
        const QString id = sendInNewChat(s, QStringLiteral("Tell me"));
        EXPECT_FALSE(chat.error()) << chat.error().value_or(QString()).toStdString();
        const QList<ChatMessage> rows = TestUtil::await(db.getMessagesForConversation(id));
        EXPECT_EQ(rows.size(), 2);
        return rows.isEmpty() ? ChatMessage{} : rows.last();
    }

    // The stop line of a bubble drawn for the reply `id` of the open chat.
    static bool stopLineShown(QmlTestHarness &qml, ChatProvider &provider, const ChatMessage &reply)
    {
        QObject *bubble = qml.create(QStringLiteral("MessageBubble"),
                                     {{QStringLiteral("messageId"), reply.id},
                                      {QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("answer"), reply.content},
                                      {QStringLiteral("availableWidth"), 600},
                                      {QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&provider)}});
        EXPECT_NE(bubble, nullptr) << qml.warnings().join(u'\n').toStdString();
        if (!bubble) return false;
        auto *line = bubble->findChild<QQuickItem *>(QStringLiteral("replyStopLine"));
        EXPECT_NE(line, nullptr);
        if (!line) return false;
        qml.settle();
        if (line->isVisible()) {
            EXPECT_EQ(line->property("text").toString(),
                      QStringLiteral("Stopped early: the reply kept repeating itself."));
        }
        return line->isVisible() && line->height() > 0;
    }
};

TEST_F(RepetitionStopTest, AStoppedReplyKeepsItsTextAndSaysWhy)
{
    // The run of x arrives over two pieces, so the guard sees it at the end of the text.
    QList<QByteArray> pieces{
        "Here is the plan.\\n\\n", "| Step | Code |\\n", "|---|---|\\n", "| one | xxxxxx", "xxxxxxx", " |\\n"};
    for (int i = 0; i < 40; ++i)
        pieces.append("over and ");
    pieces.append("This never arrives.");
    const ChatMessage stopped = replyTo(streamOf(pieces));
    // The table's run of x is content; the endless phrase is the loop.
    EXPECT_TRUE(stopped.content.startsWith(QStringLiteral("Here is the plan.\n\n| Step | Code |\n|---|---|\n| one | "
                                                          "xxxxxxxxxxxxx |\nover and over and ")))
        << stopped.content.toStdString();
    EXPECT_FALSE(stopped.content.contains(QStringLiteral("never arrives")));
    EXPECT_LT(stopped.content.count(QStringLiteral("over and")), 40);
    ASSERT_TRUE(stopped.stats);
    EXPECT_EQ(stopped.stats->stop_reason, QStringLiteral("repetition"));

    QmlTestHarness qml;
    EXPECT_TRUE(stopLineShown(qml, chat, stopped));

    // A reply that ends by itself carries no mark and no line.
    const ChatMessage whole = replyTo(streamOf({"All ", "done."}));
    EXPECT_EQ(whole.content, QStringLiteral("All done."));
    EXPECT_FALSE(whole.stats && whole.stats->stop_reason == QStringLiteral("repetition"));
    EXPECT_FALSE(stopLineShown(qml, chat, whole));
    EXPECT_TRUE(qml.warnings().isEmpty()) << qml.warnings().join(u'\n').toStdString();
}

} // namespace
