// The settings owner's model list: fetching per back-end kind, the network check
// before it, the per-server memory of the selected model and overlapping fetches.
#include "ListedModel.h"
#include "support/FakeSettingsServices.h"

#include "services/lmstudio/LMStudioService.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"
#include "utils/ServerReachability.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Builds the body of LM Studio's own list from pairs of key and type. No instance is listed as
// loaded, which is why rows built from it are expected as not-loaded.
QByteArray nativeList(const QList<std::pair<const char *, const char *>> &models)
{
    json list = json::array();
    // The JSON library turns a braced list of pairs into an object when each pair starts with a
    // string; json::array() is spelled out where an empty array is meant.
    for (const auto &[key, type] : models)
        list.push_back({{"key", key},
                        {"type", type},
                        {"publisher", "lmstudio-community"},
                        {"max_context_length", 32768},
                        {"loaded_instances", json::array()}});
    return QByteArray::fromStdString(json{{"models", list}}.dump());
}

// Builds the OpenAI-style list. It carries no model type, so whether a row is an embedding model
// can only be told from its id.
QByteArray openAiList(const QStringList &ids)
{
    json data = json::array();
    for (const QString &id : ids)
        data.push_back({{"id", id.toStdString()}, {"object", "model"}, {"owned_by", "me"}});
    return QByteArray::fromStdString(json{{"object", "list"}, {"data", data}}.dump());
}

// Keeps the order of the list, so comparisons also catch rows that were swapped.
QStringList idsOf(const QList<LMStudioModel> &models)
{
    QStringList ids;
    for (const auto &m : models)
        ids.append(m.id);
    return ids;
}

// Holds the state that the service callbacks read and write. The callbacks reach these fields
// through the fixture when they are called, so a test may change network or probeAnswer after
// make() and the next check sees the new value.
struct ModelsFixture : ::testing::Test {
    FakeSettingsServices fake;
    FakeHttpServer server;
    std::unique_ptr<SettingsProvider> provider;
    // Addresses the owner asked to have checked, in order; empty means that no check was made.
    QList<QUrl> probes;
    NetworkSnapshot network; // unknown: online with a local network
    ProbeResult probeAnswer = ProbeResult::ok;
    // One entry for each provider save, with an empty string when the provider had no model. Its
    // length therefore shows how often a provider was saved.
    QStringList savedProviderModels;

    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Builds a new owner and destroys the previous one, so references from an earlier call end
    // here. The fields of the fixture and the providers in the fake carry over.
    SettingsProvider &make()
    {
        auto services = fake.make();
        // The address is recorded before the answer is given, so a test can tell a check that
        // succeeded from one that never happened.
        services.models.probeServer = [this](QUrl uri) -> QCoro::Task<ProbeResult> {
            probes.append(uri);
            co_return probeAnswer;
        };
        // The refreshed and the remembered network state come from the same field, so the two
        // cannot disagree in a test.
        services.models.refreshNetworkStatus = [this] { return network; };
        services.models.networkSnapshot = [this] { return network; };
        services.models.ingestReasoningCatalog = [](QList<LMStudioModel>) {};
        services.cloud.setActiveCloudProvider = [this](std::optional<QString> id) -> QCoro::Task<void> {
            fake.activeProviderId = id;
            co_return;
        };
        // Writes the change back by id, so that later reads of the fake see it. A provider whose
        // id is not stored is noted but changes nothing.
        services.cloud.saveCloudProvider = [this](CloudApiProvider p) -> QCoro::Task<void> {
            savedProviderModels.append(p.selectedModel.value_or(QString()));
            for (auto &stored : fake.providers)
                if (stored.id == p.id) stored = p;
            co_return;
        };
        provider = std::make_unique<SettingsProvider>(services);
        provider->setSaveDelay(1);
        // The record is set directly instead of through updateSettings, so each test decides
        // itself when a fetch starts.
        SettingsProviderTestPeer::record(*provider).serverUrl = server.baseUrlString();
        SettingsProviderTestPeer::record(*provider).activeProviderKind = u"lmStudio"_s;
        return *provider;
    }
};

} // namespace

