// The server connect sheet, the add-server choices and the saved-server list:
// the per-target rules, what is saved after a passing test, the key that waits
// for consent before going to a host the scan found, and the merge of a
// duplicate server that leaves no second record holding its key.
#include "screens/settings/servers/AddServerSheetModel.h"
#include "screens/settings/servers/ServerConnectModel.h"
#include "screens/settings/servers/ServersModel.h"
#include "support/SettingsProviderTestPeer.h"
#include "welcome/WelcomeFixture.h"

namespace
{

using Target = ServerConnectTarget;

// A default-constructed Target{} is LM Studio, as the titles and the saved profile kind in the
// tests below show; every other target is made here from its cloud type.
Target cloudTarget(CloudApiType type)
{
    return Target{type};
}

TEST(ServerConnectRules, AddressesAreCleanedPerTarget)
{
    struct Case {
        Target target;
        const char *typed;
        const char *saved;
    };
    const std::vector<Case> cases = {
        {Target{}, "192.168.1.20:1234/", "http://192.168.1.20:1234"},
        {Target{}, "http://127.0.0.1:1234/api/v1/models", "http://127.0.0.1:1234"},
        {cloudTarget(CloudApiType::ollama), "localhost:11434/v1/", "http://localhost:11434"},
        {cloudTarget(CloudApiType::openaiCompatible), "203.0.113.5:8080/v1/models", "https://203.0.113.5:8080"},
    };
    ServerConnectModel sheet;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // normalizeUrl takes only the text, so the rules come from the target opened last. The one
        // sheet is reused, which also shows that open() replaces the previous target.
        sheet.open(c.target, std::nullopt, false);
        EXPECT_EQ(sheet.normalizeUrl(QString::fromUtf8(c.typed)), QString::fromUtf8(c.saved));
    }
}

TEST(ServerConnectRules, TargetsDecideAddressKeyAndDiscovery)
{
    struct Case {
        Target target;
        // An empty string and nullptr differ here: "" demands that the sheet opens with an empty
        // address, while nullptr skips that comparison.
        const char *defaultUrl;
        bool needsUrl;
        bool keyRequired;
        bool discovery;
    };
    const std::vector<Case> cases = {
        {Target{}, "http://127.0.0.1:1234", true, false, true},
        {cloudTarget(CloudApiType::ollama), "http://localhost:11434", true, false, true},
        {cloudTarget(CloudApiType::unsloth), "http://localhost:8888", true, false, true},
        {cloudTarget(CloudApiType::jan), "http://localhost:1337", true, false, false},
        // A server of one's own is tried without a key; only its refusal asks for one.
        {cloudTarget(CloudApiType::omlx), "http://localhost:8000", true, false, false},
        {cloudTarget(CloudApiType::openaiCompatible), "", true, false, false},
        {cloudTarget(CloudApiType::mistral), nullptr, false, true, false},
    };
    ServerConnectModel sheet;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.name().toStdString());
        sheet.open(c.target, std::nullopt, false);
        EXPECT_EQ(sheet.needsUrl(), c.needsUrl);
        EXPECT_EQ(sheet.keyRequired(), c.keyRequired);
        EXPECT_EQ(sheet.showDiscovery(), c.discovery);
        EXPECT_FALSE(sheet.setupSteps().isEmpty());
        if (c.defaultUrl) {
            EXPECT_EQ(sheet.url(), QString::fromUtf8(c.defaultUrl));
        }
        // A hosted provider's address is not a field of its own: it starts empty.
        if (!c.needsUrl) {
            EXPECT_TRUE(sheet.url().isEmpty());
        }
    }
    sheet.open(cloudTarget(CloudApiType::mistral), std::nullopt, false);
    EXPECT_EQ(sheet.title(), QStringLiteral("Connect Mistral"));
    // The address passed in is empty because a hosted target has none to type; the profile must
    // take the default base URL of its type instead.
    const ServerProfile hosted = sheet.buildProfile(QStringLiteral("k"), QString());
    EXPECT_EQ(hosted.baseUrl, CloudApiTypes::defaultBaseUrl(CloudApiType::mistral));
    EXPECT_TRUE(hosted.id.startsWith(QStringLiteral("mistral_"))) << hosted.id.toStdString();
    sheet.open(Target{}, std::nullopt, false);
    // QUuid::fromString gives a null QUuid for text it cannot parse, so an LM Studio profile id
    // has to be a plain UUID, without a type prefix like the one checked above.
    EXPECT_FALSE(QUuid::fromString(sheet.buildProfile({}, QStringLiteral("http://h:1")).id).isNull());
}

