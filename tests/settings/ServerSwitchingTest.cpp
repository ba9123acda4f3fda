// Switching back-ends: every switch leaves USB mode and remote access the way
// their own "leave" does (bridge stopped, addresses back), a persona's
// back-end goes through the paired host while remote access is on, other
// engines free the on-device models first, and another back-end's models are
// listed without handing its key to the host.
#include "models/CloudApiType.h"
#include "models/HttpHeaders.h"
#include "models/ServerProfile.h"
#include "providers/settings/SettingsProvider.h"
#include "services/profiles/ServerProfileService.h"
#include "support/FakeSettingsServices.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>

#include <nlohmann/json.hpp>

#include <memory>

namespace
{

// Gives each test a SettingsProvider with stubbed services and an in-memory profile store. The
// stubs append their names to fake.calls, so a test can check which side effects a switch had as
// well as the settings it left.
class ServerSwitching : public ::testing::Test
{
protected:
    void SetUp() override
    {
        services = fake.make();
        FakeSettingsServices *self = &fake;
        QStringList *calls = &fake.calls;
        // The lambda copies a pointer to the call list in the fixture's fake, so the list must
        // live as long as any copy of these services.
        services.remote.stopUsbBridge = [calls]() -> QCoro::Task<void> {
            calls->append(QStringLiteral("stopUsbBridge"));
            co_return;
        };
        services.remote.isUsbPeerConnected = [] { return false; };
        services.models.unloadOnDeviceModels = [calls]() -> QCoro::Task<void> {
            calls->append(QStringLiteral("unloadOnDeviceModels"));
            co_return;
        };
        // Keeps the complete provider it was asked with, so a test can see which address, key and
        // headers a listing would have used.
        services.cloud.fetchCloudModels = [this](CloudApiProvider provider) -> QCoro::Task<QStringList> {
            listedWith.append(provider);
            co_return QStringList{QStringLiteral("host-model")};
        };
        services.remote.isRemoteHostOnline = [] { return true; };
        // The host is online and every kind is reachable, so a remote switch is not turned down
        // for want of a connection.
        services.remote.isRemoteBackendReachable = [](ProviderKind) { return true; };
        // Hands the settings back unchanged, so these tests see only the effects of the switch.
        // The selection rule itself is tested in OnDeviceSelection below.
        services.models.reconcileOnDeviceSelection = [](AppSettings a, bool) -> QCoro::Task<AppSettings> {
            co_return a;
        };
        (void)self;

        // Must come before make(), which passes the services on to the provider; a profile store
        // installed later could miss it.
        profileStore.install(services);
    }
    void TearDown() override
    {
        // The provider goes while the fixture members its callbacks use are still alive. Objects
        // it left to deleteLater() need the posted events sent by hand, as no event loop is
        // running here.
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Builds the provider with the given settings already in place, then loads the profiles from
    // the same settings so that both agree. A second call in one test destroys the earlier
    // provider, and references to it must not be used after that.
    SettingsProvider &make(const AppSettings &start)
    {
        owner = std::make_unique<SettingsProvider>(services);
        owner->setSaveDelay(0);
        // Written straight into the record, so no switching logic runs before the test begins.
        SettingsProviderTestPeer::record(*owner) = start;
        TestUtil::await(profileStore.service->load(start, {}, std::nullopt));
        return *owner;
    }
    ServerProfile lmStudioProfile(const QString &address)
    {
        ServerProfile p;
        p.id = QStringLiteral("lm_home");
        p.name = QStringLiteral("Home LM Studio");
        p.kind = ServerProfileKind::lmStudio;
        p.baseUrl = address;
        // Returns the profile as the service stored it, and callers go on with the id found there.
        return TestUtil::await(profileStore.service->upsert(p));
    }

    // Declared first and so destroyed last, because the service callbacks point into its call
    // list.
    FakeSettingsServices fake;
    SettingsProvider::Services services;
    InMemoryServerProfiles profileStore;
    std::unique_ptr<SettingsProvider> owner;
    QList<CloudApiProvider> listedWith;
};

TEST_F(ServerSwitching, TheUsbProfileStartsTheBridgeAndAnotherOneStopsItAndBringsTheAddressBack)
{
    AppSettings start;
    // This address differs from the LM Studio profile's (.20 against .30), so the checks can tell
    // a restored address from one taken from a profile.
    start.serverUrl = QStringLiteral("http://192.168.1.20:1234");
    SettingsProvider &p = make(start);
    const ServerProfile lm = lmStudioProfile(QStringLiteral("http://192.168.1.30:1234"));
    // Activation goes by id, so the USB profile has to exist first.
    TestUtil::await(profileStore.service->ensureUsbProfile());

    ASSERT_TRUE(TestUtil::await(p.cloudProfiles().activateServerProfile(QStringLiteral("lm_studio_usb"))));
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("startUsbBridge"))) << fake.calls.join(',').toStdString();
    EXPECT_TRUE(p.settings().usbModeEnabled);
    // In USB mode the app talks to the local end of the bridge, and the previous address moves to
    // savedLocalServerUrl.
    EXPECT_EQ(p.settings().serverUrl, QStringLiteral("http://127.0.0.1:2347"));
    EXPECT_EQ(p.settings().savedLocalServerUrl, QStringLiteral("http://192.168.1.20:1234"));
    EXPECT_EQ(profileStore.service->activeId, QStringLiteral("lm_studio_usb"));
    EXPECT_FALSE(p.connectionError().has_value()) << "no computer on the cable yet is no error";