TEST_F(ModelsFixture, ListsEveryKindOfBackEnd)
{
    struct Case {
        const char *name;
        QString kind;
        std::optional<CloudApiType> providerType;
        // The order matters: the first id is expected as the chat model, the last as the embedding
        // model.
        QStringList expectedIds;
        QString expectedState;
        QString expectedPublisher;
    };
    // Only the native list tells whether a model is loaded, so the other two rows count as loaded.
    // The publisher comes from the publisher field, from owned_by, or from the name of the
    // provider type.
    const QList<Case> cases = {
        {"LM Studio's own list",
         u"lmStudio"_s,
         std::nullopt,
         {u"qwen/qwen3-8b"_s, u"nomic-embed-text"_s},
         u"not-loaded"_s,
         u"lmstudio-community"_s},
        {"OpenAI-style list after a 404",
         u"parvelDesktop"_s,
         std::nullopt,
         {u"llama-3"_s, u"text-embedding-nomic"_s},
         u"loaded"_s,
         u"me"_s},
        {"hosted provider",
         u"cloud"_s,
         CloudApiType::openaiCompatible,
         {u"gpt-x"_s, u"text-embedding-3"_s},
         u"loaded"_s,
         u"A.I Compatible API"_s},
    };
    for (const Case &c : cases) {
        // Without this the native list of the first row would still answer, and the second row
        // would never reach the fallback.
        server.clearRoutes();
        if (c.kind == u"lmStudio") {
            server.route("GET", u"/api/v1/models"_s,
                         FakeHttpServer::Response::json(
                             nativeList({{"qwen/qwen3-8b", "llm"}, {"nomic-embed-text", "embedding"}})));
        } else {
            // The 404 on the native path is what sends the owner on to the OpenAI-style list. That
            // list is served under two paths, with and without the version prefix.
            server.route("GET", u"/api/v1/models"_s, FakeHttpServer::Response::json(R"({"error":"no"})", 404));
            server.route("GET", u"/v1/models"_s, FakeHttpServer::Response::json(openAiList(c.expectedIds)));
            server.route("GET", u"/models"_s, FakeHttpServer::Response::json(openAiList(c.expectedIds)));
        }
        fake.providers.clear();
        if (c.providerType) fake.providers = {fakeCloudProvider(u"p1"_s, *c.providerType, server.baseUrlString())};
        auto &p = make();
        SettingsProviderTestPeer::record(p).activeProviderKind = c.kind;
        // A selection that is missing from the list would be cleared by the load, so a listed one
        // is chosen.
        SettingsProviderTestPeer::record(p).selectedModel = c.expectedIds.first();
        // Attached before the load starts, otherwise the signal for the loading state would be
        // missed.
        QSignalSpy spy(&p, &SettingsProvider::changed);
        TestUtil::await(p.loadAvailableModels());
        EXPECT_EQ(p.connectionError(), std::nullopt) << c.name;
        EXPECT_FALSE(p.isLoadingModels()) << c.name;
        // Asserted rather than expected, because the lines below take the first row of the list.
        ASSERT_EQ(idsOf(p.availableModels()), c.expectedIds) << c.name;
        EXPECT_EQ(p.availableModels().first().state, c.expectedState) << c.name;
        EXPECT_EQ(p.availableModels().first().publisher, c.expectedPublisher) << c.name;
        // One fetch feeds both lists: each row goes to chat or to embeddings by its type, which
        // the native list states and the id reveals elsewhere.
        EXPECT_EQ(idsOf(p.chatAvailableModels()), QStringList{c.expectedIds.first()}) << c.name;
        EXPECT_EQ(idsOf(p.embeddingAvailableModels()), QStringList{c.expectedIds.last()}) << c.name;
        EXPECT_GE(spy.count(), 2) << c.name; // loading shown, then the result
        // The listed selection stays and this server remembers it.
        EXPECT_EQ(p.settings().selectedModel, c.expectedIds.first()) << c.name;
        EXPECT_EQ(p.settings().selectedModelByServer.value(p._modelSlotKey()), c.expectedIds.first()) << c.name;
    }
}

TEST_F(ModelsFixture, CloudModelRowsCarryTheProviderFlags)
{
    // With all three flags set, the row becomes a vlm with both capabilities. The id splits at the
    // colon: org/model is shown as the name and Q4_K_M becomes the quantization.
    CloudModelInfo info{u"org/model:Q4_K_M"_s, true, true, true};
    const LMStudioModel unsloth = SettingsProvider::modelFromCloudInfo(info, CloudApiType::unsloth);
    EXPECT_EQ(unsloth.type, u"vlm"_s);
    EXPECT_EQ(unsloth.quantization, u"Q4_K_M"_s);
    EXPECT_EQ(unsloth.v1DisplayName, u"org/model"_s);
    EXPECT_EQ(unsloth.state, u"not-loaded"_s);
    EXPECT_EQ(unsloth.capabilities, (QStringList{u"tool_use"_s, u"thinking"_s}));
    // The info given here names no context length, yet the row still gets one.
    EXPECT_EQ(unsloth.maxContextLength, 128000);
    EXPECT_EQ(unsloth.compatibilityType, u"gguf"_s);

    // A suffix counts only with text before the colon and, after it, text without a slash or a
    // space. Otherwise the id stays whole, with no quantization and no display name.
    for (const QString &id : {u":Q4"_s, u"model:"_s, u"a:b/c"_s, u"a:b c"_s}) {
        const LMStudioModel m = SettingsProvider::modelFromCloudInfo({id, false, false, false}, CloudApiType::unsloth);
        EXPECT_TRUE(m.quantization.isEmpty()) << id.toStdString();
        EXPECT_EQ(m.v1DisplayName, std::nullopt) << id.toStdString();
    }
    // The id decides the type here: text-embedding makes it an embedding row although a flag is
    // set. A hosted OpenAI model counts as loaded, where the Unsloth row above did not.
    const LMStudioModel hosted =
        SettingsProvider::modelFromCloudInfo({u"text-embedding-3-small"_s, true, false, false}, CloudApiType::openai);
    EXPECT_EQ(hosted.type, u"embedding"_s);
    EXPECT_EQ(hosted.state, u"loaded"_s);
    EXPECT_EQ(hosted.publisher, u"OpenAI"_s);
    EXPECT_TRUE(hosted.quantization.isEmpty());
}

