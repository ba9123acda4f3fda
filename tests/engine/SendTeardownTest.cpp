// The app quits while a send waits: on a reachability probe, on the model
// preparation of LM Studio, or on a model the server loads before it answers.
// The engine is destroyed during the wait; when the wait ends the send must end
// without touching it (AddressSanitizer reports any use of the freed engine).
#include "ChatProviderFixture.h"
#include "services/network/NetworkStatusService.h"
#include "support/FakeHttpServer.h"
#include "support/FakeLmStudio.h"
#include "support/FakeLoadPresenter.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"
#include "utils/ServerReachability.h"

#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace
{

// A port on 127.0.0.1 where a new connection neither opens nor fails: the
// socket listens but never accepts, and its queue is already full, so the
// kernel drops further connection requests and the client waits.
class StalledPort
{
public:
    StalledPort()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return;
        if (::listen(m_listener, 0) != 0) return;
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
    }
    ~StalledPort()
    {
        for (const int filler : m_fillers)
            ::close(filler);
        if (m_listener >= 0) ::close(m_listener);
    }
    StalledPort(const StalledPort &) = delete;
    StalledPort &operator=(const StalledPort &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

class SendTeardownTest : public ChatProviderFixture
{
protected:
    void TearDown() override
    {
        NetworkStatusService::instance().resetForTests();
        ServerReachability::clearCache();
        ChatProviderFixture::TearDown();
    }

    // Starts a send on an engine of its own, waits until `waiting` holds, then
    // destroys the engine (the app quits) and waits for the send to end by itself.
    void quitDuring(const AppSettings &settings, SettingsProvider *owner,
                    const std::function<bool(const ChatProvider &)> &waiting, int endWithinMs)
    {
        auto engine = std::make_unique<ChatProvider>();
        engine->setDatabaseService(&db);
        engine->setCloudProvidersSource({});
        TestUtil::await(engine->createNewConversation());
        presenter.reloadAnswer = false; // the chat never needs a dialog here; none is accepted
        QCoro::Task<> send = engine->sendMessage(QStringLiteral("Hello"), settings, owner, &presenter);
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting(*engine); }, 10000));
        QTest::qWait(100);
        ASSERT_FALSE(send.isReady()) << "the send should still wait";
        engine.reset();
        EXPECT_TRUE(QTest::qWaitFor([&send] { return send.isReady(); }, endWithinMs));
    }

    FakeLoadPresenter presenter;
};

} // namespace

TEST_F(SendTeardownTest, QuittingWhileTheServerIsProbedEndsTheSendQuietly)
{
    // Offline, so the server is probed before the request; the probe hangs.
    NetworkStatusService &status = NetworkStatusService::instance();
    status.resetForTests();
    status.setSourceFactory([] {
        NetworkStatusService::Source source;
        source.query = [] { return QList<ConnectivityKind>{ConnectivityKind::none}; };
        source.listen = [](std::function<void(QList<ConnectivityKind>)>) {};
        return source;
    });
    status.initialize();
    ServerReachability::clearCache();
    StalledPort stalled;
    ASSERT_NE(stalled.port(), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(stalled.port());
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("lmStudio");
    settings.serverUrl = url;
    settings.selectedModel = QStringLiteral("m1");
    // Through a paired host the address counts as public, so only being
    // offline makes the probe.
    settings.isRemoteActive = true;
    settings.remoteServerUrl = url;
    // The status line names the server right before the probe starts; the
    // probe gives up after its time-out and the send then ends.
    quitDuring(
        settings, nullptr,
        [](const ChatProvider &engine) {
            return engine.streamingStatus() && engine.streamingStatus()->startsWith(QLatin1String("Connecting to"));
        },
        ServerReachability::kDefaultTimeoutMs + ServerReachability::kWaitSlackMs + 3000);
}

TEST_F(SendTeardownTest, QuittingWhileLmStudioPreparesOrLoadsTheModelEndsTheSendQuietly)
{
    struct Case {
        const char *name;
        const char *delayedPath; // answered late
        const char *method;
    };
    for (const Case &c : {Case{"model list of the preparation", "/api/v1/models", "GET"},
                          Case{"model loaded by the chat request", "/api/v1/chat", "POST"}}) {
        SCOPED_TRACE(c.name);
        FakeSettingsServices fake;
        FakeLmStudio lms;
        ASSERT_TRUE(lms.start());
        std::unique_ptr<SettingsProvider> owner = lms.settingsOwner(fake);
        SettingsProviderTestPeer::record(*owner).selectedModel = lms.key;
        const QString path = QString::fromLatin1(c.delayedPath);
        FakeHttpServer::Response late =
            path == QLatin1String("/api/v1/models")
                ? FakeHttpServer::Response::json(QByteArray::fromStdString(
                      nlohmann::ordered_json{{"models", {FakeLmStudio::entryOf(lms.key, "Model 7B", {})}}}.dump()))
                : FakeHttpServer::Response::stream({"event: message.delta\ndata: {\"type\":\"message.delta\","
                                                    "\"content\":\"Hi\"}\n\n"},
                                                   0, "text/event-stream");
        late.delayMs = 1500;
        lms.server.route(c.method, path, late);
        AppSettings settings = owner->settings();
        quitDuring(
            settings, owner.get(), [&lms, &path](const ChatProvider &) { return lms.server.requestCount(path) > 0; },
            10000);
    }
}
