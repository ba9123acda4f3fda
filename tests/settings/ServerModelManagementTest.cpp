// The server model management screen's view model and the row adapter of
// server models: modes per back-end, the rows handed to the model browser,
// filters, the row menu, the loaded-models strip, the load button, unload,
// Ollama pulls, and a failed listing shown as an error.
#include "l10n/L10nText.h"
#include "support/FakeSettingsServices.h"

#include "providers/chat/ChatProvider.h"
#include "screens/models/ModelBrowserModel.h"
#include "screens/models/ServerModelManagementModel.h"
#include "services/ondevice/models/LmStudioModelAdapter.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Response = FakeHttpServer::Response;

namespace
{

// Plants provider state directly and reads back what ServerModelManagementModel makes of it, with
// a fake HTTP server in place of the back-end. The fixture's make() writes the server URL,
// back-end kind and model list into a fresh SettingsProvider and then attaches a fresh view model,
// so most tests need no listing request. Tests about listings, unloads and pulls register routes
// on the server first. Later changes go in through provider calls or the test peer, and rows come
// back through the view model's browser. The row adapter and the catalogue filter are static
// functions, tested without the fixture.
LMStudioModel serverModel(const QString &id, const QString &state = u"not-loaded"_s)
{
    LMStudioModel m;
    m.id = id;
    m.state = state;
    return m;
}

// Members are destroyed in reverse order: the tester before the model it watches, the model before
// its provider, and the provider before the server and the fake services. Keep the declarations in
// this order.
struct ManagementFixture : ::testing::Test {
    FakeSettingsServices fake;
    FakeHttpServer server;
    std::unique_ptr<SettingsProvider> provider;
    std::unique_ptr<ServerModelManagementModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Each call replaces provider, model and tester, so a reference returned by an earlier call
    // dangles afterwards. Tests that visit several back-ends take a new reference every time.
    ServerModelManagementModel &make(const QString &kind, QList<LMStudioModel> models = {})
    {
        provider = std::make_unique<SettingsProvider>(fake.make());
        provider->setSaveDelay(1);
        // The peer hands out the provider's own data, so these assignments emit no changed(). That
        // is harmless here because the model is attached only after the values are in place.
        SettingsProviderTestPeer::record(*provider).serverUrl = server.baseUrlString();
        SettingsProviderTestPeer::record(*provider).activeProviderKind = kind;
        SettingsProviderTestPeer::availableModels(*provider) = std::move(models);
        model = std::make_unique<ServerModelManagementModel>();
        // The tester is attached before the provider, so the rows that arrive with
        // setSettingsProvider() are checked too. Fatal mode aborts the run when the item model
        // breaks the rules of its interface.
        tester = std::make_unique<QAbstractItemModelTester>(model->browser()->entries(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        model->setSettingsProvider(provider.get());
        return *model;
    }

    QStringList rowIds() const
    {
        QStringList ids;
        for (const auto &row : model->browser()->_visible())
            ids.append(row.id);
        return ids;
    }
};

// Flattens each entry to "value|label" so that a whole menu compares as one list. "|off" is added
// when enabled is false, and also when the key is absent, since an invalid QVariant converts to
// false.
QStringList menuValues(const QVariantList &menu)
{
    QStringList out;
    for (const QVariant &entry : menu) {
        const QVariantMap map = entry.toMap();
        out.append(map.value(u"value"_s).toString() + u'|' + map.value(u"label"_s).toString() +
                   (map.value(u"enabled"_s).toBool() ? u""_s : u"|off"_s));
    }
    return out;
}

} // namespace

TEST(LmStudioModelAdapterTest, StatusLinesBadgesAndFilterKeys)
{
    struct Case {
        const char *name;
        ModelProviderKind kind;
        QString state;
        bool selected;
        bool loading;
        QString publisher;
        QString status;
        QString availability;
    };
    // Availability follows the state only in the LM Studio rows: "not-loaded" gives "downloaded"
    // and "loaded" gives "ready", while the Ollama and cloud rows are ready even when not loaded.
    // A load in progress changes the LM Studio status line but not its availability. The publisher
    // is trimmed, so "  Unsloth " names the runtime, whereas lower-case "unsloth" still shows LM
    // Studio.
    const QList<Case> cases = {
        {"loaded and selected",
         ModelProviderKind::lmStudio,
         u"loaded"_s,
         true,
         false,
         {},
         l10nText("modelRowLoadedSelected"),
         u"ready"_s},
        {"selected needs load",
         ModelProviderKind::lmStudio,
         u"not-loaded"_s,
         true,
         false,
         {},
         l10nText("modelRowSelectedNeedsLoad"),
         u"downloaded"_s},
        {"loading",
         ModelProviderKind::lmStudio,
         u"not-loaded"_s,
         false,
         true,
         {},
         l10nText("loadingLabel"),
         u"downloaded"_s},
        {"unsloth publisher", ModelProviderKind::lmStudio, u"loaded"_s, false, false, u"  Unsloth "_s,
         l10nText("modelRowLoadedIn", {{u"runtime"_s, u"Unsloth"_s}}), u"ready"_s},
        {"lower-case publisher", ModelProviderKind::lmStudio, u"not-loaded"_s, false, false, u"unsloth"_s,
         l10nText("modelRowOnRuntime", {{u"runtime"_s, u"LM Studio"_s}}), u"downloaded"_s},
        {"ollama ignores loading",
         ModelProviderKind::ollama,
         u"not-loaded"_s,
         false,
         true,
         {},
         l10nText("modelRowOnRuntime", {{u"runtime"_s, u"Ollama"_s}}),
         u"ready"_s},
        {"ollama selected",
         ModelProviderKind::ollama,
         u"not-loaded"_s,
         true,
         false,
         {},
         l10nText("modelRowReadyToChat"),
         u"ready"_s},
        {"cloud",
         ModelProviderKind::cloud,
         u"not-loaded"_s,
         false,
         false,
         {},
         l10nText("modelRowAvailable"),
         u"ready"_s},
    };
    for (const Case &c : cases) {
        LMStudioModel m = serverModel(u"org/m"_s, c.state);
        m.publisher = c.publisher;
        // The two flags become optional ids: the model's own id marks it as the one loading or
        // selected, and nullopt means that no model is.
        const PickableModel row =
            mapLmStudioModel(false, c.kind, c.loading ? std::optional<QString>(u"org/m"_s) : std::nullopt, m,
                             c.selected ? std::optional<QString>(u"org/m"_s) : std::nullopt);
        EXPECT_EQ(row.statusText, c.status) << c.name;
        EXPECT_EQ(row.availability, c.availability) << c.name;
    }

    // The test sets no capability on this model, so the vision flag has to come from the id. The
    // other fields check what is held back: a cloud row shows no format label although format is
    // set, and a quantisation of "unknown" counts as none.
    LMStudioModel m = serverModel(u"llava-7b"_s);
    m.format = u"gguf"_s;
    m.quantization = u"unknown"_s;
    m.compatibilityType = u"safetensors"_s;
    PickableModel row = mapLmStudioModel(false, ModelProviderKind::cloud, std::nullopt, m, std::nullopt);
    EXPECT_EQ(row.formatLabel, std::nullopt);
    EXPECT_EQ(row.quantizationLabel, std::nullopt);
    EXPECT_TRUE(row.supportsVision);
    // Without a format the label falls back to compatibilityType in upper case, here "safetensors"
    // to "SAFETENSORS".
    m.format.reset();
    row = mapLmStudioModel(false, ModelProviderKind::lmStudio, std::nullopt, m, std::nullopt);
    EXPECT_EQ(row.formatLabel, u"SAFETENSORS"_s);
    // An unknown quantisation must not come back as a line in the details either.
    for (const auto &detail : row.details)
        EXPECT_NE(detail.label, l10nText("modelDetailQuantization"));
    EXPECT_EQ(row.details.first().label, l10nText("modelDetailId"));
}

TEST_F(ManagementFixture, ModesPerBackEnd)
{
    auto &lm = make(u"lmStudio"_s, {serverModel(u"b"_s), serverModel(u"a"_s, u"loaded"_s)});
    EXPECT_TRUE(lm.isServerManaged());
    EXPECT_EQ(lm.filters().size(), 3);
    EXPECT_TRUE(lm.showDownloadButton());
    EXPECT_EQ(rowIds(), (QStringList{u"a"_s, u"b"_s})); // loaded first
    EXPECT_TRUE(lm.rowActions());
    EXPECT_EQ(lm.loadedModelNames().size(), 1);
    // Pinned rows lead; filters and search narrow the list.
    provider->togglePinnedModel(u"b"_s);
    EXPECT_EQ(rowIds(), (QStringList{u"b"_s, u"a"_s}));
    // Only b is not loaded, so it alone remains. The filter goes back to "all" before the search,
    // because the two narrow the list together.
    lm.setFilterId(u"downloaded"_s);
    EXPECT_EQ(rowIds(), (QStringList{u"b"_s}));
    lm.setFilterId(u"all"_s);
    // Neither id contains this text, so the search has to cover more than the id. It hits the
    // loaded row through its status line, regardless of case.
    lm.setSearchText(u"LOADED IN"_s);
    EXPECT_EQ(rowIds(), (QStringList{u"a"_s}));

    auto &ollama = make(u"ollama"_s, {serverModel(u"qwen3"_s)});
    EXPECT_FALSE(ollama.isServerManaged());
    EXPECT_EQ(ollama.filters().size(), 1);
    EXPECT_EQ(ollama.downloadTooltip(), u"Pull Ollama model"_s);
    EXPECT_FALSE(ollama.rowActions());

    // The cloud provider has to be in the fake services before make(), which builds the
    // SettingsProvider from them.
    fake.providers = {fakeCloudProvider(u"p1"_s, CloudApiType::unsloth, server.baseUrlString())};
    fake.activeProviderId = u"p1"_s;
    auto &unsloth = make(u"unsloth"_s, {serverModel(u"u"_s, u"loaded"_s)});
    // Unsloth is the mixed case: it is reached as a cloud provider, yet its models are loaded and
    // unloaded on the server. It therefore has row actions and loaded names, but no download
    // button.
    EXPECT_TRUE(unsloth.isCloudMode());
    EXPECT_TRUE(unsloth.isServerManaged());
    EXPECT_TRUE(unsloth.rowActions());
    EXPECT_EQ(unsloth.loadedModelNames().size(), 1);
    EXPECT_FALSE(unsloth.showDownloadButton());

    // The provider's list still holds x, but on-device mode takes no rows from it.
    auto &onDevice = make(u"onDeviceGguf"_s, {serverModel(u"x"_s)});
    EXPECT_TRUE(onDevice.isOnDevice());
    EXPECT_EQ(onDevice.allRows().size(), 0);
}

TEST_F(ManagementFixture, LoadButtonFollowsSelectionAndLoading)
{
    auto &m = make(u"lmStudio"_s, {serverModel(u"a"_s), serverModel(u"b"_s, u"loaded"_s)});
    EXPECT_FALSE(m.showLoadButton());
    // No changed() follows this write, so the button's state has to be worked out from the
    // provider at each call rather than cached.
    SettingsProviderTestPeer::record(*provider).selectedModel = u"a"_s;
    EXPECT_TRUE(m.showLoadButton());
    // Any load in progress hides the button, even one of b while the selected a still needs
    // loading.
    SettingsProviderTestPeer::loadingModelId(*provider) = u"b"_s;
    EXPECT_FALSE(m.showLoadButton());
    // The loading id is cleared before b is selected. Otherwise it would go on hiding the button,
    // and the last check would not show that a loaded selection hides it as well.
    SettingsProviderTestPeer::loadingModelId(*provider).reset();
    SettingsProviderTestPeer::record(*provider).selectedModel = u"b"_s;
    EXPECT_FALSE(m.showLoadButton());
}

TEST_F(ManagementFixture, FailedListingIsAnErrorNotAnEmptyList)
{
    // The wildcard fails every GET, so no other listing path can succeed in place of the first.
    server.route("GET", u"*"_s, Response::withStatus(500, "down"));
    auto &m = make(u"lmStudio"_s);
    TestUtil::await(provider->loadAvailableModels());
    EXPECT_EQ(m.allRows().size(), 0);
    EXPECT_FALSE(m.listError().isEmpty());
    // There are no rows after a failure or after an empty answer, so listError() is what tells the
    // two apart. It passes on the provider's own connection error.
    EXPECT_EQ(m.listError(), provider->connectionError().value_or(QString()));

    // The wildcard is still registered, so this exact path has to win over it. The successful
    // listing then clears the error although it brings no models.
    server.route("GET", u"/api/v1/models"_s, Response::json(R"({"models":[]})"));
    TestUtil::await(provider->loadAvailableModels());
    EXPECT_EQ(m.listError(), QString());
    EXPECT_EQ(m.emptyText(), u"No models available"_s);
}

TEST_F(ManagementFixture, OneUnloadAtATime)
{
    auto slow = Response::json("{}");
    // The delay keeps the first unload in flight while the second one is tried.
    slow.delayMs = 100;
    server.route("POST", u"/api/v1/models/unload"_s, slow);
    server.route("GET", u"/api/v1/models"_s, Response::json(R"({"models":[]})"));
    auto &m = make(u"lmStudio"_s, {serverModel(u"a"_s, u"loaded"_s)});
    QSignalSpy notices(&m, &ServerModelManagementModel::notice);
    std::optional<bool> first;
    // The lambda captures nothing; the task is a parameter and so lives in the coroutine frame.
    // The result is written through a reference, so the optional passed in must outlive the
    // coroutine.
    auto run = [](QCoro::Task<bool> task, std::optional<bool> &out) -> QCoro::Task<void> { out = co_await task; };
    // A QCoro task starts at once and runs to its first suspension, which is why isBusy() can be
    // checked on the next line without waiting.
    auto a = run(m.unloadModelTask(u"a"_s), first);
    EXPECT_TRUE(m.isBusy());
    // The second call is refused while the first is pending. The single request and the single
    // notice counted below show that it neither reaches the server nor reports anything.
    EXPECT_FALSE(TestUtil::await(m.unloadModelTask(u"a"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 5000));
    EXPECT_TRUE(*first);
    EXPECT_FALSE(m.isBusy());
    EXPECT_EQ(server.requestCount(u"/api/v1/models/unload"_s), 1);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(notices.first().at(1).toBool());
}

TEST_F(ManagementFixture, OllamaPullShowsProgressThenReloads)
{
    fake.providers = {fakeCloudProvider(u"p1"_s, CloudApiType::ollama, server.baseUrlString())};
    fake.activeProviderId = u"p1"_s;
    // The pull answers with two lines of JSON. The first reports 5 of 10 completed, which gives
    // the fraction 0.5 expected below.
    server.route(
        "POST", u"/api/pull"_s,
        Response::stream({"{\"status\":\"pulling\",\"completed\":5,\"total\":10}\n", "{\"status\":\"success\"}\n"}, 5,
                         "application/x-ndjson"));
    auto &m = make(u"ollama"_s);
    QList<double> fractions;
    // Fractions are sampled only while the pull runs, so a value left after its end cannot get
    // into the list.
    QObject::connect(&m, &ServerModelManagementModel::pullChanged, [&] {
        if (m.pullRunning()) fractions.append(m.pullFraction());
    });
    QSignalSpy notices(&m, &ServerModelManagementModel::notice);
    // A blank name is refused without a notice; the one notice counted below belongs to the real
    // pull.
    EXPECT_FALSE(m.startOllamaPull(u"   "_s));
    // The task yields nullopt on success and the failure text otherwise.
    EXPECT_EQ(TestUtil::await(m.pullTask(u"gemma4:e2b"_s)), std::nullopt);
    EXPECT_EQ(fractions.first(), -1); // "Starting…" without a fraction
    EXPECT_TRUE(fractions.contains(0.5));
    EXPECT_FALSE(m.pullRunning());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), u"Pulled gemma4:e2b"_s);