TEST_F(ModelsFixture, UnslothListReadsWhichModelIsLoaded)
{
    // The list is the same for both rows; only the status reply changes.
    server.route("GET", u"/v1/models"_s,
                 FakeHttpServer::Response::json(openAiList({u"unsloth/Qwen3-8B-GGUF:Q4_K_M"_s, u"org/other"_s})));
    struct Case {
        const char *name;
        FakeHttpServer::Response status;
        QStringList expectedStates;
        std::optional<int> expectedContext;
    };
    // The status names the model in two parts. The identifier and the variant Q4_K_M together
    // match the listed id unsloth/Qwen3-8B-GGUF:Q4_K_M, which then takes over the 16384. A failed
    // status leaves every row as not loaded.
    const QList<Case> cases = {
        {"status names the first",
         FakeHttpServer::Response::json(R"({"loaded":true,"model_identifier":"unsloth/Qwen3-8B-GGUF",)"
                                        R"("gguf_variant":"Q4_K_M","context_length":16384})"),
         {u"loaded"_s, u"not-loaded"_s},
         16384},
        {"status unreadable",
         FakeHttpServer::Response::json(R"({"error":"down"})", 500),
         {u"not-loaded"_s, u"not-loaded"_s},
         std::nullopt},
    };
    for (const Case &c : cases) {
        // Setting the route again replaces the reply of the previous row.
        server.route("GET", u"/api/inference/status"_s, c.status);
        fake.providers = {fakeCloudProvider(u"u1"_s, CloudApiType::unsloth, server.baseUrlString())};
        auto &p = make();
        SettingsProviderTestPeer::record(p).activeProviderKind = u"unsloth"_s;
        TestUtil::await(p.loadAvailableModels());
        const auto qwen = p.findModelById(u"unsloth/Qwen3-8B-GGUF:Q4_K_M"_s);
        const auto other = p.findModelById(u"org/other"_s);
        // Both lookups may come back empty, so they are checked before they are dereferenced.
        ASSERT_TRUE(qwen && other) << c.name;
        EXPECT_EQ((QStringList{qwen->state, other->state}), c.expectedStates) << c.name;
        EXPECT_EQ(qwen->loadedContextLength, c.expectedContext) << c.name;
        EXPECT_EQ(qwen->v1DisplayName, u"unsloth/Qwen3-8B-GGUF"_s) << c.name;
        EXPECT_EQ(qwen->quantization, u"Q4_K_M"_s) << c.name;
        // A failed status is no connection error, since the list itself did arrive.
        EXPECT_EQ(p.connectionError(), std::nullopt) << c.name;
    }
}

TEST_F(ModelsFixture, OnDeviceAndMissingProvidersNeedNoTraffic)
{
    struct Case {
        QString kind;
        std::optional<QString> error;
    };
    // Models on the device come from no server, so an empty list is no error there. The other two
    // kinds need a configured provider, and the error names the kind that lacks one.
    for (const Case &c : QList<Case>{{u"onDeviceGguf"_s, std::nullopt},
                                     {u"appleIntelligence"_s, std::nullopt},
                                     {u"cloud"_s, u"No cloud provider configured"_s},
                                     {u"ollama"_s, u"No ollama provider configured"_s}}) {
        auto &p = make();
        SettingsProviderTestPeer::record(p).activeProviderKind = c.kind;
        // An old row is planted, so that an empty list afterwards proves it was cleared and not
        // merely never filled.
        SettingsProviderTestPeer::availableModels(p) = {listed(u"old"_s)};
        TestUtil::await(p.loadAvailableModels());
        EXPECT_TRUE(p.availableModels().isEmpty()) << c.kind.toStdString();
        EXPECT_FALSE(p.isLoadingModels());
        EXPECT_EQ(p.connectionError(), c.error) << c.kind.toStdString();
    }
    // Counted after all rows: none of the four kinds may have sent a request or checked an
    // address.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(probes.isEmpty());
}

TEST_F(ModelsFixture, SilentRefreshOfAShownListDoesNotShowLoading)
{
    // A handler is used so that each request gets a reply that is held back for 50 ms, which keeps
    // the fetch running while the loading state is read.
    server.route("GET", u"/api/v1/models"_s, [](const FakeHttpServer::Request &) {
        auto r = FakeHttpServer::Response::json(nativeList({{"a", "llm"}}));
        r.delayMs = 50;
        return r;
    });
    struct Case {
        bool silent;
        bool listShown;
        bool expectLoading;
    };
    // Loading stays hidden only when the refresh is silent and rows are already shown. A silent
    // refresh of an empty list still shows it, because there is nothing else to look at.
    for (const Case &c : QList<Case>{{true, true, false}, {true, false, true}, {false, true, true}}) {
        auto &p = make();
        if (c.listShown) SettingsProviderTestPeer::availableModels(p) = {listed(u"a"_s)};
        // The task runs up to its first suspension as soon as it is called, so the loading state
        // can be read before anything is awaited.
        auto task = p.loadAvailableModels(c.silent);
        EXPECT_EQ(p.isLoadingModels(), c.expectLoading) << c.silent << c.listShown;
        EXPECT_EQ(p.property("isLoadingModels").toBool(), c.expectLoading) << c.silent << c.listShown;
        // The fetch has to finish before the next make() replaces the owner it runs on.
        TestUtil::await(std::move(task));
        EXPECT_FALSE(p.isLoadingModels());
    }
}

