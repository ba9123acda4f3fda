// The settings owner entering and leaving remote access with a real host on
// 127.0.0.1: which fields change, which local addresses come back, the
// health check, the LAN path and the host status; and USB mode.
#include "RemoteTestSupport.h"

#include "remote/RemoteAccessService.h"
#include "remote/UsbBridgeService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/profiles/ServerProfileService.h"
#include "support/FakeSettingsServices.h"
#include "support/SettingsProviderTestPeer.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// Runs a SettingsProvider against the loopback host of the base fixture. The fake services record
// calls and keep the cloud providers in a list, while the remote access steps under test are the
// provider's own. Each test starts from a home server address and key that differ from the
// relay's, so a restored value can be told from one left behind.
class RemoteSettingsTest : public RemoteHostFixture
{
protected:
    void SetUp() override
    {
        RemoteHostFixture::SetUp();
        // The hooks are changed on this copy before the provider is built from it; the constructor
        // call below is the point by which they must all be in place.
        auto services = fake.make();
        // Remote access runs as the owner's own.
        services.remote.resumeRemoteAccess = {};
        services.remote.restoreLocalProviderUrls = {};
        services.models.loadModelsAfterStartup = {};
        // The hooks capture this pointer to the fixture's fake, so the fake has to outlive the
        // provider. TearDown resets the provider before any member is destroyed.
        FakeSettingsServices *self = &fake;
        // Saves by id: a known provider is replaced at its place in the list, an unknown one goes
        // to the end. Because the place is kept, tests can read providers.at(0) before and after a
        // rebind and find the same provider.
        services.cloud.saveCloudProvider = [self](CloudApiProvider provider) -> QCoro::Task<void> {
            self->calls.append(QStringLiteral("saveCloudProvider"));
            bool replaced = false;
            for (CloudApiProvider &p : self->providers) {
                if (p.id == provider.id) {
                    p = provider;
                    replaced = true;
                }
            }
            if (!replaced) self->providers.append(provider);
            co_return;
        };
        // Only notes the call, as no real bridge runs behind the fake; the USB mode test looks for
        // this entry.
        services.remote.stopUsbBridge = [self]() -> QCoro::Task<void> {
            self->calls.append(QStringLiteral("stopUsbBridge"));
            co_return;
        };
        profileStore.install(services);
        provider = std::make_unique<SettingsProvider>(services);
        provider->setSaveDelay(0);
        // Starts from the provider's own defaults and changes two fields, then writes the whole
        // record back through the test peer, so no save or mode change is set off.
        AppSettings start = provider->settings();
        start.serverUrl = QStringLiteral("http://192.168.1.20:1234");
        start.apiToken = QStringLiteral("lm-key");
        SettingsProviderTestPeer::record(*provider) = start;
    }

    // The provider goes while the host is still up, then the base fixture stops the host. The
    // other way round, the provider's health check and status reads could still be aimed at
    // servers that are gone.
    void TearDown() override
    {
        provider.reset();
        // With no event loop running between tests, objects handed to deleteLater would linger. A
        // null receiver delivers the pending deletions of all objects in this thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RemoteHostFixture::TearDown();
    }

    // Builds the link the host would show and puts it through the real parser, so the tests start
    // from what a scanned code gives. The fingerprint is the one the LAN server reported at start,
    // which makes the pin match.
    RemoteConnectionInfo pairing(const QString &backends = QStringLiteral("parvelDesktop,lmStudio"))
    {
        return RemoteAccessService::parseQrCode(pairingLink(fingerprint, backends)).value();
    }

    // Keeps the event loop turning until the LAN path reaches the wanted state, for at most ten
    // seconds, and returns whether it did. The path changes after a probe, so reading it right
    // after activation would be too early.
    bool waitForLan(bool active)
    {
        return QTest::qWaitFor([active] { return HomeLanPath::instance().isActive() == active; }, 10000);
    }

    FakeSettingsServices fake;
    InMemoryServerProfiles profileStore;
    // Held by pointer so that SetUp can build it after the hooks are changed and TearDown can
    // destroy it ahead of the host.
    std::unique_ptr<SettingsProvider> provider;
};

