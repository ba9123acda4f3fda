// Compaction of a long chat into a summary, on a real temporary chat_app.db
// with a scripted server and with a real llama-server.
#include "ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTest>

using json = nlohmann::ordered_json;

namespace
{

// Nine tenths of the loaded context are usable, rounded down. The summary gets a quarter of that,
// held between 64 and 2048, and the transcript gets what is left after the system text.
TEST(CompactionBudgets, FollowTheLoadedContext)
{
    const QString system = ChatCompaction::compactSystemText(false);
    // The length is pinned because the transcript budget depends on it: 251 characters at four to
    // a token, rounded up, match the 63 tokens taken off in the rows below.
    EXPECT_EQ(system.size(), 251);
    struct Case {
        qint64 loaded, usable, summary, transcript;
    };
    // For 8192: 7372 usable, 7372 / 4 = 1843 for the summary and 7372 - 1843 - 63 = 5466 for the
    // transcript. A million hits the upper limit of 2048. At 100 the remainder would be negative
    // (90 - 64 - 63), yet the transcript gets 64; at 71 the usable 63 are below the smallest
    // summary and it gets 0.
    for (const Case &c : {Case{8192, 7372, 1843, 5466}, Case{1'000'000, 900'000, 2048, 900'000 - 2048 - 63},
                          Case{100, 90, 64, 64}, Case{71, 63, 64, 0}}) {
        SCOPED_TRACE(c.loaded);
        const ChatCompaction::CompactBudgets b = ChatCompaction::compactBudgets(c.loaded, system);
        EXPECT_EQ(b.usable, c.usable);
        EXPECT_EQ(b.summaryTokens, c.summary);
        EXPECT_EQ(b.transcriptTokens, c.transcript);
    }
    // An earlier summary goes in as a turn of its own, with its label on a separate line, while
    // the speakers' labels share a line with their text. A blank line parts the turns.
    EXPECT_EQ(ChatCompaction::formatTurnsAsTranscript({{QStringLiteral("summary"), QStringLiteral("Earlier")},
                                                       {QStringLiteral("user"), QStringLiteral("Hi")},
                                                       {QStringLiteral("assistant"), QStringLiteral("Hello")}}),
              QStringLiteral("Previous summary:\nEarlier\n\nUser: Hi\n\nAssistant: Hello"));
}

class ChatCompactionTest : public ChatProviderFixture
{
protected:
    // The base set-up has to run first, so that the clock passed here is the last one set.
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
    }

    // Makes a stored chat of two exchanges and returns its id. The newest message is a2, which is
    // therefore the cover point that the tests expect after a compaction.
    QString longChat()
    {
        TestUtil::await(provider.createNewConversation());
        TestUtil::await(provider.editing().appendMessagesToCurrent(
            {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("My name is Ada"), 1),
             message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Hello Ada"), 2),
             message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("I like hiking"), 3),
             message(QStringLiteral("a2"), QStringLiteral("assistant"), QStringLiteral("Noted"), 4)}));
        ChatConversation c = *provider.currentConversation();
        // A response id is planted so that a test can see the compaction remove it. The change is
        // made on a copy and takes effect through updateConversation.
        c.lastResponseId = QStringLiteral("resp_old");
        TestUtil::await(provider.updateConversation(c));
        return c.id;
    }

    // Reads the settings back from the database instead of the provider's memory, so a value found
    // here has really been stored. An unknown id gives a null json, on which contains() is false
    // and value() throws.
    json storedSettings(const QString &id)
    {
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations())) {
            if (c.id == id) return c.settings.json();
        }
        return json();
    }
};

