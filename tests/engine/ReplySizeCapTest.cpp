// A server that never stops writing: the reply is stopped at its stated size,
// kept up to there, and the chat says why.
#include "providers/chat/ReplySizeCap.h"
#include "ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace
{

class ReplySizeCapTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
    }
};

} // namespace

TEST_F(ReplySizeCapTest, AnEndlessReplyStopsAtTheCapAndKeepsWhatArrived)
{
    // Words that never repeat as a passage (so the repetition stop stays out
    // of it), in events of about 2,000 characters, half again past the cap.
    QList<QByteArray> events;
    qsizetype total = 0;
    int word = 0;
    while (total < ReplySizeCap::kMaxReplyChars * 3 / 2) {
        QByteArray text;
        while (text.size() < 2000)
            text += "w" + QByteArray::number(word++) + ' ';
        total += text.size();
        events.append("data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\n");
    }
    events.append("data: [DONE]\n\n");
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream({events.join()}, 0));
    const AppSettings settings =
        openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);

    const QString id = sendInNewChat(settings, QStringLiteral("Go on forever"));
    EXPECT_EQ(provider.error(), ReplySizeCap::stopMessage());
    const QList<ChatMessage> rows = TestUtil::await(db.getMessagesForConversation(id));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].role, QStringLiteral("assistant"));
    EXPECT_EQ(rows[1].content.size(), ReplySizeCap::kMaxReplyChars);
    EXPECT_TRUE(rows[1].content.startsWith(QLatin1String("w0 w1 w2 ")));
}