TEST(ServerConnectRules, HeaderRowsBecomeOneMapLaterRowsWin)
{
    ServerConnectModel sheet;
    sheet.open(Target{}, std::nullopt, false);
    sheet.addHeader();
    sheet.addHeader();
    sheet.addHeader();
    sheet.setHeaderName(0, QStringLiteral("X-Team"));
    sheet.setHeaderValue(0, QStringLiteral("first"));
    // Names are trimmed before they are compared, values are not. Rows 0 and 1 therefore share the
    // key X-Team, and " second " replaces "first" with its spaces kept.
    sheet.setHeaderName(1, QStringLiteral("  X-Team "));
    sheet.setHeaderValue(1, QStringLiteral(" second "));
    // A row with a value but no name must be left out, not stored under an empty key.
    sheet.setHeaderValue(2, QStringLiteral("no name"));
    // Switched off: nothing is sent and the profile stores none.
    EXPECT_FALSE(sheet.collectHeaders());
    EXPECT_FALSE(sheet.buildProfile({}, QStringLiteral("http://h:1")).customHeaders);
    // The rows were typed while headers were off; the switch only decides whether they are used,
    // so they count from here on.
    sheet.setHeadersEnabled(true);
    const std::optional<TextMap> headers = sheet.collectHeaders();
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->keys(), QList<QString>{QStringLiteral("X-Team")});
    EXPECT_EQ(headers->value(QStringLiteral("X-Team")), QStringLiteral(" second "));
    // Switched on without a named row: an empty map is stored.
    sheet.removeHeader(0);
    // Rows move up after a removal, so taking index 0 twice removes both X-Team rows and leaves
    // just the nameless one.
    sheet.removeHeader(0);
    const ServerProfile profile = sheet.buildProfile({}, QStringLiteral("http://h:1"));
    // The optional tells two states apart: no map when headers are off, an empty map when they are
    // on but no row has a name.
    ASSERT_TRUE(profile.customHeaders);
    EXPECT_TRUE(profile.customHeaders->isEmpty());
}

TEST(AddServerSheet, OffersLocalServersThenHostedOnesNeverOpenAi)
{
    AddServerSheetModel sheet;
    // Reads the rows afresh on each call, so the same lambda shows the list before and after local
    // servers are hidden.
    const auto targets = [&] {
        QStringList out;
        for (const QVariant &row : sheet.rows())
            out.append(row.toMap().value(QStringLiteral("target")).toString());
        return out;
    };
    // The comparison is exact, so order matters as well as content: a new target has to be added
    // here in the place where the sheet shows it.
    EXPECT_EQ(targets(), (QStringList{"lmStudio", "ollama", "omlx", "jan", "unsloth", "openRouter", "vercelAiGateway",
                                      "gemini", "zAi", "mistral", "deepSeek", "openaiCompatible"}));
    // The five local servers go and the other seven keep their order. The OpenAI-compatible entry
    // stays, since it takes whatever address the user types.
    sheet.setHideLocalNetwork(true);
    EXPECT_EQ(targets(), (QStringList{"openRouter", "vercelAiGateway", "gemini", "zAi", "mistral", "deepSeek",
                                      "openaiCompatible"}));
    // The target strings in the rows must be readable by Target::fromName, or a chosen row could
    // not be turned back into a target. The list at this point is the shortened one of seven.
    for (const QString &target : targets())
        EXPECT_TRUE(Target::fromName(target)) << target.toStdString();
}

