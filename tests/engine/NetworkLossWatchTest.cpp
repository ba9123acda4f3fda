// The network-loss watch: a reply streaming from a LAN server stops with a
// clear message after a confirmed loss of the network, and goes on after a
// short drop or when the server still answers. Connectivity comes from a fake
// source; the servers are on 127.0.0.1.
#include "ChatProviderFixture.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/network/NetworkStatusService.h"
#include "support/ChatProviderTestAccess.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/NetworkPreflightError.h"
#include "utils/ServerReachability.h"

#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Adds a hand-driven connectivity source and a slow streaming server to the chat fixture, so a
// test can change the network while a reply is arriving.
class NetworkLossWatchTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        NetworkStatusService &status = NetworkStatusService::instance();
        // The status service is a single shared instance, so state from an earlier test is cleared
        // before the fake source goes in. initialize() comes after the factory is set, so that it
        // picks up this source.
        status.resetForTests();
        status.setSourceFactory([this] {
            NetworkStatusService::Source source;
            source.query = [this] { return kinds; };
            // Keeps the service's callback; connectivity() calls it later and would throw if
            // nothing had been registered.
            source.listen = [this](std::function<void(QList<ConnectivityKind>)> changed) { push = std::move(changed); };
            return source;
        });
        status.initialize();
        // A cached answer about a server could otherwise stand in for the probe that these tests
        // depend on.
        ServerReachability::clearCache();
        ASSERT_TRUE(server.listen());
        // A reply of 40 pieces, 50 ms apart: long enough to act while it streams.
        QList<QByteArray> pieces;
        // 40 pieces at 50 ms make a reply of about two seconds. The numbers w0 to w39 show how far
        // it got.
        for (int i = 0; i < 40; ++i)
            pieces.append("data: {\"choices\":[{\"delta\":{\"content\":\"w" + QByteArray::number(i) + " \"}}]}\n\n");
        pieces.append("data: [DONE]\n\n");
        server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream(pieces, 50));
    }
    void TearDown() override
    {
        // The source's lambdas hold a pointer to this fixture, so the service must let go of them
        // before the object is destroyed.
        NetworkStatusService::instance().resetForTests();
        ChatProviderFixture::TearDown();
    }

    void connectivity(QList<ConnectivityKind> next)
    {
        // The stored value changes before the push, so a query made from within the callback
        // already sees the new state.
        kinds = next;
        push(next);
    }

    // Starts a send and waits until its reply streams.
    QCoro::Task<> startStreaming(const QString &probeUri)
    {
        const AppSettings settings =
            openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
        TestUtil::await(provider.createNewConversation());
        conversationId = provider.currentConversationId();
        QCoro::Task<> send = provider.sendMessage(QStringLiteral("Tell me"), settings, nullptr, nullptr);
        // Waits for up to ten seconds until a stream client is active, since a change of network
        // before that would not hit a running reply.
        EXPECT_TRUE(QTest::qWaitFor([] { return LMStudioService::activeStreamClientCount() > 0; }, 10000));
        ChatProviderTestAccess::setLanStreamTarget(provider, QStringLiteral("LM Studio"),
                                                   QStringLiteral("192.168.1.20"), probeUri);
        return send;
    }

    // Reads the saved rows from the database, not the provider's list in memory.
    QList<ChatMessage> stored() { return TestUtil::await(db.getMessagesForConversation(conversationId)); }

    QList<ConnectivityKind> kinds{ConnectivityKind::wifi};
    std::function<void(QList<ConnectivityKind>)> push;
    FakeHttpServer server;
    QString conversationId;
};

} // namespace

// Wi-Fi, Ethernet or a VPN counts as still having the LAN, so mobile with VPN is no loss.
// Bluetooth alone is one, while an unknown state is not.
TEST_F(NetworkLossWatchTest, LostLan)
{
    struct Case {
        std::optional<QList<ConnectivityKind>> kinds;
        bool lost;
    };
    using K = ConnectivityKind;
    const Case cases[] = {
        {QList<K>{K::none}, true},      {QList<K>{K::mobile}, true},          {QList<K>{K::wifi}, false},
        {QList<K>{K::ethernet}, false}, {QList<K>{K::mobile, K::vpn}, false}, {std::nullopt, false},
        {QList<K>{K::bluetooth}, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ChatProviderTestAccess::lostLan(NetworkSnapshot{c.kinds}), c.lost)
            << NetworkSnapshot{c.kinds}.toString().toStdString();
    }
}

TEST_F(NetworkLossWatchTest, AConfirmedLossStopsTheReplyWithTheLostWifiMessage)
{
    // Nothing listens on this port, so the probe cannot find the server and the loss can be
    // confirmed.
    QCoro::Task<> send = startStreaming(QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()));
    connectivity({ConnectivityKind::mobile});
    TestUtil::await(std::move(send));

    const QString message = NetworkPreflightError::lostWifiMessage(QStringLiteral("LM Studio"));
    EXPECT_EQ(message, QStringLiteral("Lost connection to LM Studio — your phone left the Wi-Fi."));
    // The stop's own clean-up has run; the loss is still what the chat says.
    ASSERT_TRUE(provider.error());
    EXPECT_EQ(*provider.error(), message);
    EXPECT_EQ(provider.errorDetail().value_or(QString()),
              QStringLiteral("Network check: Wi-Fi dropped while streaming from 192.168.1.20."));
    EXPECT_FALSE(provider.isSendingMessage());
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    // What had arrived is kept; the reply did not run to its end.
    const QList<ChatMessage> rows = stored();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[1].content.startsWith(QLatin1String("w0 ")));
    // The last piece is w39; its absence shows that the reply was cut off and did not simply
    // finish.
    EXPECT_FALSE(rows[1].content.contains(QLatin1String("w39")));
}

// In each case only one thing can save the reply: the quick return of Wi-Fi, with a probe address
// that is closed, or the answering server, with the network left on mobile.
TEST_F(NetworkLossWatchTest, AShortDropOrAServerThatStillAnswersDoesNotStopTheReply)
{
    struct Case {
        const char *name;
        bool comesBack; // the network returns before the loss is confirmed
        bool serverAnswers;
    };
    const Case cases[] = {{"Wi-Fi back within the debounce", true, false},
                          {"the server still answers the probe", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Back to Wi-Fi first, so that no case inherits the network state of the one before.
        connectivity({ConnectivityKind::wifi});
        const QString probe = c.serverAnswers ? server.baseUrlString()
                                              : QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
        QCoro::Task<> send = startStreaming(probe);
        connectivity({ConnectivityKind::mobile});
        // Follows the drop directly, with no event loop in between, so no timer can fire before
        // the network is back.
        if (c.comesBack) connectivity({ConnectivityKind::wifi});
        TestUtil::await(std::move(send));
        // The streamed text is evaluated only when the check fails, which is when an error is
        // present to dereference.
        EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
        const QList<ChatMessage> rows = stored();
        // Each case has a new conversation, so there are two rows again: the question and the full
        // reply.
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[1].content.endsWith(QLatin1String("w39 ")));
    }
}