    // Drops the calls made on entering USB mode, leaving only those of the switch away from it.
    fake.calls.clear();
    ASSERT_TRUE(TestUtil::await(p.cloudProfiles().activateServerProfile(lm.id)));
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("stopUsbBridge"))) << fake.calls.join(',').toStdString();
    EXPECT_FALSE(p.settings().usbModeEnabled);
    // The chosen profile's own address wins over the saved .20 one, which would come back only if
    // nothing else set an address.
    EXPECT_EQ(p.settings().serverUrl, QStringLiteral("http://192.168.1.30:1234"));
    EXPECT_EQ(p.settings().savedLocalServerUrl, QStringLiteral("http://192.168.1.20:1234"))
        << "kept for the next time USB mode is entered";
}

TEST_F(ServerSwitching, ABridgeThatCannotStartLeavesTheSettingsAndSaysWhy)
{
    AppSettings start;
    start.serverUrl = QStringLiteral("http://192.168.1.20:1234");
    SettingsProvider &p = make(start);
    TestUtil::await(profileStore.service->ensureUsbProfile());
    fake.usbFails = true;
    // The failure arrives as an exception through the awaited task; catchFailure() turns it into
    // its message so it can be compared.
    const QString failure = TestUtil::await(
        TestUtil::catchFailure(p.cloudProfiles().activateServerProfile(QStringLiteral("lm_studio_usb"))));
    EXPECT_EQ(failure, QStringLiteral("port 2347 is taken"));
    EXPECT_FALSE(p.settings().usbModeEnabled);
    EXPECT_EQ(p.settings().serverUrl, QStringLiteral("http://192.168.1.20:1234"));
    // The caller gets the bare reason, while the error kept for display has a prefix that names
    // the step that failed.
    EXPECT_TRUE(p.connectionError().value_or(QString()).startsWith(QStringLiteral("Failed to start USB bridge: ")));
}