// Runs the connect sheet against a real HTTP server on the loopback address, with the settings and
// profiles of WelcomeFixture behind it. Tests fill the sheet, await runConnect() or runDelete(),
// then compare what the server received with what was stored.
class ServerConnect : public WelcomeFixture
{
protected:
    void SetUp() override
    {
        WelcomeFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before its settings are used.
        if (HasFatalFailure()) return;
        // The server must listen before any test calls address() or hit(), because both build on
        // its port.
        ASSERT_TRUE(server.listen());
        server.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(R"({"data":[{"id":"m1"}]})"));
        server.route("GET", QStringLiteral("/api/v1/models"), FakeHttpServer::Response::json(R"({"models":[]})"));
        sheet.setSettingsProvider(settings.get());
    }
    void TearDown() override
    {
        // The sheet is a member and so outlives the base TearDown, while it still holds the
        // settings pointer given in SetUp. It is dismissed first for that reason.
        sheet.dismiss();
        WelcomeFixture::TearDown();
    }
    // Has no trailing slash, so it equals the cleaned form of a saved address and tests can append
    // a path to it.
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }
    // Hits of different kinds share one host and port, so a test that passes two of them can tell
    // them apart by kind alone.
    DiscoveredLmStudioServer hit(DiscoveredServerKind kind) const
    {
        return DiscoveredLmStudioServer{
            .host = QStringLiteral("127.0.0.1"), .port = server.port(), .kind = kind, .hostname = std::nullopt};
    }
    // Looks at the provider records of the cloud service, which are kept apart from the server
    // profiles; a test has to check both to see that they agree.
    QList<CloudApiProvider> providersOf(CloudApiType type) const
    {
        QList<CloudApiProvider> out;
        for (const CloudApiProvider &p : CloudApiService::instance().providers())
            if (p.type == type) out.append(p);
        return out;
    }

    FakeHttpServer server;
    ServerConnectModel sheet;
};

TEST_F(ServerConnect, SavesAndActivatesOnlyAfterThePassingTestWithItsHeaders)
{
    sheet.open(Target{}, std::nullopt, false);
    // The pasted API path has to be gone from the saved address further down, while the test
    // request still reaches the server.
    sheet.setUrl(address() + QStringLiteral("/api/v1/models"));
    sheet.setApiKey(QStringLiteral(" lm-key "));
    sheet.setHeadersEnabled(true);
    sheet.addHeader();
    sheet.setHeaderName(0, QStringLiteral("X-Proxy"));
    sheet.setHeaderValue(0, QStringLiteral("yes"));
    // The spy has to exist before the run, since finished is emitted during it.
    QSignalSpy closed(&sheet, &ServerConnectModel::finished);
    ASSERT_TRUE(TestUtil::await(sheet.runConnect())) << sheet.message().toStdString();
    ASSERT_EQ(closed.size(), 1);
    // The flag of finished is true after a connect; a delete closes the sheet with false.
    EXPECT_TRUE(closed.first().first().toBool());
    // Even the first request must carry the custom header and the trimmed key, so the test is made
    // with the same values that are then saved.
    EXPECT_EQ(server.requests().first().header("x-proxy"), "yes");
    EXPECT_EQ(server.requests().first().header("authorization"), "Bearer lm-key");
    const std::optional<ServerProfile> active = profiles->activeProfile();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->kind, ServerProfileKind::lmStudio);
    EXPECT_EQ(active->baseUrl, address());
    EXPECT_EQ(active->apiKey, QStringLiteral("lm-key"));
    // The settings keep a copy of the active server's address, which must follow the activation.
    EXPECT_EQ(settings->settings().serverUrl, address());

    // A failing test writes nothing.
    const int before = int(profiles->profiles().size());
    // Both model lists are made to fail, so that neither can answer for the other.
    server.route("GET", QStringLiteral("/api/v1/models"), FakeHttpServer::Response::withStatus(500));
    server.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::withStatus(500));
    sheet.open(Target{}, std::nullopt, false);
    sheet.setUrl(QStringLiteral("http://127.0.0.1:%1/other").arg(server.port()));
    EXPECT_FALSE(TestUtil::await(sheet.runConnect()));
    EXPECT_FALSE(sheet.message().isEmpty());
    EXPECT_FALSE(sheet.messageIsSuccess());
    EXPECT_EQ(profiles->profiles().size(), before);
}