// Takes one pairing through activate, deactivate, reactivate and clear. Each stage starts from the
// state the one before left, so the order of the blocks matters.
TEST_F(RemoteSettingsTest, EntersLeavesAndReentersKeepingThePairing)
{
    // Ollama is not among the back-ends of the default pairing, so activation has to choose
    // another kind.
    SettingsProviderTestPeer::record(*provider).activeProviderKind = QStringLiteral("ollama");
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing()));
    const AppSettings &s = provider->settings();
    EXPECT_TRUE(s.isRemoteActive);
    EXPECT_EQ(s.remoteServerUrl, relayUrl());
    EXPECT_EQ(s.remoteAuthToken, kToken);
    EXPECT_EQ(s.serverUrl, relayUrl());
    // The home address is put aside when the relay takes its place in serverUrl; leaving remote
    // access reads it back from here.
    EXPECT_EQ(s.savedLocalServerUrl, QStringLiteral("http://192.168.1.20:1234"));
    // The host does not share Ollama: its own runtime serves.
    EXPECT_EQ(s.activeProviderKind, QStringLiteral("parvelDesktop"));
    EXPECT_FALSE(fake.activeProviderId);
    EXPECT_EQ(s.remoteLanUrls, QStringList{lanUrl()});
    EXPECT_EQ(s.remoteLanFingerprint, fingerprint);
    EXPECT_TRUE(provider->remoteHost().remoteAccessService().isHealthCheckRunning());
    EXPECT_TRUE(provider->remoteHost().remoteAccessService().activeHost());
    // The LM Studio key belongs to the user's own server, never to the relay.
    EXPECT_FALSE(provider->lmStudioService().apiTokenBaseUrl);
    EXPECT_TRUE(waitForLan(true));

    TestUtil::await(provider->remoteHost().deactivateRemoteAccess());
    EXPECT_FALSE(provider->settings().isRemoteActive);
    EXPECT_EQ(provider->settings().serverUrl, QStringLiteral("http://192.168.1.20:1234"));
    // Leaving keeps the relay address, which is what lets the reactivation below work without a
    // new pairing.
    EXPECT_EQ(provider->settings().remoteServerUrl, relayUrl());
    EXPECT_FALSE(provider->remoteHost().remoteAccessService().isHealthCheckRunning());
    EXPECT_FALSE(HomeLanPath::instance().isEnabled());
    EXPECT_FALSE(provider->remoteHost().remoteAccessService().activeHost());
    // Back on the home server, the key is tied to that address again.
    EXPECT_EQ(provider->lmStudioService().apiTokenBaseUrl, QStringLiteral("http://192.168.1.20:1234"));

    // Takes no pairing argument: the stored address and token are all it has to go by.
    TestUtil::await(provider->remoteHost().reactivateRemoteAccess());
    EXPECT_TRUE(provider->settings().isRemoteActive);
    EXPECT_EQ(provider->settings().serverUrl, relayUrl());
    // The host counts as online only once a status answer has come in, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([this] { return provider->remoteHost().isRemoteHostOnline(); }, 10000));
    EXPECT_EQ(provider->remoteHost().remoteHostLocationTitle(),
              QStringLiteral("Parvel Zudu on your Linux PC")); // the host says linux
    // The fixture gives the host a port for LM Studio, and the host reports each kind with a port
    // as reachable.
    EXPECT_TRUE(provider->remoteHost().isRemoteBackendReachable(ProviderKind::lmStudio));
    EXPECT_TRUE(waitForLan(true));

    // Called while remote access is still active, so it has to do both jobs: bring the home
    // address back and forget the pairing with everything saved beside it.
    TestUtil::await(provider->remoteHost().clearRemoteAccess());
    const AppSettings &c = provider->settings();
    EXPECT_FALSE(c.isRemoteActive);
    EXPECT_FALSE(c.remoteServerUrl);
    EXPECT_FALSE(c.remoteAuthToken);
    EXPECT_FALSE(c.savedLocalServerUrl);
    EXPECT_TRUE(c.remoteBackends.isEmpty());
    EXPECT_TRUE(c.remoteLanUrls.isEmpty());
    EXPECT_EQ(c.serverUrl, QStringLiteral("http://192.168.1.20:1234"));
    EXPECT_FALSE(provider->remoteHost().isRemoteHostOnline());
    EXPECT_FALSE(HomeLanPath::instance().isEnabled());
}