TEST_F(ModelsFixture, SelectionFollowsTheRememberedModelOfTheServer)
{
    server.route("GET", u"/api/v1/models"_s, FakeHttpServer::Response::json(nativeList({{"a", "llm"}, {"b", "llm"}})));
    struct Case {
        const char *name;
        std::optional<QString> selected;
        std::optional<QString> remembered;
        std::optional<QString> expectedSelected;
        std::optional<QString> expectedRemembered;
    };
    // The order of choice is the remembered model if listed, then the current one if listed, then
    // none. With b selected and gone remembered, b stays and overwrites the stale memory; with x
    // selected and gone remembered, both are cleared.
    const QList<Case> cases = {
        {"remembered wins over the current one", u"b"_s, u"a"_s, u"a"_s, u"a"_s},
        {"current kept and remembered", u"b"_s, std::nullopt, u"b"_s, u"b"_s},
        {"remembered model gone: current kept", u"b"_s, u"gone"_s, u"b"_s, u"b"_s},
        {"neither listed: selection cleared and forgotten", u"x"_s, u"gone"_s, std::nullopt, std::nullopt},
        {"nothing selected stays so", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        auto &p = make();
        SettingsProviderTestPeer::record(p).selectedModel = c.selected;
        if (c.remembered)
            SettingsProviderTestPeer::record(p).selectedModelByServer.insert(p._modelSlotKey(), *c.remembered);
        // An entry for another server is planted; choosing or forgetting a model here must leave
        // it alone.
        SettingsProviderTestPeer::record(p).selectedModelByServer.insert(u"local:http://elsewhere"_s, u"kept"_s);
        TestUtil::await(p.loadAvailableModels());
        EXPECT_EQ(p.settings().selectedModel, c.expectedSelected) << c.name;
        // find gives a null pointer when the server has no entry, which value() would not
        // distinguish from an empty one.
        const QString *stored = p.settings().selectedModelByServer.find(p._modelSlotKey());
        EXPECT_EQ(stored ? std::optional<QString>(*stored) : std::nullopt, c.expectedRemembered) << c.name;
        EXPECT_EQ(p.settings().selectedModelByServer.value(u"local:http://elsewhere"_s), u"kept"_s) << c.name;
    }
}

// A server that is not running: both the load and the refresh that opening a
// chat starts end with the transport's sentence (a local address gets no
// further advice), and the load leaves no models.
TEST_F(ModelsFixture, AServerThatIsNotRunningGivesTheSentenceToLoadAndRefresh)
{
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "refresh" : "load");
        auto &p = make();
        // Nothing listens on this port, so the connection is refused at once and no time limit has
        // to run out.
        SettingsProviderTestPeer::record(p).serverUrl = u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort());
        // The old row makes the emptied list visible after the load.
        SettingsProviderTestPeer::availableModels(p) = {listed(u"old"_s)};
        TestUtil::await(refresh ? p.refreshModels() : p.loadAvailableModels());
        ASSERT_TRUE(p.connectionError().has_value());
        EXPECT_EQ(p.connectionError()->toStdString(), "Connection refused");
        if (!refresh) {
            EXPECT_TRUE(p.availableModels().isEmpty());
        }
        EXPECT_FALSE(p.isLoadingModels());
    }
}

TEST_F(ModelsFixture, FailedFetchEmptiesTheListButKeepsTheSelection)
{
    // The status code reaches the error text, while the message in the body does not.
    server.route("GET", u"/api/v1/models"_s, FakeHttpServer::Response::json(R"({"error":"boom"})", 500));
    auto &p = make();
    // A successful fetch without this model would clear the selection. A failed one says nothing
    // about which models exist, so the choice has to survive it.
    SettingsProviderTestPeer::record(p).selectedModel = u"kept"_s;
    SettingsProviderTestPeer::availableModels(p) = {listed(u"kept"_s)};
    TestUtil::await(p.loadAvailableModels());
    EXPECT_EQ(p.connectionError(), u"Failed to load models: 500"_s);
    EXPECT_TRUE(p.availableModels().isEmpty());
    EXPECT_EQ(p.settings().selectedModel, u"kept"_s);
    EXPECT_FALSE(p.isLoadingModels());
}