TEST_F(ServerConnect, RefusesMissingAddressOrRequiredKeyWithoutARequest)
{
    sheet.open(cloudTarget(CloudApiType::mistral), std::nullopt, false);
    EXPECT_FALSE(TestUtil::await(sheet.runConnect()));
    EXPECT_EQ(sheet.message(), QStringLiteral("An API key is required."));
    // This target opens with an empty address. The key is filled in, though not required, so the
    // address is the one thing left to refuse.
    sheet.open(cloudTarget(CloudApiType::openaiCompatible), std::nullopt, false);
    sheet.setApiKey(QStringLiteral("k"));
    EXPECT_FALSE(TestUtil::await(sheet.runConnect()));
    EXPECT_EQ(sheet.message(), QStringLiteral("Enter a server address."));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ServerConnect, AScanHitGetsNoKeyOverPlainHttpWithoutConsent)
{
    const QString key = QStringLiteral("sk-found-9");
    sheet.open(cloudTarget(CloudApiType::ollama), std::nullopt, false);
    sheet.setApiKey(key);
    // The scan fills the address of the first hit of this target's kind only.
    sheet.applyScanResults({hit(DiscoveredServerKind::lmStudio), hit(DiscoveredServerKind::ollama)}, true);
    // Both hits have the same address, so the count of 1 shows that the LM Studio hit was dropped
    // for its kind.
    ASSERT_EQ(sheet.scanHits().size(), 1);
    EXPECT_TRUE(sheet.urlFromScan());
    EXPECT_EQ(sheet.url(), address());

    // The run ends with false before anything is sent: the address came from the scan, it is plain
    // http, and a key is filled in. The sheet then waits in the keyConfirmationNeeded state.
    EXPECT_FALSE(TestUtil::await(sheet.runConnect()));
    EXPECT_TRUE(sheet.keyConfirmationNeeded());
    EXPECT_EQ(server.requestCount(), 0);
    // An Ollama server would be active with the kind cloud, so either of these kinds means that
    // nothing was activated.
    EXPECT_TRUE(profiles->activeProfile()->kind == ServerProfileKind::onDevice ||
                profiles->activeProfile()->kind == ServerProfileKind::lmStudio);

    // A new snapshot does not carry an earlier consent over; the user's yes does.
    QSignalSpy closed(&sheet, &ServerConnectModel::finished);
    // The consent itself starts the connect again and returns nothing to await, so the test waits
    // for finished instead.
    sheet.confirmKeyOverHttp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() == 1; }, 15000)) << sheet.message().toStdString();
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer " + key.toUtf8());

    // A typed address is the user's choice: the key goes at once.
    server.clearRequests();
    sheet.open(cloudTarget(CloudApiType::ollama), std::nullopt, false);
    sheet.applyScanResults({hit(DiscoveredServerKind::ollama)}, false);
    // The scan hit has this same address. Setting it by hand, here with a trailing slash, is what
    // turns it into the user's own choice.
    sheet.setUrl(address() + QStringLiteral("/"));
    sheet.setApiKey(key);
    EXPECT_TRUE(TestUtil::await(sheet.runConnect())) << sheet.message().toStdString();
    EXPECT_FALSE(sheet.keyConfirmationNeeded());
}

TEST_F(ServerConnect, EditingKeepsASavedAddressWhenTheScanFindsAnother)
{
    ServerProfile saved;
    saved.id = QStringLiteral("lm-saved");
    saved.name = QStringLiteral("Studio");
    saved.kind = ServerProfileKind::lmStudio;
    saved.baseUrl = QStringLiteral("http://10.9.8.7:1234");
    TestUtil::await(profiles->upsert(saved));
    // Passing a saved profile opens the sheet for editing, with that profile's address already in
    // the field.
    sheet.open(Target{}, saved, false);
    sheet.applyScanResults({hit(DiscoveredServerKind::lmStudio)}, false);
    EXPECT_EQ(sheet.url(), QStringLiteral("http://10.9.8.7:1234"));
    EXPECT_FALSE(sheet.urlFromScan());
    // The hit is still listed for the user to pick; only the automatic filling is held back.
    EXPECT_EQ(sheet.scanHits().size(), 1);
    EXPECT_EQ(sheet.title(), QStringLiteral("Edit LM Studio"));
}