// A provider entry of the active kind is pointed at the relay while remote access is on, and gets
// its own address back afterwards. The jan entry is the control: its address must stay as it is
// throughout.
TEST_F(RemoteSettingsTest, BindsALocalServerKindToTheRelayAndRestoresIt)
{
    fake.providers = {fakeCloudProvider(QStringLiteral("my-ollama"), CloudApiType::ollama,
                                        QStringLiteral("http://192.168.1.30:11434")),
                      fakeCloudProvider(QStringLiteral("my-jan"), CloudApiType::jan, QStringLiteral("http://x"))};
    fake.activeProviderId = QStringLiteral("my-ollama");
    SettingsProviderTestPeer::record(*provider).activeProviderKind = QStringLiteral("ollama");
    // This host does offer ollama, so the kind stays and its provider is rebound rather than
    // dropped.
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing(QStringLiteral("lmStudio,ollama"))));
    EXPECT_EQ(provider->settings().activeProviderKind, QStringLiteral("ollama"));
    EXPECT_EQ(fake.providers.at(0).baseUrl, relayUrl());
    EXPECT_EQ(fake.activeProviderId, QStringLiteral("my-ollama"));
    // Stops the test here if nothing was saved, since the next line dereferences the result.
    ASSERT_TRUE(provider->settings().savedLocalProviderBaseUrls.find(QStringLiteral("ollama")));
    EXPECT_EQ(*provider->settings().savedLocalProviderBaseUrls.find(QStringLiteral("ollama")),
              QStringLiteral("http://192.168.1.30:11434"));

    // Pairing again while active keeps the first saved addresses.
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing(QStringLiteral("lmStudio,ollama"))));
    EXPECT_EQ(provider->settings().savedLocalServerUrl, QStringLiteral("http://192.168.1.20:1234"));

    TestUtil::await(provider->remoteHost().deactivateRemoteAccess());
    EXPECT_EQ(fake.providers.at(0).baseUrl, QStringLiteral("http://192.168.1.30:11434"));
    EXPECT_EQ(fake.providers.at(1).baseUrl, QStringLiteral("http://x")); // never on the relay
    // The addresses were restored by the deactivation above, so clearing has only the saved map
    // left to empty.
    TestUtil::await(provider->remoteHost().clearRemoteAccess());
    EXPECT_TRUE(provider->settings().savedLocalProviderBaseUrls.isEmpty());
}

// The current kind stays when the host offers it or when the host lists nothing. Otherwise the
// host's own runtime is taken if offered: ollama against "parvelDesktop,lmStudio" becomes
// parvelDesktop. Without that runtime, lmStudio takes over, as the last case shows.
TEST_F(RemoteSettingsTest, KindFollowsWhatTheHostOffers)
{
    struct Case {
        const char *current;
        const char *offered;
        const char *expected;
    };
    const Case cases[] = {{"lmStudio", "", "lmStudio"},
                          {"ollama", "parvelDesktop,lmStudio", "parvelDesktop"},
                          {"jan", "parvelDesktop,jan", "jan"},
                          {"parvelDesktop", "lmStudio", "lmStudio"}};
    for (const Case &c : cases) {
        // Clearing first makes each case a fresh activation, and the kind is set after it so that
        // clearing cannot change the value under test.
        TestUtil::await(provider->remoteHost().clearRemoteAccess());
        SettingsProviderTestPeer::record(*provider).activeProviderKind = QString::fromLatin1(c.current);
        RemoteConnectionInfo info = pairing();
        // Skipping empty parts turns "" into an empty list. Without it the list would hold one
        // empty name, and the first case would no longer be a host that offers nothing.
        info.backends = QString::fromLatin1(c.offered).split(QLatin1Char(','), Qt::SkipEmptyParts);
        TestUtil::await(provider->remoteHost().activateRemoteAccess(info));
        EXPECT_EQ(provider->settings().activeProviderKind, QString::fromLatin1(c.expected)) << c.current << c.offered;
    }
}