// A slow answer from a server the user has left never replaces the list (or the
// error) of the server now in use.
TEST_F(ModelsFixture, OverlappingFetchesLeaveTheNewestServersList)
{
    struct Case {
        const char *name;
        FakeHttpServer::Response slowAnswer;
    };
    auto slowList = FakeHttpServer::Response::json(nativeList({{"slow-model", "llm"}}));
    auto slowError = FakeHttpServer::Response::json(R"({"error":"down"})", 500);
    // Long enough for the second server to answer first, whether the slow reply is a list or an
    // error.
    slowList.delayMs = slowError.delayMs = 300;
    for (const Case &c : QList<Case>{{"slow list", slowList}, {"slow failure", slowError}}) {
        FakeHttpServer slow;
        ASSERT_TRUE(slow.listen());
        slow.route("GET", u"/api/v1/models"_s, c.slowAnswer);
        server.route("GET", u"/api/v1/models"_s, FakeHttpServer::Response::json(nativeList({{"fast-model", "llm"}})));

        auto &p = make();
        SettingsProviderTestPeer::record(p).serverUrl = slow.baseUrlString();
        // The choice exists only on the second server. If the late list were applied, the
        // selection would be lost along with the rows.
        SettingsProviderTestPeer::record(p).selectedModel = u"fast-model"_s;
        auto first = p.loadAvailableModels();
        // The request must have reached the slow server before the address changes; otherwise the
        // first fetch might not be the one that is overtaken.
        ASSERT_TRUE(slow.waitForRequests(1));
        SettingsProviderTestPeer::record(p).serverUrl = server.baseUrlString();
        TestUtil::await(p.loadAvailableModels());
        // Checked once before the late answer and again after it, so a failure shows which of the
        // two fetches spoiled the list.
        ASSERT_EQ(idsOf(p.availableModels()), QStringList{u"fast-model"_s}) << c.name;
        // Only when the first task has ended can its answer no longer change anything, so the
        // checks that matter follow this line. The slow server also has to stay alive until then.
        TestUtil::await(std::move(first));
        EXPECT_EQ(idsOf(p.availableModels()), QStringList{u"fast-model"_s}) << c.name;
        EXPECT_EQ(p.connectionError(), std::nullopt) << c.name;
        EXPECT_EQ(p.settings().selectedModel, u"fast-model"_s) << c.name;
        EXPECT_FALSE(p.isLoadingModels()) << c.name;
        // The overtaken fetch must not store the selection under the address that was left either.
        EXPECT_EQ(p.settings().selectedModelByServer.find(u"local:"_s + slow.baseUrlString()), nullptr) << c.name;
    }
}

// The settings owner closed (the app quits, a window closes) while an overtaken
// fetch waits for the newer one: the wait ends instead of staying suspended,
// which kept its coroutine, and the start-up load awaiting it, for good.
TEST_F(ModelsFixture, ClosingWhileAnOvertakenFetchWaitsEndsThatFetch)
{
    // The speeds are the reverse of the test above: the server that was left answers at once and
    // the new one takes a second. The first task therefore has its answer while the second is
    // still under way.
    FakeHttpServer quick;
    ASSERT_TRUE(quick.listen());
    auto quickList = FakeHttpServer::Response::json(nativeList({{"old-model", "llm"}}));
    quick.route("GET", u"/api/v1/models"_s, quickList);
    auto slowList = FakeHttpServer::Response::json(nativeList({{"new-model", "llm"}}));
    slowList.delayMs = 1000;
    server.route("GET", u"/api/v1/models"_s, slowList);

    auto &p = make();
    SettingsProviderTestPeer::record(p).serverUrl = quick.baseUrlString();
    auto overtaken = p.loadAvailableModels();
    // The address may change only after the first request has gone out to the old server.
    ASSERT_TRUE(quick.waitForRequests(1));
    SettingsProviderTestPeer::record(p).serverUrl = server.baseUrlString();
    auto newest = p.loadAvailableModels();
    ASSERT_TRUE(server.waitForRequests(1));
    // The overtaken one's answer arrives at once; it then waits for the newest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SettingsProviderTestPeer::awaitsModelListSettlement(p); }, 3000));
    // Its own answer has arrived, yet the task is still suspended; without this check the end seen
    // below would prove nothing.
    ASSERT_FALSE(overtaken.isReady());
    // Destroys the owner, so p must not be used from here on. No event loop runs before the next
    // line, so the waiting task has to be ended by the destruction itself.
    provider.reset();
    EXPECT_TRUE(overtaken.isReady());
    // The newest ends when its answer comes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return newest.isReady(); }, 5000));
}