TEST_F(ServerConnect, AMovedChatServerOffersTheImageServerAlongWithTheOldAddresses)
{
    // Editing a saved server: its old address is the one the image server shared.
    ServerProfile saved;
    saved.id = QStringLiteral("lm-moved");
    saved.name = QStringLiteral("Studio");
    saved.kind = ServerProfileKind::lmStudio;
    saved.baseUrl = QStringLiteral("http://192.168.1.5:1234");
    TestUtil::await(profiles->upsert(saved));
    SettingsProviderTestPeer::record(*settings).imageGenServerUrl = QStringLiteral("http://192.168.1.5:7860");
    SettingsProviderTestPeer::record(*settings).imageGenProvider = QStringLiteral("comfyui");
    sheet.open(Target{}, saved, false);
    sheet.setUrl(address());
    // The arguments are positional: the chat server's name and new address, the feature, the image
    // provider's name, then the old image address and the old chat address.
    QSignalSpy offered(&sheet, &ServerConnectModel::sharedHostOfferRequested);
    QSignalSpy closed(&sheet, &ServerConnectModel::finished);
    ASSERT_TRUE(TestUtil::await(sheet.runConnect())) << sheet.message().toStdString();
    ASSERT_EQ(offered.size(), 1);
    const QList<QVariant> args = offered.first();
    EXPECT_EQ(args.at(0).toString(), QStringLiteral("LM Studio"));
    EXPECT_EQ(args.at(1).toString(), address());
    EXPECT_EQ(args.at(2).toString(), QStringLiteral("imageGen"));
    EXPECT_EQ(args.at(3).toString(), QStringLiteral("ComfyUI"));
    EXPECT_EQ(args.at(4).toString(), QStringLiteral("http://192.168.1.5:7860"));
    // The old chat address has to be remembered before the save, because the profile then holds
    // the new one.
    EXPECT_EQ(args.at(5).toString(), QStringLiteral("http://192.168.1.5:1234"));
    // The offer does not keep the sheet open: finished is still emitted, and just once.
    EXPECT_EQ(closed.size(), 1);

    // A failing test offers nothing.
    server.route("GET", QStringLiteral("/api/v1/models"), FakeHttpServer::Response::withStatus(500));
    server.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::withStatus(500));
    sheet.open(Target{}, std::nullopt, false);
    sheet.setUrl(address());
    EXPECT_FALSE(TestUtil::await(sheet.runConnect()));
    // The spy goes on counting over both runs, so the 1 is the offer of the first.
    EXPECT_EQ(offered.size(), 1);
}

TEST_F(ServerConnect, ADuplicateServerMergesWithoutAnOrphanRecordHoldingItsKey)
{
    sheet.open(cloudTarget(CloudApiType::jan), std::nullopt, false);
    sheet.setUrl(address());
    sheet.setApiKey(QStringLiteral("first-key"));
    ASSERT_TRUE(TestUtil::await(sheet.runConnect())) << sheet.message().toStdString();
    const QString firstId = profiles->activeProfile()->id;

    // The same server added once more, with a new key: one profile, one record.
    sheet.open(cloudTarget(CloudApiType::jan), std::nullopt, false);
    // The /v1 is cleaned away, which makes this the same address as before and so a duplicate.
    sheet.setUrl(address() + QStringLiteral("/v1"));
    sheet.setApiKey(QStringLiteral("second-key"));
    ASSERT_TRUE(TestUtil::await(sheet.runConnect())) << sheet.message().toStdString();
    EXPECT_EQ(profiles->activeProfile()->id, firstId);
    const QList<CloudApiProvider> records = providersOf(CloudApiType::jan);
    // The second sheet was opened without a saved profile. If its provider record were stored
    // under an id of its own while the profile kept firstId, two records would be found here, one
    // of them an orphan with second-key.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().id, firstId);
    EXPECT_EQ(records.first().apiKey, QStringLiteral("second-key"));
}