// The sync choice belongs to one host. It survives pairing with the same address again, but a
// different address resets both the choice and the note that the user was asked.
TEST_F(RemoteSettingsTest, AnotherHostTurnsHomeSyncOffAndAsksAgain)
{
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing()));
    SettingsProviderTestPeer::record(*provider).homeSyncEnabled = true;
    SettingsProviderTestPeer::record(*provider).homeSyncPrompted = true;
    // The same host again keeps the choice.
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing()));
    EXPECT_TRUE(provider->settings().homeSyncEnabled);
    RemoteConnectionInfo other = pairing();
    // Same relay server, another session path: that is enough to count as another host. The fake
    // relay answers 404 for this session, and the checks below read only the settings.
    other.url = relay.baseUrlString() + QStringLiteral("/s/other");
    TestUtil::await(provider->remoteHost().activateRemoteAccess(other));
    EXPECT_FALSE(provider->settings().homeSyncEnabled);
    EXPECT_FALSE(provider->settings().homeSyncPrompted);
}

// Sends six failed checks by hand and notes after which of them the host status was read again.
// Failures 2, 4 and 5 must cause no read.
TEST_F(RemoteSettingsTest, FailedHealthChecksRefreshTheHostStatusAfterOneThreeAndSix)
{
    stopLan(); // every status read goes through the relay, where the test counts them
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing()));
    // Finishes one read before counting starts, so that the reads seen in the loop come from the
    // failures.
    TestUtil::await(provider->remoteHost().refreshRemoteHostStatus());
    // Counts the status requests that reached the relay under this session; the value only grows,
    // so the loop compares it before and after each failure.
    const auto statusReads = [this] {
        return relay.requestCount(QStringLiteral("/s/") + kSession + "/parvel/host-status");
    };
    RemoteAccessService &service = provider->remoteHost().remoteAccessService();
    QList<int> refreshedAfter;
    for (int failure = 1; failure <= 6; ++failure) {
        const int before = statusReads();
        // Emitting the service's own signal stands in for a failed check and spares the test the
        // real interval.
        Q_EMIT service.status(RemoteConnectionStatus{false});
        // Leaves time for a read to reach the relay. One that took longer would be credited to the
        // next failure, giving a list such as 2 instead of 1.
        QTest::qWait(150);
        if (statusReads() > before) refreshedAfter.append(failure);
    }
    EXPECT_EQ(refreshedAfter, (QList<int>{1, 3, 6}));
    EXPECT_EQ(provider->remoteHost().remoteHealthFailures(), 6);
    // Paused: events are ignored.
    provider->onAppPaused();
    EXPECT_FALSE(service.isHealthCheckRunning());
    Q_EMIT service.status(RemoteConnectionStatus{false});
    // The count stood at 6 before the pause, so 0 shows both that pausing reset it and that the
    // event just sent was not added.
    EXPECT_EQ(provider->remoteHost().remoteHealthFailures(), 0);
    // The first resume re-tests and runs the health check again.
    TestUtil::await(provider->onAppResumed());
    EXPECT_TRUE(service.isHealthCheckRunning());
    // Failed checks and a pause do not end remote access: the app is still on the relay after
    // resuming.
    EXPECT_EQ(provider->settings().serverUrl, relayUrl());
}

