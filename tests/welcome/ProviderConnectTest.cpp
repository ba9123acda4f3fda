// The connect sheet: address rules, the found-server state, what it sends, and
// that it reports "Connected" only once the profile is saved and active.
#include "WelcomeFixture.h"
#include "support/FakeSettingsServices.h"

namespace
{

// Runs the connect sheet's model against a loopback HTTP server. The address helpers are tested
// alone; the other tests take the sheet from the wizard, call begin() with a provider kind and the
// servers a scan found, and then change the fields. begin() fills the fields afresh and drops an
// earlier key, so whatever a test types has to come after it. Results are read from the status
// text, the server's request log, the settings and CloudApiService, whose single instance is
// shared.
TEST(ProviderConnectAddress, SplitAndBuild)
{
    // The port is optional so that an address without a port is a different result from one with
    // an empty port.
    struct SplitCase {
        const char *url;
        const char *host;
        std::optional<QString> port;
    };
    const std::vector<SplitCase> splits = {
        {"http://192.168.1.20:1234/", "http://192.168.1.20", QStringLiteral("1234")},
        {"http://[fe80::1]:1235", "http://[fe80::1]", QStringLiteral("1235")},
        {"http://[fe80::1]", "http://[fe80::1]", std::nullopt},
        {"http://localhost", "http://localhost", std::nullopt},
        {"  10.0.0.5:8080//", "10.0.0.5", QStringLiteral("8080")},
        {"https://host.example/v1", "https://host.example/v1", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const SplitCase &c : splits) {
        // The expectations below let the loop run on, so a failure has to name its row.
        SCOPED_TRACE(c.url);
        const auto split = ProviderConnectModel::splitHostPort(QString::fromUtf8(c.url));
        EXPECT_EQ(split.host, QString::fromUtf8(c.host));
        EXPECT_EQ(split.port, c.port);
    }
    // A port already in the address wins: 1300 stays and the separate 1234 is ignored.
    EXPECT_EQ(ProviderConnectModel::buildUrl(QStringLiteral("http://10.0.0.5:1300"), QStringLiteral("1234")),
              QStringLiteral("http://10.0.0.5:1300"));
    // Both parts are trimmed and the slash is dropped before the port is joined on; otherwise the
    // result would hold "/:1234".
    EXPECT_EQ(ProviderConnectModel::buildUrl(QStringLiteral(" http://10.0.0.5/ "), QStringLiteral(" 1234 ")),
              QStringLiteral("http://10.0.0.5:1234"));
    // An empty port must not leave a colon behind.
    EXPECT_EQ(ProviderConnectModel::buildUrl(QStringLiteral("http://10.0.0.5"), QString()),
              QStringLiteral("http://10.0.0.5"));
    // A blank address gives an empty result even with a port, which lets a caller tell that there
    // is no address.
    EXPECT_EQ(ProviderConnectModel::buildUrl(QStringLiteral("  "), QStringLiteral("1234")), QString());
}

class ProviderConnect : public WelcomeFixture
{
protected:
    void SetUp() override
    {
        WelcomeFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only, so the failure
        // has to be checked here before going on.
        if (HasFatalFailure()) return;
        // Has to come before found() or a test reads server.port().
        ASSERT_TRUE(server.listen());
        // The embedding model stands first on purpose: a test below expects "m1" to be chosen,
        // which would prove nothing if "m1" led the list.
        server.route("GET", QStringLiteral("/v1/models"),
                     FakeHttpServer::Response::json(R"({"data":[{"id":"nomic-embed-text"},{"id":"m1"}]})"));
        // The path the LM Studio kind is tested on. An empty list is still a good answer.
        server.route("GET", QStringLiteral("/api/v1/models"), FakeHttpServer::Response::json(R"({"models":[]})"));
    }
    DiscoveredLmStudioServer found(DiscoveredServerKind kind) const
    {
        return DiscoveredLmStudioServer{
            .host = QStringLiteral("127.0.0.1"), .port = server.port(), .kind = kind, .hostname = std::nullopt};
    }
    // GoogleTest builds a new fixture object for each test, so routes and request counts do not
    // carry over.
    FakeHttpServer server;
};

TEST_F(ProviderConnect, FieldsStartFromTheStoredServerThenTheScanThenTheDefaults)
{
    ProviderConnectModel *sheet = wizard->connectSheet();
    AppSettings s = settings->settings();
    s.serverUrl = QStringLiteral("http://192.168.1.20:1234/");
    // Has to be saved before begin(), which reads the stored address when it fills the fields.
    TestUtil::await(settings->updateSettings(s));
    sheet->begin(OnboardingProviderKind::lmStudio, {found(DiscoveredServerKind::lmStudio)});
    EXPECT_EQ(sheet->address(), QStringLiteral("http://192.168.1.20"));
    EXPECT_EQ(sheet->port(), QStringLiteral("1234"));
    // The scan did find a matching server, but the fields hold the stored address, so the green
    // state stays off while the match is still listed.
    EXPECT_FALSE(sheet->foundOnWifi());
    EXPECT_EQ(sheet->matches().size(), 1);

    // Found servers of another kind are not offered.
    sheet->begin(OnboardingProviderKind::ollama,
                 {found(DiscoveredServerKind::lmStudio), found(DiscoveredServerKind::ollama)});
    EXPECT_EQ(sheet->matches().size(), 1);
    EXPECT_TRUE(sheet->foundOnWifi());
    EXPECT_EQ(sheet->address(), QStringLiteral("http://127.0.0.1"));

    // Neither a stored address nor a match applies to this kind, so its own default address and
    // port are used.
    sheet->begin(OnboardingProviderKind::jan, {found(DiscoveredServerKind::ollama)});
    EXPECT_TRUE(sheet->matches().isEmpty());
    EXPECT_EQ(sheet->address(), QStringLiteral("http://localhost"));
    EXPECT_EQ(sheet->port(), QStringLiteral("1337"));

    // Editing away from a found server drops the green state; typing it back does not restore it.
    sheet->begin(OnboardingProviderKind::ollama, {found(DiscoveredServerKind::ollama)});
    sheet->setPort(QStringLiteral("1"));
    EXPECT_FALSE(sheet->foundOnWifi());
    sheet->setPort(QString::number(server.port()));
    EXPECT_FALSE(sheet->foundOnWifi());
    // The index counts within matches(). Choosing the server again brings the state back, where
    // typing the same port did not.
    sheet->applyServer(0);
    EXPECT_TRUE(sheet->foundOnWifi());
}

TEST_F(ProviderConnect, RefusesBeforeAnyRequestWithoutAddressOrRequiredKey)
{
    ProviderConnectModel *sheet = wizard->connectSheet();
    sheet->begin(OnboardingProviderKind::omlx, {});
    // The address is good here and the key is missing; further down it is the other way round.
    // With one fault at a time, each message can have only one cause.
    sheet->setAddress(QStringLiteral("http://127.0.0.1"));
    sheet->setPort(QString::number(server.port()));
    EXPECT_FALSE(TestUtil::await(sheet->runConnect()));
    EXPECT_EQ(sheet->statusText(), QStringLiteral("An API key is required for oMLX."));
    sheet->setAddress(QStringLiteral("  "));
    sheet->setApiKey(QStringLiteral("k"));
    EXPECT_FALSE(TestUtil::await(sheet->runConnect()));
    EXPECT_EQ(sheet->statusText(), QStringLiteral("Enter a server address."));
    // Counted once at the end, so it covers both refused attempts.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ProviderConnect, AKeyGoesOverPlainHttpOnlyToATypedAddressOrAfterConsent)
{
    const QString key = QStringLiteral("sk-scan-7");
    ProviderConnectModel *sheet = wizard->connectSheet();

    // A server the scan found, over http: nothing is sent until the user agrees.
    sheet->begin(OnboardingProviderKind::ollama, {found(DiscoveredServerKind::ollama)});
    sheet->setApiKey(key);
    EXPECT_FALSE(TestUtil::await(sheet->runConnect()));
    EXPECT_TRUE(sheet->keyConfirmationNeeded());
    EXPECT_FALSE(sheet->statusText().isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
    // Waiting for consent is not a running test: the sheet has to be free again so that the user
    // can answer.
    EXPECT_FALSE(sheet->busy());

    // A spy counts signals from its creation on, so it has to exist before the consent sets the
    // connection going.
    QSignalSpy closed(sheet, &ProviderConnectModel::finished);
    sheet->confirmKeyOverHttp();
    // confirmKeyOverHttp() is not awaited; the finished signal marks the end of the attempt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() == 1; }, 15000)) << sheet->statusText().toStdString();
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer " + key.toUtf8());

    // A typed address gets the key at once (the user chose where it goes).
    server.clearRequests();
    sheet->begin(OnboardingProviderKind::jan, {});
    sheet->setAddress(QStringLiteral("http://127.0.0.1"));
    sheet->setPort(QString::number(server.port()));
    sheet->setApiKey(key);
    EXPECT_TRUE(TestUtil::await(sheet->runConnect())) << sheet->statusText().toStdString();
    // Stops the test here if nothing was sent, as first() needs a list that is not empty.
    ASSERT_GE(server.requestCount(), 1);
    // Looks at the first request, not the last: the key has to go along from the start, not after
    // a refusal.
    EXPECT_EQ(server.requests().first().header("authorization"), "Bearer " + key.toUtf8());

    // Without a key a found server is tested at once, with no authorisation header.
    server.clearRequests();
    // No key is set after begin(), so this also shows that the key of the round before is gone.
    sheet->begin(OnboardingProviderKind::ollama, {found(DiscoveredServerKind::ollama)});
    EXPECT_TRUE(TestUtil::await(sheet->runConnect())) << sheet->statusText().toStdString();
    EXPECT_FALSE(server.requests().first().hasHeader("authorization"));
}

TEST_F(ProviderConnect, ConnectedOnlyWhenTheProfileWasSavedAndActivated)
{
    ProviderConnectModel *sheet = wizard->connectSheet();
    QSignalSpy closed(sheet, &ProviderConnectModel::finished);
    // The profile store cannot write: the server answers, but nothing is active.
    auto broken = profileStorage(*prefs);
    broken.saveList = [](QString, nlohmann::ordered_json) -> QCoro::Task<void> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception then travels in the task to whoever awaits it instead of leaving the call
        // itself.
        throw std::runtime_error("disk full");
        co_return;
    };
    // Declared before the services and the owner that refer to it, so it is destroyed after them.
    ServerProfileService failing(broken);
    auto services = quietSettingsServices({.resumesDownloads = true});
    services.cloud.serverProfiles = [&failing]() -> ServerProfileService & { return failing; };
    SettingsProvider owner(services);
    // The owner starts from the same settings as the fixture, which gives the serverUrl comparison
    // at the end its meaning.
    TestUtil::await(owner.updateSettings(settings->settings()));
    sheet->setSettingsProvider(&owner);

    sheet->begin(OnboardingProviderKind::lmStudio, {});
    sheet->setAddress(QStringLiteral("http://127.0.0.1"));
    sheet->setPort(QString::number(server.port()));
    EXPECT_FALSE(TestUtil::await(sheet->runConnect()));
    EXPECT_FALSE(sheet->statusSuccess());
    EXPECT_TRUE(sheet->statusText().contains(QStringLiteral("disk full"))) << sheet->statusText().toStdString();
    EXPECT_FALSE(sheet->busy());
    EXPECT_TRUE(closed.isEmpty());
    // The server answered, yet the address must not be kept when the profile could not be saved.
    EXPECT_EQ(owner.settings().serverUrl, settings->settings().serverUrl);
    // The sheet belongs to the wizard and outlives the local owner, so it must not keep a pointer
    // to it. The checks above are EXPECTs for that reason too: an ASSERT that failed would return
    // before this line.
    sheet->setSettingsProvider(settings.get());
}

TEST_F(ProviderConnect, FailuresSayWhatToDoAndChangeNothing)
{
    ProviderConnectModel *sheet = wizard->connectSheet();
    // A copy taken before the first attempt, to compare with after the last.
    const AppSettings before = settings->settings();
    struct Case {
        const char *name;
        OnboardingProviderKind kind;
        QString path;
        int status;
        QString key;
        QString expected;
    };
    // The same status reads differently by kind: 401 from LM Studio and 401 from Unsloth give
    // different texts. A refused Unsloth key is called rejected instead of missing, and a 500
    // falls through to the general advice.
    const std::vector<Case> cases = {
        {"LM Studio wants a key", OnboardingProviderKind::lmStudio, QStringLiteral("/api/v1/models"), 401, QString(),
         QStringLiteral("Server found, but it needs an API key. Paste it above and try again.")},
        {"Unsloth without key", OnboardingProviderKind::unsloth, QStringLiteral("/v1/models"), 401, QString(),
         QStringLiteral("This Unsloth server needs an API key. Paste it above and try again.")},
        {"Unsloth with a wrong key", OnboardingProviderKind::unsloth, QStringLiteral("/v1/models"), 403,
         QStringLiteral("bad"), QStringLiteral("Unsloth rejected that API key. Check it and try again.")},
        {"Ollama down", OnboardingProviderKind::ollama, QStringLiteral("/v1/models"), 500, QString(),
         QStringLiteral("Couldn’t connect. Check the address and that the server is running.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts an error in place of the good answer from SetUp.
        server.route("GET", c.path, FakeHttpServer::Response::withStatus(c.status));
        sheet->begin(c.kind, {});
        sheet->setAddress(QStringLiteral("http://127.0.0.1"));
        sheet->setPort(QString::number(server.port()));
        sheet->setApiKey(c.key);
        EXPECT_FALSE(TestUtil::await(sheet->runConnect()));
        EXPECT_EQ(sheet->statusText(), c.expected);
        EXPECT_FALSE(sheet->statusSuccess());
    }
    // Checked after the loop, so no attempt may have left a trace: no active provider, no address
    // and no cloud provider.
    EXPECT_EQ(settings->settings().activeProviderKind, before.activeProviderKind);
    EXPECT_EQ(settings->settings().serverUrl, before.serverUrl);
    EXPECT_TRUE(CloudApiService::instance().providers().isEmpty());
}

TEST_F(ProviderConnect, ASecondOllamaConnectionReusesTheProviderAndKeepsItsModel)
{
    ProviderConnectModel *sheet = wizard->connectSheet();
    sheet->begin(OnboardingProviderKind::ollama, {});
    sheet->setAddress(QStringLiteral("http://127.0.0.1"));
    sheet->setPort(QString::number(server.port()));
    ASSERT_TRUE(TestUtil::await(sheet->runConnect())) << sheet->statusText().toStdString();
    QList<CloudApiProvider> providers = CloudApiService::instance().providers();
    ASSERT_EQ(providers.size(), 1);
    EXPECT_TRUE(providers.first().id.startsWith(QStringLiteral("ollama_")));
    // The embedding model is skipped for the first chat model.
    EXPECT_EQ(providers.first().selectedModel, QStringLiteral("m1"));
    // Kept to show that the second connection updates this entry and does not replace it by a new
    // one with another id.
    const QString id = providers.first().id;

    CloudApiProvider changed = providers.first();
    // The server does not list "kept", so the name can survive only if the second connection
    // leaves the selection alone; a fresh choice would give "m1".
    changed.selectedModel = QStringLiteral("kept");
    TestUtil::await(CloudApiService::instance().saveProvider(changed));
    sheet->begin(OnboardingProviderKind::ollama, {});
    sheet->setAddress(QStringLiteral("http://127.0.0.1"));
    sheet->setPort(QString::number(server.port()));
    ASSERT_TRUE(TestUtil::await(sheet->runConnect()));
    // The list is a copy and has to be read again to see what the second connection did.
    providers = CloudApiService::instance().providers();
    ASSERT_EQ(providers.size(), 1);
    EXPECT_EQ(providers.first().id, id);
    EXPECT_EQ(providers.first().selectedModel, QStringLiteral("kept"));
}

TEST_F(ProviderConnect, ClosingTheSheetWhileItTestsDropsTheResult)
{
    server.route("GET", QStringLiteral("/v1/models"), [](const FakeHttpServer::Request &) {
        auto r = FakeHttpServer::Response::json(R"({"data":[{"id":"m1"}]})");
        // Holds the reply back for 300 ms so that dismiss() comes while the request is still open.
        r.delayMs = 300;
        return r;
    });
    ProviderConnectModel *sheet = wizard->connectSheet();
    QSignalSpy closed(sheet, &ProviderConnectModel::finished);
    sheet->begin(OnboardingProviderKind::ollama, {});
    sheet->setAddress(QStringLiteral("http://127.0.0.1"));
    sheet->setPort(QString::number(server.port()));
    // Started without waiting, unlike runConnect() elsewhere, so that the test can act while the
    // sheet is busy.
    sheet->connectServer();
    EXPECT_TRUE(sheet->busy());
    sheet->dismiss();
    // Shows that the request did go out; otherwise the checks below would also pass if nothing had
    // been sent.
    ASSERT_TRUE(server.waitForRequests(1));
    // Longer than the 300 ms delay and with the event loop running, so the late reply has time to
    // arrive and be ignored.
    QTest::qWait(700);
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));
    EXPECT_TRUE(CloudApiService::instance().providers().isEmpty());
}

} // namespace