TEST_F(ServerConnect, DeletingTheActiveServerSwitchesToTheOnDeviceProfile)
{
    sheet.open(cloudTarget(CloudApiType::ollama), std::nullopt, false);
    sheet.setUrl(address());
    ASSERT_TRUE(TestUtil::await(sheet.runConnect())) << sheet.message().toStdString();
    // Copied by value, because the profile itself is gone after the delete while its id and name
    // are still needed.
    const ServerProfile active = *profiles->activeProfile();
    sheet.open(cloudTarget(CloudApiType::ollama), active, false);
    EXPECT_TRUE(sheet.deleteConfirmationText().contains(active.name));
    QSignalSpy closed(&sheet, &ServerConnectModel::finished);
    TestUtil::await(sheet.runDelete());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_FALSE(closed.first().first().toBool());
    EXPECT_FALSE(profiles->byId(active.id));
    EXPECT_TRUE(providersOf(CloudApiType::ollama).isEmpty());
    // The active id and the provider kind in the settings are two separate values, and both must
    // move to the on-device model.
    EXPECT_EQ(profiles->activeId, QStringLiteral("on_device"));
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("onDeviceGguf"));
}

// Adds saved cloud servers without going through the connect sheet, to test the list and its
// actions.
class ServersList : public ServerConnect
{
protected:
    // Stores a provider record and a profile under the same id, the pairing that rename and delete
    // depend on. A larger minutesAgo makes the server less recently used.
    ServerProfile addCloud(const QString &id, CloudApiType type, const QString &url, int minutesAgo)
    {
        ServerProfile p;
        p.id = id;
        p.name = id;
        p.kind = ServerProfileKind::cloud;
        p.cloudType = type;
        p.baseUrl = url;
        p.lastUsedAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        CloudApiProvider record;
        record.id = id;
        record.name = id;
        record.type = type;
        record.baseUrl = url;
        TestUtil::await(CloudApiService::instance().saveProvider(record));
        return TestUtil::await(profiles->upsert(p));
    }
    // Reduces the section to its row types, so that tests can check order and counts without
    // caring about names.
    QStringList rowTypes(const ServersModel &model) const
    {
        QStringList out;
        for (const QVariant &row : model.sectionRows())
            out.append(row.toMap().value(QStringLiteral("type")).toString());
        return out;
    }
};

TEST_F(ServersList, SectionShowsOnDeviceThreeRecentThenMoreAndAdd)
{
    ServersModel model;
    model.setSettingsProvider(settings.get());
    // The fixture may start with profiles of its own, so the expectation is worked out from their
    // number.
    const int saved = int(profiles->profiles().size());
    addCloud(QStringLiteral("a"), CloudApiType::ollama, QStringLiteral("http://127.0.0.1:1"), 1);
    const QStringList few = rowTypes(model);
    EXPECT_EQ(few.first(), QStringLiteral("onDevice"));
    EXPECT_EQ(few.last(), QStringLiteral("add"));
    // The "more" row appears once the total passes three: with 2 profiles at the start the new one
    // makes 3 and there is none, with 3 it makes 4 and the row is shown.
    EXPECT_EQ(few.contains(QStringLiteral("more")), saved + 1 > 3);
    addCloud(QStringLiteral("b"), CloudApiType::jan, QStringLiteral("http://127.0.0.1:2"), 2);
    addCloud(QStringLiteral("c"), CloudApiType::unsloth, QStringLiteral("http://127.0.0.1:3"), 3);
    addCloud(QStringLiteral("d"), CloudApiType::omlx, QStringLiteral("http://127.0.0.1:4"), 4);
    const QStringList many = rowTypes(model);
    EXPECT_EQ(many.count(QStringLiteral("onDevice")), 1);
    EXPECT_LE(many.count(QStringLiteral("profile")), 3);
    EXPECT_EQ(many.mid(many.size() - 2), (QStringList{"more", "add"}));
    // The full list is not cut to the recent ones: it has one row for each profile.
    EXPECT_EQ(model.allRows().size(), profiles->profiles().size());
}