TEST_F(ChatCompactionTest, ASummaryCoversTheChatAndASecondOneFoldsItIn)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The replies are served in this order, one for each compaction. The first has a think block,
    // which must not end up in the stored summary.
    server.routeSequence("POST", "/v1/chat/completions",
                         {sseReply("<think>hmm</think>Ada likes hiking."), sseReply("Ada, a hiker.")});
    const AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
    const QString id = longChat();

    TestUtil::await(provider.compaction().compactCurrentConversation(settings, nullptr, nullptr));
    EXPECT_FALSE(provider.isCompacting());
    EXPECT_TRUE(provider.canStartSend());
    EXPECT_FALSE(provider.openChat().takePendingToast());
    json stored = storedSettings(id);
    EXPECT_EQ(stored.value("compactSummary", ""), "Ada likes hiking.");
    EXPECT_EQ(stored.value("compactThroughMessageId", ""), "a2");
    // The id set by longChat has to be gone once the summary is in place.
    EXPECT_FALSE(provider.currentConversation()->lastResponseId);
    EXPECT_EQ(provider.history().compactSummary(), QStringLiteral("Ada likes hiking."));
    const QByteArray first = server.lastRequest().body;
    EXPECT_TRUE(first.contains("You compress a conversation"));
    EXPECT_TRUE(first.contains("User: My name is Ada"));
    // Compares the raw body, so it relies on the JSON being written without a space after the
    // colon.
    EXPECT_TRUE(first.contains("\"temperature\":0.2"));

    // Nothing new: the summary alone is summarised again, same cover point.
    TestUtil::await(provider.compaction().compactCurrentConversation(settings, nullptr, nullptr));
    stored = storedSettings(id);
    EXPECT_EQ(stored.value("compactSummary", ""), "Ada, a hiker.");
    EXPECT_EQ(stored.value("compactThroughMessageId", ""), "a2");
    const QByteArray second = server.lastRequest().body;
    // The body is JSON text, in which the line break after the label is the two characters
    // backslash and n; hence the doubled backslash.
    EXPECT_TRUE(second.contains("Previous summary:\\nAda likes hiking."));
    // Messages up to the cover point are represented by the summary alone and are not sent a
    // second time.
    EXPECT_FALSE(second.contains("My name is Ada"));
    // The messages themselves stay.
    EXPECT_EQ(TestUtil::await(db.getMessagesForConversation(id)).size(), 4);
}

TEST_F(ChatCompactionTest, NoSendDuringACompactionAndAStopStoresNothing)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The reply is delayed so that the request is still open when the send and the stop below take
    // place.
    server.route("POST", "/v1/chat/completions", sseReply("Slow summary", 3000));
    const AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
    const QString id = longChat();

    // The task is kept and not awaited here: the compaction starts with the call and goes on
    // whenever the event loop runs, as it does while waiting for the request.
    auto compaction = provider.compaction().compactCurrentConversation(settings, nullptr, nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(provider.isCompacting());
    EXPECT_EQ(provider.streamingStatus(), QStringLiteral("Compacting chat…"));
    // The send comes back without an error to handle and without storing the message, so the chat
    // keeps its four messages.
    TestUtil::await(provider.sendMessage(QStringLiteral("Are you there?"), settings, nullptr, nullptr));
    EXPECT_EQ(TestUtil::await(db.getMessagesForConversation(id)).size(), 4);

    provider.stopGeneration();
    // The flag goes at once; sends wait until the request itself has ended.
    EXPECT_FALSE(provider.isCompacting());
    // Awaiting the stopped compaction lets its request end; only after that may a new send start.
    TestUtil::await(std::move(compaction));
    EXPECT_TRUE(provider.canStartSend());
    EXPECT_FALSE(storedSettings(id).contains("compactSummary"));
    // Stopping is the user's own choice, so it is not reported as a failure.
    EXPECT_FALSE(provider.openChat().takePendingToast());
}

TEST_F(ChatCompactionTest, WithoutAModelOrAnythingToCompressANoticeSaysSo)
{
    TestUtil::await(provider.createNewConversation());
    // Default settings name no model, and this is noticed before the chat is looked at: the chat
    // is empty too, but the notice is about the model.
    TestUtil::await(provider.compaction().compactCurrentConversation(AppSettings(), nullptr, nullptr));
    EXPECT_EQ(provider.openChat().takePendingToast(), ChatToast::compactNeedModel);

    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    TestUtil::await(provider.compaction().compactCurrentConversation(
        routeToServer(server.baseUrlString(), QStringLiteral("m1")), nullptr, nullptr));
    // Now there is a model but the chat has no messages. The compaction gives up before it
    // contacts the server, as the request count of 0 shows.
    EXPECT_EQ(provider.openChat().takePendingToast(), ChatToast::compactFailed);
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_FALSE(provider.isCompacting());
}

TEST_F(ChatCompactionTest, ASummaryFromARealServerIsStored)
{
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    AppSettings settings = routeToServer(peer.baseUrl().toString(), peer.modelAlias());
    // By the budget rule 512 * 0.9 gives 460 usable tokens, and a quarter of them is 115.
    settings.contextWindow = 512; // a short summary: 115 tokens at most
    const QString id = longChat();
    TestUtil::await(provider.compaction().compactCurrentConversation(settings, nullptr, nullptr));
    EXPECT_FALSE(provider.openChat().takePendingToast());
    const json stored = storedSettings(id);
    ASSERT_TRUE(stored.contains("compactSummary"));
    // The wording of a real model can't be foreseen, so the test only asks for text that is more
    // than white space.
    EXPECT_FALSE(QString::fromStdString(stored.value("compactSummary", "")).trimmed().isEmpty());
    EXPECT_EQ(stored.value("compactThroughMessageId", ""), "a2");
}

} // namespace