TEST_F(ServerSwitching, OtherEnginesFreeTheOnDeviceModelsFirst)
{
    struct Case {
        const char *name;
        // Each lambda just returns the provider's task and is no coroutine itself, so nothing it
        // holds has to survive a suspension.
        std::function<QCoro::Task<void>(SettingsProvider &)> act;
        QString kind;
    };
    const QList<Case> cases{
        {"Apple Intelligence", [](SettingsProvider &p) { return p.cloudProfiles().activateAppleIntelligence(); },
         QStringLiteral("appleIntelligence")},
        {"a persona on the other on-device engine",
         [](SettingsProvider &p) {
             return p._activatePersonaProviderKind(QStringLiteral("onDeviceMlx"), std::nullopt);
         },
         QStringLiteral("onDeviceMlx")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.calls.clear();
        AppSettings start;
        // Each row starts on the GGUF engine with USB mode still on, so a switch has both models
        // to free and a bridge that may need stopping.
        start.activeProviderKind = QStringLiteral("onDeviceGguf");
        start.usbModeEnabled = true;
        start.serverUrl = QStringLiteral("http://127.0.0.1:2347");
        start.savedLocalServerUrl = QStringLiteral("http://localhost:1234");
        SettingsProvider &p = make(start);
        TestUtil::await(c.act(p));
        EXPECT_EQ(p.settings().activeProviderKind, c.kind);
        // indexOf() gives -1 when the call was never made, and the joined call list in the message
        // then shows what ran instead.
        const qsizetype unloaded = fake.calls.indexOf(QStringLiteral("unloadOnDeviceModels"));
        EXPECT_GE(unloaded, 0) << fake.calls.join(',').toStdString();
        // Only the Apple Intelligence row also checks the way out of USB mode: the bridge stops
        // and the saved localhost address replaces the bridge's.
        if (c.kind == QLatin1String("appleIntelligence")) {
            EXPECT_TRUE(fake.calls.contains(QStringLiteral("stopUsbBridge"))) << "leaving USB mode stops its bridge";
            EXPECT_FALSE(p.settings().usbModeEnabled);
            EXPECT_EQ(p.settings().serverUrl, QStringLiteral("http://localhost:1234"));
        }
    }
}

// With remote access on, a persona that prefers LM Studio or the paired
// computer switches the host's back-end; before, nothing happened.
TEST_F(ServerSwitching, APersonasServerKindGoesThroughThePairedHost)
{
    AppSettings start;
    start.isRemoteActive = true;
    start.remoteServerUrl = QStringLiteral("http://127.0.0.1:9/relay");
    start.remoteAuthToken = QStringLiteral("relay-token");
    // While remote access is on, the server address is the relay's, so the start state has to hold
    // the same value in both fields.
    start.serverUrl = *start.remoteServerUrl;
    // The kinds the host offers. "lmStudio" is among them, so the persona's wish can be met
    // without leaving remote access.
    start.remoteBackends = {QStringLiteral("parvelDesktop"), QStringLiteral("lmStudio")};
    start.activeProviderKind = QStringLiteral("parvelDesktop");
    SettingsProvider &p = make(start);
    TestUtil::await(p._activatePersonaProviderKind(QStringLiteral("lmStudio"), std::nullopt));
    EXPECT_EQ(p.settings().activeProviderKind, QStringLiteral("lmStudio"));
    EXPECT_TRUE(p.settings().isRemoteActive) << "remote access stays: the host serves the kind";
    // Only the kind changes: requests still go to the relay, and the host picks its back-end.
    EXPECT_EQ(p.settings().serverUrl, *start.remoteServerUrl);
}

// Listing a local server's models through the paired host: the host gets the
// relay's token, never the key and headers the user set for that server at home.
TEST_F(ServerSwitching, ModelsOfAServerOnTheHostAreListedWithoutItsOwnKey)
{
    CloudApiProvider ollama =
        fakeCloudProvider(QStringLiteral("ollama"), CloudApiType::ollama, QStringLiteral("http://192.168.1.40:11434"));
    ollama.apiKey = QStringLiteral("home-ollama-key");
    ollama.customHeaders = HttpHeaders::fromTextMap(TextMap{{QStringLiteral("X-Home-Secret"), QStringLiteral("s")}});
    ollama.customHeadersEnabled = true;
    // The same provider entry serves both halves of the test; what differs between them is whether
    // remote access is on.
    fake.providers = {ollama};
    AppSettings start;
    start.isRemoteActive = true;
    start.remoteServerUrl = QStringLiteral("http://127.0.0.1:9/relay");
    start.remoteAuthToken = QStringLiteral("relay-token");
    start.serverUrl = *start.remoteServerUrl;
    // "ollama" is listed here, so the request goes through the host and not to the provider's
    // address on the home network.
    start.remoteBackends = {QStringLiteral("lmStudio"), QStringLiteral("ollama")};
    SettingsProvider &p = make(start);

    const QList<LMStudioModel> models = TestUtil::await(p.fetchModelsForBackend(QStringLiteral("ollama")));
    ASSERT_EQ(models.size(), 1);
    ASSERT_EQ(listedWith.size(), 1);
    EXPECT_EQ(listedWith.first().baseUrl, *start.remoteServerUrl);
    EXPECT_TRUE(listedWith.first().apiKey.isEmpty()) << "the home server's key went to the host";
    // Headers may stay behind as long as they are switched off, so this fails only when they are
    // both present and enabled.
    EXPECT_FALSE(listedWith.first().customHeadersEnabled && listedWith.first().customHeaders);

    // At home the same server is asked with its own key.
    listedWith.clear();
    AppSettings home;
    home.serverUrl = QStringLiteral("http://localhost:1234");
    // This replaces the provider that p refers to, so only q may be used from here on.
    SettingsProvider &q = make(home);
    TestUtil::await(q.fetchModelsForBackend(QStringLiteral("ollama")));
    ASSERT_EQ(listedWith.size(), 1);
    EXPECT_EQ(listedWith.first().apiKey, QStringLiteral("home-ollama-key"));
}

// The on-device selection rule, row by row: a kind without a usable model
// takes a ready one, the engine follows what is there unless it was chosen.
TEST(OnDeviceSelection, EngineModelAndNameAgreeWithTheReadyModels)
{
    using Ready = SettingsProvider::ReadyLocalModel;
    // The last field tells the engines apart: true for MLX, false for GGUF.
    const Ready gguf{QStringLiteral("qwen-gguf"), QStringLiteral("Qwen GGUF"), false};
    const Ready gguf2{QStringLiteral("llama-gguf"), QStringLiteral("Llama GGUF"), false};
    const Ready mlx{QStringLiteral("qwen-mlx"), QStringLiteral("Qwen MLX"), true};
    // One row of the rule: the current kind, the chosen model, the ready ones and whether the
    // engine must be kept, followed by the expected kind, model id and model name.
    struct Case {
        const char *name;
        const char *kind;
        std::optional<Ready> selected;
        QList<Ready> ready;
        bool keep;
        const char *kindAfter;
        std::optional<QString> idAfter;
        std::optional<QString> modelAfter;
    };
    // A marker for the model name: finding it afterwards means the rule left the name alone, and
    // anything else means it was rewritten.
    const std::optional<QString> before = QStringLiteral("before");
    // The first ready model of the current engine is taken, so {mlx, gguf, gguf2} on GGUF gives
    // gguf. When a chosen GGUF meets the MLX engine and no MLX is ready, the engine moves to GGUF
    // and id and name stay; with the engine kept, the id is cleared and the name becomes an empty
    // string. A choice that fits its engine stays even if it is not in the ready list, as with
    // gguf2 against {gguf}. Kinds that are not on the device pass through untouched.
    const QList<Case> cases{
        {"nothing chosen, nothing ready",
         "onDeviceGguf",
         std::nullopt,
         {},
         false,
         "onDeviceGguf",
         std::nullopt,
         before},
        {"nothing chosen, a GGUF ready",
         "onDeviceGguf",
         std::nullopt,
         {mlx, gguf, gguf2},
         false,
         "onDeviceGguf",
         gguf.id,
         gguf.displayName},
        {"nothing chosen on MLX, only GGUF ready",
         "onDeviceMlx",
         std::nullopt,
         {gguf},
         false,
         "onDeviceGguf",
         gguf.id,
         gguf.displayName},
        {"nothing chosen on GGUF, only MLX ready",
         "onDeviceGguf",
         std::nullopt,
         {mlx},
         false,
         "onDeviceMlx",
         mlx.id,
         mlx.displayName},
        {"a GGUF chosen on MLX with an MLX ready",
         "onDeviceMlx",
         gguf,
         {gguf, mlx},
         false,
         "onDeviceMlx",
         mlx.id,
         mlx.displayName},
        {"a GGUF chosen on MLX, none, engine kept",
         "onDeviceMlx",
         gguf,
         {gguf},
         true,
         "onDeviceMlx",
         std::nullopt,
         QString()},
        {"a GGUF chosen on MLX, none", "onDeviceMlx", gguf, {gguf}, false, "onDeviceGguf", gguf.id, before},
        {"an MLX chosen on GGUF with a GGUF ready",
         "onDeviceGguf",
         mlx,
         {mlx, gguf2},
         false,
         "onDeviceGguf",
         gguf2.id,
         gguf2.displayName},
        {"the engine matches the choice", "onDeviceGguf", gguf2, {gguf}, false, "onDeviceGguf", gguf2.id, before},
        {"not on device", "lmStudio", std::nullopt, {gguf}, false, "lmStudio", std::nullopt, before},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings s;
        s.activeProviderKind = QString::fromLatin1(c.kind);
        s.selectedModel = before;
        // The settings carry only the id; the model's details go to the rule as a separate
        // argument, and both must describe the same model.
        if (c.selected) s.selectedLocalModelId = c.selected->id;
        const AppSettings after = SettingsProvider::reconciledOnDeviceSelection(s, c.keep, c.ready, c.selected);
        EXPECT_EQ(after.activeProviderKind, QString::fromLatin1(c.kindAfter));
        EXPECT_EQ(after.selectedLocalModelId, c.idAfter);
        // The name is an optional, so an expected QString() means a name that is set but empty,
        // which is not equal to nullopt.
        EXPECT_EQ(after.selectedModel, c.modelAfter);
    }
}

} // namespace