    server.route("POST", u"/api/pull"_s,
                 Response::json(R"({"error":"pull model manifest: file does not exist"})", 500));
    const auto failure = TestUtil::await(m.pullTask(u"nope"_s));
    ASSERT_TRUE(failure);
    // The failure text is meant for display, so it must not carry the prefix of an exception.
    EXPECT_FALSE(failure->contains(u"Exception: "_s));
}

TEST(OllamaCatalogFilter, MatchesTagNameDescriptionOrCategory)
{
    const QList<OllamaCatalogEntry> catalog = {
        {u"gemma4:e2b"_s, u"Gemma 4 E2B"_s, u"Small chat model"_s, u"chat"_s, u"2 GB"_s},
        {u"qwen3-coder"_s, u"Qwen3 Coder"_s, u"Writes code"_s, u"code"_s, u"varies"_s},
    };
    // A blank query returns the whole catalogue in its order. The next two match without regard to
    // case: "CODER" is in the tag and name of the second entry, "SMALL" only in the description of
    // the first. "vision" is in no field.
    EXPECT_EQ(ServerModelManagementModel::visibleCatalog(catalog, u"   "_s), catalog);
    EXPECT_EQ(ServerModelManagementModel::visibleCatalog(catalog, u"CODER"_s).size(), 1);
    EXPECT_EQ(ServerModelManagementModel::visibleCatalog(catalog, u"SMALL"_s).first().model, u"gemma4:e2b"_s);
    EXPECT_TRUE(ServerModelManagementModel::visibleCatalog(catalog, u"vision"_s).isEmpty());
}

// A selection changes an open chat's own model; a chat that follows the global
// selection keeps following it.
TEST_F(ManagementFixture, SelectionReachesTheOpenChatOnlyWhenItHasItsOwnModel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The root moves before the database is closed, so that the next DatabaseService opens under
    // the temporary directory and not where an earlier test left it.
    AppPaths::setRootForTesting(dir.path());
    DatabaseService::closeForTesting();
    {
        // The inner scope destroys the chat and then the database service before the database is
        // closed and the root reset below.
        DatabaseService db;
        ChatProvider chat;
        chat.setDatabaseService(&db);
        ServerModelManagementModel &m = make(u"lmStudio"_s, {serverModel(u"org/old"_s), serverModel(u"org/new"_s)});
        m.setChatProviderObject(&chat);

        struct Case {
            const char *name;
            nlohmann::ordered_json settings;
            std::optional<std::string> wantModel;
        };
        const Case cases[] = {
            {"own model", {{"model", "org/old"}, {"temperature", 0.5}}, "org/new"},
            {"follows the global choice", {{"temperature", 0.5}}, std::nullopt},
        };
        int n = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // The counter gives each case its own conversation id, c1 and then c2, so the second
            // insert does not collide with the first.
            const ChatConversation conversation{
                .id = u"c%1"_s.arg(++n), .title = u"Chat"_s, .settings = JsonObject(c.settings)};
            TestUtil::await(db.insertConversation(conversation));
            chat.openChat().setConversation(conversation);
            m.selectModel(u"org/new"_s);
            EXPECT_EQ(provider->settings().selectedModel, u"org/new"_s);
            const nlohmann::ordered_json after = chat.currentConversation()->settings.json();
            if (c.wantModel) {
                // The global selection is in place at once, but the chat's own model may follow
                // later, hence the wait. The unchanged temperature shows that only the model key
                // was replaced.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return chat.currentConversation()->settings.json().value("model", std::string()) ==
                               *c.wantModel;
                    },
                    5000));
                EXPECT_EQ(chat.currentConversation()->settings.json().value("temperature", 0.0), 0.5);
            } else {
                // The absence of a change cannot be waited for, so a late write gets 50 ms to show
                // up before the check.
                QTest::qWait(50);
                EXPECT_FALSE(chat.currentConversation()->settings.json().contains("model"));
            }
            // Puts the global selection back on org/old, so that selecting org/new is a real
            // change in the next case too.
            provider->updateSelectedModel(u"org/old"_s);
        }
    }
    // The database is closed while its directory still exists; the QTemporaryDir removes it when
    // the test returns.
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting(QString());
}