TEST_F(ModelsFixture, NetworkCheckBeforeTheFetch)
{
    // Each snapshot holds exactly one kind of connection; none stands for a device that is
    // offline.
    const NetworkSnapshot offline{QList<ConnectivityKind>{ConnectivityKind::none}};
    const NetworkSnapshot mobile{QList<ConnectivityKind>{ConnectivityKind::mobile}};
    const NetworkSnapshot wifi{QList<ConnectivityKind>{ConnectivityKind::wifi}};
    const QString lan = u"http://192.168.1.20:1234"_s;
    struct Case {
        const char *name;
        QString url;
        NetworkSnapshot net;
        bool usb;
        bool remote;
        ProbeResult probe;
        bool expectProbe;
        std::optional<QString> expected;
    };
    // USB mode, loopback, and a public host or remote access while online skip the check
    // altogether. Those rows carry a refusing probe, yet expect no text. In the rest the check
    // runs even when the network reports offline, and a failed one is explained by the network
    // first: offline, then mobile data, and only on Wi-Fi by the refusal or silence of the host.
    const QList<Case> cases = {
        {"usb mode never checks", lan, offline, true, false, ProbeResult::refused, false, std::nullopt},
        {"loopback never checks", u"http://localhost:1234"_s, offline, false, false, ProbeResult::refused, false,
         std::nullopt},
        {"public host online goes straight on", u"https://models.example.com"_s, wifi, false, false,
         ProbeResult::refused, false, std::nullopt},
        {"remote access counts as public", lan, wifi, false, true, ProbeResult::refused, false, std::nullopt},
        {"answering LAN server", lan, wifi, false, false, ProbeResult::ok, true, std::nullopt},
        {"offline", lan, offline, false, false, ProbeResult::timeout, true,
         u"You're offline. Connect to Wi-Fi or mobile data and try again."_s},
        {"offline public host is checked too", u"https://models.example.com"_s, offline, false, false,
         ProbeResult::unreachable, true, u"You're offline. Connect to Wi-Fi or mobile data and try again."_s},
        {"LAN server from mobile data", lan, mobile, false, false, ProbeResult::timeout, true,
         u"You're on mobile data. LM Studio on your computer (192.168.1.20) is only reachable on the same Wi-Fi "
         u"network as your computer. Connect to that Wi-Fi, or turn on Remote Access to use it from anywhere."_s},
        {"refused on the LAN", lan, wifi, false, false, ProbeResult::refused, true,
         u"SocketException: Connection refused (Network check: 192.168.1.20:1234)"_s},
        {"silent host on the LAN", u"192.168.1.20"_s, wifi, false, false, ProbeResult::timeout, true,
         u"SocketException: Host is down (Network check: 192.168.1.20:80)"_s},
    };
    for (const Case &c : cases) {
        // The recorded addresses belong to the fixture, so a check from an earlier row would
        // otherwise count for this one.
        probes.clear();
        auto &p = make();
        SettingsProviderTestPeer::record(p).serverUrl = c.url;
        SettingsProviderTestPeer::record(p).usbModeEnabled = c.usb;
        SettingsProviderTestPeer::record(p).isRemoteActive = c.remote;
        // Set after the owner was built; the callbacks read both values only when the check runs.
        network = c.net;
        probeAnswer = c.probe;
        // The step before the fetch is called on its own, so no list request mixes into the
        // result. An empty result means the fetch may go ahead.
        EXPECT_EQ(TestUtil::await(p._modelListPreflight(u"lmStudio"_s)), c.expected) << c.name;
        // Compares only whether a check was made, not how many.
        EXPECT_EQ(!probes.isEmpty(), c.expectProbe) << c.name;
    }
}

TEST_F(ModelsFixture, FriendlyConnectionErrors)
{
    struct Case {
        QString error;
        bool remote;
        QString url;
        bool usb;
        QString expected;
    };
    const QString mac =
        u"Can't reach your computer. Open Share with phone in Parvel Zudu and wait until it says Connected."_s;
    // 502 and 503 are replaced by advice that depends on how the server is reached: remote access,
    // USB, or the local network. A 500 comes from a server that was reached, so its text passes
    // through unchanged.
    const QList<Case> cases = {
        {u"Failed to load models: 502"_s, false, u"http://192.168.1.5:1234"_s, false,
         u"Can't reach your PC. Make sure it is on, then in LM Studio open Developer → Server Settings and turn on "
         u"Serve on Local Network."_s},
        {u"Failed to load models: 503"_s, true, u"http://192.168.1.5:1234"_s, false, mac},
        {u"Failed to load models: 502"_s, false, u"http://127.0.0.1:2347"_s, true,
         u"Connect your iPhone to your computer with a USB cable, then open Parvel on your computer and enable Share "
         u"with phone (USB "
         u"bridge)."_s},
        {u"Failed to load models: 500"_s, false, u"http://192.168.1.5:1234"_s, false, u"Failed to load models: 500"_s},
    };
    // One owner serves all rows, because the three fields the rows vary are set again for each of
    // them.
    auto &p = make();
    for (const Case &c : cases) {
        SettingsProviderTestPeer::record(p).isRemoteActive = c.remote;
        SettingsProviderTestPeer::record(p).serverUrl = c.url;
        SettingsProviderTestPeer::record(p).usbModeEnabled = c.usb;
        EXPECT_EQ(p._friendlyConnectionError(c.error), c.expected) << c.error.toStdString();
    }
}

TEST_F(ModelsFixture, ChoosingModelsPinsAndEmbeddings)
{
    auto &p = make();
    // The two lengths differ on purpose, so a change to either one can be seen.
    SettingsProviderTestPeer::record(p).contextWindow = 8192;
    SettingsProviderTestPeer::record(p).loadContextLength = 2048;
    SettingsProviderTestPeer::availableModels(p) = {listed(u"small"_s, 4096), listed(u"big"_s, 131072),
                                                    listed(u"unknown"_s, 0)};
    // None of these lowers the window of 8192: big allows 131072, unknown reports 0, which counts
    // as not known and not as a limit, and absent is not in the list at all.
    for (const QString &id : {u"big"_s, u"unknown"_s, u"absent"_s}) {
        p.updateSelectedModel(id);
        EXPECT_EQ(p.settings().contextWindow, 8192) << id.toStdString();
        EXPECT_EQ(p.settings().loadContextLength, 2048) << id.toStdString();
    }
    // The model holds at most 4096, so the window drops from 8192 to 4096. The load length rises
    // from 2048 to the same number, which keeps the two in agreement.
    p.updateSelectedModel(u"small"_s);
    EXPECT_EQ(p.settings().selectedModel, u"small"_s);
    EXPECT_EQ(p.settings().contextWindow, 4096);
    EXPECT_EQ(p.settings().loadContextLength, 4096);
    EXPECT_EQ(p.settings().selectedModelByServer.value(p._modelSlotKey()), u"small"_s);
    // Choosing nothing removes the entry of this server as well; otherwise the next fetch would
    // bring the old model back.
    p.updateSelectedModel(std::nullopt);
    EXPECT_EQ(p.settings().selectedModel, std::nullopt);
    EXPECT_EQ(p.settings().selectedModelByServer.find(p._modelSlotKey()), nullptr);

    SettingsProviderTestPeer::record(p).pinnedModels = {u"x"_s};
    // The first toggle appends the id at the end, the second removes just that id and leaves x in
    // place.
    p.togglePinnedModel(u"y"_s);
    EXPECT_EQ(p.settings().pinnedModels, (QStringList{u"x"_s, u"y"_s}));
    EXPECT_TRUE(p.isModelPinned(u"y"_s));
    p.togglePinnedModel(u"y"_s);
    EXPECT_EQ(p.settings().pinnedModels, QStringList{u"x"_s});

    p.updateSelectedEmbeddingModel(u"embed"_s);
    EXPECT_EQ(p.settings().selectedEmbeddingModel, u"embed"_s);
    p.updateSelectedEmbeddingModel(std::nullopt);
    EXPECT_EQ(p.settings().selectedEmbeddingModel, std::nullopt);
    // Changes are saved after a delay, so the pending save is forced out before the fake's records
    // are read.
    TestUtil::await(p.flushPendingSave());
    ASSERT_FALSE(fake.saves.isEmpty());
    // The last save must hold the final state, with y pinned and unpinned again.
    EXPECT_EQ(fake.saves.last().pinnedModels, QStringList{u"x"_s});
}