// Kokoro is the host's speech server, not a chat back-end: the status says it
// runs either by its own flag or in the reachable map, and an offline host
// reaches nothing. The host record keeps a flag once given, so the cases that
// say no come first.
TEST_F(RemoteSettingsTest, TheHostsSpeechServerIsReachableByEitherWordOfTheStatus)
{
    // With the LAN server up, a status read could be answered by the real proxy instead of the
    // bodies set on the relay below.
    stopLan();
    struct Case {
        const char *name;
        // Spliced in after the backends array, which is why each text begins with a comma. The
        // last case gives a body that ends in "lmStudio"],"kokoroReady":true}.
        const char *extra;
        bool reachable;
    };
    const Case cases[] = {
        {"not mentioned", "", false},
        {"a text flag is not a yes", R"(,"kokoroReady":"true")", false},
        {"reachable map", R"(,"reachable":{"kokoro":true})", true},
        {"kokoroReady flag", R"(,"kokoroReady":true)", true},
    };
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing()));
    for (const Case &c : cases) {
        // Answers every GET on the relay with this body, in place of the fixture's route to the
        // proxy. It is set again for each case, since the body changes.
        relay.route("GET", "/*",
                    FakeHttpServer::Response::json(
                        QByteArray(R"({"ok":true,"platform":"linux","backends":["parvelDesktop","lmStudio"])") +
                        c.extra + "}"));
        TestUtil::await(provider->remoteHost().refreshRemoteHostStatus());
        // An offline host reaches nothing, so the cases that expect false would prove nothing
        // without this.
        ASSERT_TRUE(provider->remoteHost().isRemoteHostOnline()) << c.name;
        EXPECT_EQ(provider->remoteHost().isRemoteKokoroReachable(), c.reachable) << c.name;
        // A chat back-end's reachability is read apart from the speech server's.
        EXPECT_FALSE(provider->remoteHost().isRemoteBackendReachable(ProviderKind::lmStudio)) << c.name;
    }
    // From here every method and path fails. The speech server was reachable in the last case, so
    // a false below comes from the failed read.
    relay.route("*", "/*", FakeHttpServer::Response::withStatus(503));
    HomeLanPath::instance().disable();
    TestUtil::await(provider->remoteHost().refreshRemoteHostStatus());
    ASSERT_FALSE(provider->remoteHost().isRemoteHostOnline());
    EXPECT_FALSE(provider->remoteHost().isRemoteKokoroReachable());
}

TEST_F(RemoteSettingsTest, AFailedStatusReadClearsReachabilityButKeepsThePlatform)
{
    stopLan();
    // A status that does not mention the host's own runtime.
    relay.route(
        "GET", "/*",
        FakeHttpServer::Response::json(R"({"ok":true,"platform":"macos","backends":["parvelDesktop","lmStudio"],)"
                                       R"("reachable":{"lmStudio":true}})"));
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing()));
    // Awaited so that the first answer is in before the relay is made to fail.
    TestUtil::await(provider->remoteHost().refreshRemoteHostStatus());
    ASSERT_TRUE(provider->remoteHost().isRemoteHostOnline());
    EXPECT_TRUE(provider->remoteHost().isRemoteBackendReachable(ProviderKind::parvelDesktop)); // not mentioned: true
    relay.route("*", "/*", FakeHttpServer::Response::withStatus(503));
    HomeLanPath::instance().disable();
    TestUtil::await(provider->remoteHost().refreshRemoteHostStatus());
    EXPECT_FALSE(provider->remoteHost().isRemoteHostOnline());
    // A runtime the status leaves out counts as reachable only while the host is online.
    EXPECT_FALSE(provider->remoteHost().isRemoteBackendReachable(ProviderKind::parvelDesktop));
    // Only the start of the message is fixed, with the HTTP status in it; what follows is left
    // open.
    EXPECT_TRUE(
        provider->remoteHost().remoteHostStatusError()->startsWith(QStringLiteral("Can't reach your computer (503)")));
    // The pairing link says linux, so macos can only have come from the one status read that
    // succeeded.
    EXPECT_EQ(provider->remoteHost().remoteHostPlatform(), QStringLiteral("macos"));
}