TEST_F(ManagementFixture, RowMenuFollowsTheModelAndARunningUnload)
{
    auto slow = Response::json("{}");
    slow.delayMs = 150;
    server.route("POST", u"/api/v1/models/unload"_s, slow);
    server.route("GET", u"/api/v1/models"_s, Response::json(R"({"models":[]})"));
    auto &m = make(u"lmStudio"_s, {serverModel(u"loaded"_s, u"loaded"_s), serverModel(u"idle"_s)});
    // Pinning idle makes its menu offer "unpin" while the loaded row still offers "pin".
    provider->togglePinnedModel(u"idle"_s);
    const QString load = l10nText("serverModelMenuLoad"), unload = l10nText("unload");
    const QString pin = l10nText("serverModelMenuPin"), unpin = l10nText("serverModelMenuUnpin");
    struct Case {
        const char *id;
        QStringList expected;
    };
    // The first entry depends on the load state: unload for a loaded model, load for an idle one.
    // An id that is not in the list gets an empty menu.
    for (const Case &c : {Case{"loaded", {u"unload|"_s + unload, u"pin|"_s + pin}},
                          Case{"idle", {u"load|"_s + load, u"pin|"_s + unpin}}, Case{"not-listed", {}}})
        EXPECT_EQ(menuValues(m.rowMenu(QString::fromLatin1(c.id))), c.expected) << c.id;

    // While an unload runs the menu offers no second one.
    auto running = m.unloadModelTask(u"loaded"_s);
    ASSERT_TRUE(m.isBusy());
    // The entry keeps its place and is only disabled, which menuValues() marks with "|off".
    EXPECT_EQ(menuValues(m.rowMenu(u"loaded"_s)).first(), u"unload|"_s + unload + u"|off"_s);
    // The unload has to finish here, because the make() below destroys the model and provider it
    // is working with.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.isBusy(); }, 5000));

    // Ollama and plain cloud providers manage nothing from the rows.
    auto &ollama = make(u"ollama"_s, {serverModel(u"qwen3"_s)});
    EXPECT_FALSE(ollama.rowActions());
    EXPECT_TRUE(ollama.rowMenu(u"qwen3"_s).isEmpty());
}