TEST_F(ModelsFixture, CloudSelectionIsCopiedToTheProvider)
{
    // The model is served both in Ollama's own list and in the OpenAI-style one, under the same
    // name.
    server.route("GET", u"/api/tags"_s, FakeHttpServer::Response::json(R"({"models":[{"name":"llama3:8b"}]})"));
    server.route("GET", u"/v1/models"_s, FakeHttpServer::Response::json(openAiList({u"llama3:8b"_s})));
    fake.providers = {fakeCloudProvider(u"o1"_s, CloudApiType::ollama, server.baseUrlString())};
    auto &p = make();
    SettingsProviderTestPeer::record(p).activeProviderKind = u"ollama"_s;
    // Selected before the load, so the fetch finds it in the list and keeps it.
    SettingsProviderTestPeer::record(p).selectedModel = u"llama3:8b"_s;
    TestUtil::await(p.loadAvailableModels());
    ASSERT_EQ(idsOf(p.availableModels()), QStringList{u"llama3:8b"_s});
    // Loading the list also makes the matching provider the active one.
    EXPECT_EQ(fake.activeProviderId, u"o1"_s);
    // For a provider the memory is keyed by its type and id rather than by an address, here ollama
    // and o1.
    EXPECT_EQ(p.settings().selectedModelByServer.value(u"cloud:ollama:o1"_s), u"llama3:8b"_s);
    // The single entry shows that one load saves the provider once. The fake wrote the change
    // back, so the stored provider carries the model too.
    EXPECT_EQ(savedProviderModels, QStringList{u"llama3:8b"_s});
    EXPECT_EQ(fake.providers.first().selectedModel, u"llama3:8b"_s);
}

TEST_F(ModelsFixture, ModelsOfAnotherBackEnd)
{
    server.route("GET", u"/api/v1/models"_s,
                 FakeHttpServer::Response::json(nativeList({{"chat", "llm"}, {"nomic-embed", "embedding"}})));
    // This path answers with a 404, so Jan's models can only come from the OpenAI-style list.
    server.route("GET", u"/api/tags"_s, FakeHttpServer::Response::json(R"({"error":"no"})", 404));
    server.route("GET", u"/v1/models"_s, FakeHttpServer::Response::json(openAiList({u"gemma"_s, u"bge-small-en"_s})));
    auto &p = make();
    // Embedding models are left out of the result: nomic-embed by its stated type here, and
    // bge-small-en by its id in the Jan list below.
    EXPECT_EQ(idsOf(TestUtil::await(p.fetchModelsForBackend(u"lmStudio"_s))), QStringList{u"chat"_s});
    // Without a configured provider the result is an empty list, not a failure.
    EXPECT_TRUE(TestUtil::await(p.fetchModelsForBackend(u"jan"_s)).isEmpty());

    fake.providers = {fakeCloudProvider(u"j1"_s, CloudApiType::jan, server.baseUrlString())};
    const QList<LMStudioModel> jan = TestUtil::await(p.fetchModelsForBackend(u"jan"_s));
    ASSERT_EQ(idsOf(jan), QStringList{u"gemma"_s});
    EXPECT_EQ(jan.first().publisher, u"JAN AI"_s);
    EXPECT_EQ(jan.first().state, u"loaded"_s);
    // The OpenAI-style list names no context length, and here it stays 0, meaning not known.
    EXPECT_EQ(jan.first().maxContextLength, 0);
    EXPECT_TRUE(p.availableModels().isEmpty()); // the owner's own list is not touched
}