// USB mode and remote access exclude each other. This goes from remote access into USB mode, asks
// for it twice, leaves, and then lets the bridge fail to start.
TEST_F(RemoteSettingsTest, UsbModeLeavesRemoteAccessAndComesBack)
{
    TestUtil::await(provider->remoteHost().activateRemoteAccess(pairing()));
    TestUtil::await(provider->remoteHost().activateUsbMode());
    EXPECT_TRUE(provider->settings().usbModeEnabled);
    EXPECT_FALSE(provider->settings().isRemoteActive);
    EXPECT_EQ(provider->settings().serverUrl, QStringLiteral("http://127.0.0.1:2347"));
    // When USB mode begins, serverUrl holds the relay address. The home address has to be the one
    // kept, or leaving USB mode would lead to the relay.
    EXPECT_EQ(provider->settings().savedLocalServerUrl, QStringLiteral("http://192.168.1.20:1234"));
    EXPECT_EQ(provider->settings().activeProviderKind, QStringLiteral("lmStudio"));
    // Taken after the first activation, so the second call is measured by what it adds and not by
    // a fixed total.
    const int starts = int(fake.calls.count(QStringLiteral("startUsbBridge")));
    TestUtil::await(provider->remoteHost().activateUsbMode()); // already on: nothing
    EXPECT_EQ(fake.calls.count(QStringLiteral("startUsbBridge")), starts);

    TestUtil::await(provider->remoteHost().deactivateUsbMode());
    EXPECT_FALSE(provider->settings().usbModeEnabled);
    EXPECT_EQ(provider->settings().serverUrl, QStringLiteral("http://192.168.1.20:1234"));
    // Leaving USB mode keeps the saved address as well as restoring it.
    EXPECT_EQ(provider->settings().savedLocalServerUrl, QStringLiteral("http://192.168.1.20:1234"));
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("stopUsbBridge")));

    fake.usbFails = true;
    // catchFailure hands back the error text of the failed task, so the exact reason can be
    // compared.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(provider->remoteHost().activateUsbMode())),
              QStringLiteral("port 2347 is taken"));
    // A bridge that did not start must not leave the mode switched on.
    EXPECT_FALSE(provider->settings().usbModeEnabled);
    EXPECT_TRUE(provider->connectionError()->startsWith(QStringLiteral("Failed to start USB bridge: ")));
}