TEST_F(ManagementFixture, LoadedStripNamesTheLoadedModels)
{
    LMStudioModel named = serverModel(u"org/qwen3-8b"_s, u"loaded"_s);
    named.v1DisplayName = u"Qwen3 8B"_s;
    struct Case {
        const char *name;
        QString kind;
        QList<LMStudioModel> models;
        QString expected;
    };
    // Only loaded models are named, by display name if there is one and by id otherwise: b and
    // "Qwen3 8B" give "b, Qwen3 8B". For Ollama the summary stays empty even when a model says it
    // is loaded.
    const QList<Case> cases = {
        {"nothing loaded", u"lmStudio"_s, {serverModel(u"a"_s)}, {}},
        {"one, by display name",
         u"lmStudio"_s,
         {named, serverModel(u"b"_s)},
         l10nText("serverModelLoadedOne", {{u"names"_s, u"Qwen3 8B"_s}})},
        {"two, in list order",
         u"lmStudio"_s,
         {serverModel(u"b"_s, u"loaded"_s), named},
         l10nText("serverModelLoadedMany", {{u"count"_s, 2}, {u"names"_s, u"b, Qwen3 8B"_s}})},
        {"ollama shows none", u"ollama"_s, {serverModel(u"b"_s, u"loaded"_s)}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(make(c.kind, c.models).loadedSummary(), c.expected) << c.name;
    // Pins the wording itself. The cases above build their expectations from the same text keys
    // and would not notice a changed translation.
    EXPECT_EQ(l10nText("serverModelLoadedMany", {{u"count"_s, 2}, {u"names"_s, u"b, c"_s}}), u"Loaded (2): b, c"_s);
}

TEST_F(ManagementFixture, BrowserGetsEveryRowAndKeepsSearchAndSegmentAcrossReloads)
{
    auto &m =
        make(u"lmStudio"_s, {serverModel(u"zeta"_s), serverModel(u"alpha-q8"_s, u"loaded"_s), serverModel(u"beta"_s)});
    // The loaded alpha-q8 leads and the rest are sorted by name: zeta came before beta in the list
    // handed over.
    EXPECT_EQ(rowIds(), (QStringList{u"alpha-q8"_s, u"beta"_s, u"zeta"_s}));
    m.setFilterId(u"downloaded"_s);
    EXPECT_EQ(m.browser()->selectedFilter(), u"downloaded"_s);
    // The search text is trimmed and matched without regard to case, so "  ZE " finds zeta.
    m.setSearchText(u"  ZE "_s);
    EXPECT_EQ(rowIds(), (QStringList{u"zeta"_s}));
    EXPECT_TRUE(m.hasModels());

    // A refreshed list keeps what the user typed and chose.
    SettingsProviderTestPeer::availableModels(*provider).append(serverModel(u"zebra"_s));
    Q_EMIT provider->changed();
    EXPECT_EQ(rowIds(), (QStringList{u"zebra"_s, u"zeta"_s}));

    // Ollama offers no "downloaded" segment: the list falls back to all.
    SettingsProviderTestPeer::record(*provider).activeProviderKind = u"ollama"_s;
    Q_EMIT provider->changed();
    EXPECT_EQ(m.filterId(), u"all"_s);
    EXPECT_EQ(m.browser()->selectedFilter(), u"all"_s);
    // The search text survived the change of back-end. Once it is cleared all four models show,
    // including the loaded alpha-q8 that the "downloaded" segment had left out.
    m.setSearchText({});
    EXPECT_EQ(rowIds().size(), 4);
    // Back on LM Studio the user's segment applies again.
    SettingsProviderTestPeer::record(*provider).activeProviderKind = u"lmStudio"_s;
    Q_EMIT provider->changed();
    // The fallback to "all" only covered the user's choice: "downloaded" returns without being set
    // again and filters out the loaded alpha-q8.
    EXPECT_EQ(m.filterId(), u"downloaded"_s);
    EXPECT_FALSE(rowIds().contains(u"alpha-q8"_s));
}