TEST_F(ServersList, RenameReachesTheProviderRecordAndBlankNamesChangeNothing)
{
    ServersModel model;
    model.setSettingsProvider(settings.get());
    addCloud(QStringLiteral("r1"), CloudApiType::ollama, QStringLiteral("http://127.0.0.1:5"), 1);
    // The name is trimmed before it is stored, in the profile and in the provider record alike.
    TestUtil::await(model.runRename(QStringLiteral("r1"), QStringLiteral("  Kitchen PC ")));
    EXPECT_EQ(profiles->byId(QStringLiteral("r1"))->name, QStringLiteral("Kitchen PC"));
    EXPECT_EQ(providersOf(CloudApiType::ollama).first().name, QStringLiteral("Kitchen PC"));
    // Only spaces are left to trim, so the name would be empty; the rename is dropped and the
    // earlier name stays.
    TestUtil::await(model.runRename(QStringLiteral("r1"), QStringLiteral("   ")));
    EXPECT_EQ(profiles->byId(QStringLiteral("r1"))->name, QStringLiteral("Kitchen PC"));
}

TEST_F(ServersList, DeletingTheActiveOneFallsBackAndAnInactiveOneLeavesTheActive)
{
    ServersModel model;
    model.setSettingsProvider(settings.get());
    // This one gets the address of the running server because it is going to be activated.
    addCloud(QStringLiteral("keep"), CloudApiType::ollama, address(), 1);
    addCloud(QStringLiteral("gone"), CloudApiType::jan, QStringLiteral("http://127.0.0.1:6"), 2);
    ASSERT_TRUE(TestUtil::await(model.runActivate(QStringLiteral("keep"))));
    // Deleting a server that is not active must remove its provider record and leave the active id
    // alone.
    TestUtil::await(model.runDelete(QStringLiteral("gone")));
    EXPECT_EQ(profiles->activeId, QStringLiteral("keep"));
    EXPECT_TRUE(providersOf(CloudApiType::jan).isEmpty());
    TestUtil::await(model.runDelete(QStringLiteral("keep")));
    EXPECT_EQ(profiles->activeId, QStringLiteral("on_device"));
    // The on-device profile cannot be deleted.
    TestUtil::await(model.runDelete(QStringLiteral("on_device")));
    EXPECT_TRUE(profiles->byId(QStringLiteral("on_device")));
}

TEST_F(ServersList, TestServersMarksEachAndCountsTheAnswers)
{
    ServersModel model;
    model.setSettingsProvider(settings.get());
    // Clears what the fixture saved, so that on-device, up and down are exactly the three servers
    // counted in the message.
    for (const ServerProfile &p : profiles->profiles())
        if (p.isDeletable()) TestUtil::await(profiles->deleteProfile(p.id));
    addCloud(QStringLiteral("up"), CloudApiType::ollama, address(), 1);
    // The test relies on nothing answering at this port.
    addCloud(QStringLiteral("down"), CloudApiType::jan, QStringLiteral("http://127.0.0.1:9"), 2);
    QSignalSpy messages(&model, &ServersModel::message);
    TestUtil::await(model.runProbeAll());
    // The flag must be down again by the time the awaited run ends.
    EXPECT_FALSE(model.probing());
    EXPECT_TRUE(model.probeResults().value(QStringLiteral("up")));
    EXPECT_FALSE(model.probeResults().value(QStringLiteral("down")));
    // The on-device profile has no address to ask and counts as OK, which makes 2 of 3 together
    // with "up".
    EXPECT_TRUE(model.probeResults().value(QStringLiteral("on_device")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().first().toString(), QStringLiteral("2 of 3 servers OK"));
    // The second argument gives the kind of result: some servers answered and some did not.
    EXPECT_EQ(messages.first().at(1).toString(), QStringLiteral("partial"));
}

} // namespace