TEST_F(ModelsFixture, GlobalConnectionIssue)
{
    const NetworkSnapshot offline{QList<ConnectivityKind>{ConnectivityKind::none}};
    const NetworkSnapshot mobile{QList<ConnectivityKind>{ConnectivityKind::mobile}};
    const QString refused = u"SocketException: Connection refused (Network check: 192.168.1.20:1234)"_s;
    struct Case {
        const char *name;
        QString kind;
        QList<CloudApiProvider> providers;
        NetworkSnapshot net;
        std::optional<QString> error;
        // Empty means that no issue should be reported at all.
        std::optional<ConnectionIssueKind> expectedKind;
        QString expectedName;
    };
    const QList<Case> cases = {
        {"offline with a LAN server",
         u"lmStudio"_s,
         {},
         offline,
         refused,
         ConnectionIssueKind::offline,
         u"LM Studio"_s},
        {"LAN server from mobile data",
         u"lmStudio"_s,
         {},
         mobile,
         refused,
         ConnectionIssueKind::needsWifi,
         u"LM Studio"_s},
        {"cloud provider's own host is judged",
         u"cloud"_s,
         {fakeCloudProvider(u"c1"_s, CloudApiType::openaiCompatible, u"http://192.168.1.30:8000"_s)},
         mobile,
         refused,
         ConnectionIssueKind::needsWifi,
         u"A.I Compatible API"_s},
        {"cloud without a provider", u"cloud"_s, {}, offline, refused, ConnectionIssueKind::offline, u"the server"_s},
        {"no error, nothing to say", u"lmStudio"_s, {}, offline, std::nullopt, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        fake.providers = c.providers;
        auto &p = make();
        SettingsProviderTestPeer::record(p).activeProviderKind = c.kind;
        SettingsProviderTestPeer::record(p).serverUrl = u"http://192.168.1.20:1234"_s;
        network = c.net;
        const auto issue = p.resolveGlobalConnectionIssue(c.error);
        ASSERT_EQ(issue.has_value(), c.expectedKind.has_value()) << c.name;
        // Nothing was reported, as expected, so there is no kind or name left to compare.
        if (!issue) continue;
        EXPECT_EQ(issue->kind, *c.expectedKind) << c.name;
        EXPECT_EQ(issue->backendName, c.expectedName) << c.name;
    }
    // Without an explicit error the owner's own error text is judged.
    fake.providers.clear();
    auto &p = make();
    SettingsProviderTestPeer::record(p).serverUrl = u"http://192.168.1.20:1234"_s;
    network = offline;
    // The text is placed in the owner directly, so the calls below, made without an argument, have
    // something to judge.
    SettingsProviderTestPeer::connectionError(p) = refused;
    ASSERT_TRUE(p.resolveGlobalConnectionIssue().has_value());
    EXPECT_EQ(p.resolveGlobalConnectionIssue()->kind, ConnectionIssueKind::offline);
}

TEST_F(ModelsFixture, StartupLoadFetchesTheListOfTheConfiguredServer)
{
    server.route("GET", u"/api/v1/models"_s, FakeHttpServer::Response::json(nativeList({{"a", "llm"}, {"b", "llm"}})));
    // These settings are handed to the fake as the stored ones, so address, kind and model all
    // have to arrive through loadSettings.
    AppSettings stored;
    stored.serverUrl = server.baseUrlString();
    stored.activeProviderKind = u"lmStudio"_s;
    stored.selectedModel = u"b"_s;
    fake.stored = stored;
    auto services = fake.make();
    // With no callback set, the owner runs its own fetch after start-up.
    services.models.loadModelsAfterStartup = nullptr; // the owner's own start-up fetch
    // Built here rather than with make(), which would write the address and kind into the record
    // itself and hide a failure to load them.
    provider = std::make_unique<SettingsProvider>(services);
    TestUtil::await(provider->loadSettings());
    // loadSettings may finish before the list is there, so the wait covers both the two rows and
    // the end of loading.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return provider->availableModels().size() == 2 && !provider->isLoadingModels(); }, 5000));
    EXPECT_EQ(provider->connectionError(), std::nullopt);
    EXPECT_EQ(provider->settings().selectedModel, u"b"_s);
    // The key is written out as local: plus the address, which fixes the form in which it is
    // stored.
    EXPECT_EQ(provider->settings().selectedModelByServer.value(u"local:"_s + server.baseUrlString()), u"b"_s);
}

// Screens read the list through the owner's properties; a new list replaces
// the one they saw.
TEST_F(ModelsFixture, ScreensSeeTheCurrentList)
{
    // Reads by property name and through variant maps, as a screen does, so it checks the
    // converted rows and not just the list behind them.
    const auto idsSeen = [](const SettingsProvider &p) {
        QStringList ids;
        for (const QVariant &row : p.property("availableModels").toList())
            ids << row.toMap().value(u"id"_s).toString();
        return ids;
    };
    server.route("GET", u"/api/v1/models"_s, FakeHttpServer::Response::json(nativeList({{"a", "llm"}, {"b", "llm"}})));
    auto &p = make();
    SettingsProviderTestPeer::record(p).serverUrl = server.baseUrlString();
    TestUtil::await(p.loadAvailableModels());
    EXPECT_EQ(idsSeen(p), (QStringList{u"a"_s, u"b"_s}));
    // The second list shares no id with the first, so a stale or merely extended list would show
    // at once.
    server.route("GET", u"/api/v1/models"_s, FakeHttpServer::Response::json(nativeList({{"c", "llm"}})));
    TestUtil::await(p.loadAvailableModels());
    EXPECT_EQ(idsSeen(p), QStringList{u"c"_s});
}