// Uses a real bridge and a second provider, with plain sockets playing both ends: one is the
// computer on the control port, the other the app on the HTTP port. It follows the peer state, one
// carried request and the end of the mode.
TEST_F(RemoteSettingsTest, UsbModeRunsTheBridgeAndFollowsTheCable)
{
    // The owner's USB hooks, as the app wires them, on a bridge of the test's own.
    UsbBridgeService bridge;
    // Port 0 lets the system pick free ports, so the test does not collide with a bridge already
    // running. The real numbers are read from the bridge once it has started.
    bridge.setPortsForTesting(0, 0);
    auto services = fake.make();
    services.remote.resumeRemoteAccess = {};
    services.remote.restoreLocalProviderUrls = {};
    services.models.loadModelsAfterStartup = {};
    // The store keeps ownership. The hook needs its written return type, since a deduced one would
    // drop the reference and return by value.
    ServerProfileService *profilesPtr = profileStore.service.get();
    services.cloud.serverProfiles = [profilesPtr]() -> ServerProfileService & { return *profilesPtr; };
    // The hooks hold the bridge by reference. It is declared before the owner and is therefore
    // destroyed after it.
    services.remote.startUsbBridge = [&bridge] { return bridge.start(); };
    services.remote.setUsbBridgeToken = [&bridge](std::function<QString()> token) {
        bridge.setTokenProvider(std::move(token));
    };
    services.remote.stopUsbBridge = [&bridge] { return bridge.stop(); };
    services.remote.isUsbPeerConnected = [&bridge] { return bridge.isMacConnected(); };
    // Returns the connection, which gives the owner a handle to stop listening with; the end of
    // the test checks that it does.
    services.remote.listenToUsbConnection = [&bridge](QObject *context, std::function<void(bool)> onChange) {
        return QObject::connect(&bridge, &UsbBridgeService::connectionChanged, context, std::move(onChange));
    };
    SettingsProvider owner(services);
    owner.setSaveDelay(0);
    // The model reloads around the mode change reach nothing but this machine.
    SettingsProviderTestPeer::record(owner).serverUrl =
        QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
    // A pairing stored from before: remote access is off in USB mode, its token still goes on the cable.
    SettingsProviderTestPeer::record(owner).remoteServerUrl = relayUrl();
    SettingsProviderTestPeer::record(owner).remoteAuthToken = kToken;

    TestUtil::await(owner.remoteHost().activateUsbMode());
    ASSERT_TRUE(bridge.isRunning());
    EXPECT_FALSE(owner.remoteHost().isUsbPeerConnected());
    // Set up after the activation, so the changes made by switching the mode are not taken for
    // news of the cable.
    QSignalSpy changes(&owner, &SettingsProvider::changed);
    QTcpSocket mac;
    mac.connectToHost(QHostAddress::LocalHost, bridge.controlPort());
    // The connection alone makes the peer count as present; the socket has sent nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.remoteHost().isUsbPeerConnected(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.isEmpty(); }, 5000)) << "the screens hear of the cable";
    // The app's next request reaches the computer with the pairing's token.
    QTcpSocket app;
    app.connectToHost(QHostAddress::LocalHost, bridge.httpPort());
    ASSERT_TRUE(app.waitForConnected(5000));
    // The request carries no token of its own, so the one found in the frame below was added on
    // the way.
    app.write("GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray line;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The frame may arrive in pieces. They are collected until the marker shows, since a
            // single read could end in the middle of it.
            line += mac.readAll();
            return line.contains("\"type\":\"request\"");
        },
        5000));
    // The exact JSON member to look for, with its quotes: "x-parvel-token":"session-token".
    const QByteArray carried = "\"x-parvel-token\":\"" + kToken.toUtf8() + "\"";
    EXPECT_TRUE(line.contains(carried)) << line.constData();
    // The request is dropped unanswered; the test needed only its way to the computer.
    app.abort();
    mac.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.remoteHost().isUsbPeerConnected(); }, 5000));

    TestUtil::await(owner.remoteHost().deactivateUsbMode());
    EXPECT_FALSE(bridge.isRunning());
    // The port reads 0 again once the bridge has stopped.
    EXPECT_EQ(bridge.controlPort(), 0);
    // The owner no longer listens once USB mode is off.
    QTest::qWait(50);
    // Cleared after the wait, so late signals from leaving the mode are gone. Anything recorded
    // after this comes from the signal sent by hand on the next line.
    changes.clear();
    Q_EMIT bridge.connectionChanged(true);
    EXPECT_TRUE(changes.isEmpty());
}

// Starts from settings where remote access is off but a provider still carries the relay address.
// Loading has to notice the mismatch and put the saved address back.
TEST_F(RemoteSettingsTest, StartingWithRemoteAccessOffPointsRelayBoundProvidersBackHome)
{
    AppSettings stored;
    // Nothing listens on this port, so requests made while loading are refused and reach no real
    // server.
    stored.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
    stored.isRemoteActive = false;
    stored.remoteServerUrl = relayUrl();
    stored.remoteAuthToken = kToken;
    TextMap saved;
    // Saved under the provider kind, not its id: the "ollama" entry is what brings my-ollama back.
    saved.insert(QStringLiteral("ollama"), QStringLiteral("http://127.0.0.1:11434"));
    stored.savedLocalProviderBaseUrls = saved;
    // The settings and the providers have to be in the fake before loadSettings runs.
    fake.stored = stored;
    fake.providers = {fakeCloudProvider(QStringLiteral("my-ollama"), CloudApiType::ollama, relayUrl()),
                      fakeCloudProvider(QStringLiteral("my-jan"), CloudApiType::jan, QStringLiteral("http://x"))};
    TestUtil::await(provider->loadSettings());
    EXPECT_EQ(fake.providers.at(0).baseUrl, QStringLiteral("http://127.0.0.1:11434"));
    // This address is not the relay's and jan has no saved entry, so it stays.
    EXPECT_EQ(fake.providers.at(1).baseUrl, QStringLiteral("http://x"));
}
