// The questions and pickers around the server model screens: the load sheet
// (swap, keep both, load), the differing-settings and reload dialogs asked
// from the model screens, the "Adjust params" dialog, the quantisation picker
// of LM Studio downloads, the Ollama catalogue and the settings hub's pages.
#include "support/FakeLmStudio.h"
#include "support/FakeSettingsServices.h"

#include "l10n/AppLocalizations.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "screens/models/HfQuantPickerModel.h"
#include "screens/models/HuggingFaceDownloadSheetModel.h"
#include "screens/models/ModelParametersScreenModel.h"
#include "screens/models/OllamaCatalogModel.h"
#include "screens/models/ParamPresetDialogModel.h"
#include "screens/models/ServerModelManagementModel.h"
#include "screens/settings/SettingsHubModel.h"
#include "services/lmstudio/LMStudioService.h"
#include "support/FakeHttpServer.h"
#include "support/QmlTestHarness.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Response = FakeHttpServer::Response;

namespace
{

// Runs the view models of the model screens against a fake LM Studio that records loads and
// unloads, so the tests can check both what a dialog asks and which requests follow the answer.
// SetUp() starts the fake server, and make() then takes a provider from it. A typical test fetches
// the list, attaches a view model to the provider and answers its dialogs from a signal handler.
// The preset dialog, the repository references, the Ollama catalogue and the hub's navigation ids
// are tested without a server, and one test builds the real QML settings screen.
struct ScreensFixture : ::testing::Test {
    FakeSettingsServices fake;
    FakeLmStudio lms;
    std::unique_ptr<SettingsProvider> provider;

    void SetUp() override { ASSERT_TRUE(lms.start()); }

    // Replaces the provider and thereby destroys the one from an earlier call. In the loops below
    // the view model is declared inside the body, so it is gone before the next make().
    SettingsProvider &make()
    {
        provider = lms.settingsOwner(fake);
        return *provider;
    }
};

// The ids keep the order of the sheet, so comparing them also fixes the order in which the choices
// are offered.
QStringList choiceIds(const QVariantMap &sheet)
{
    QStringList ids;
    for (const QVariant &choice : sheet.value(u"choices"_s).toList())
        ids.append(choice.toMap().value(u"id"_s).toString());
    return ids;
}

} // namespace

TEST_F(ScreensFixture, LoadSheetAsksWhatHappensToTheModelsAlreadyRunning)
{
    struct Case {
        const char *name;
        QStringList others;
        QString title;
        QString text;
        QStringList choices;
    };
    // Whether anything is running decides the title and the choices. The text names the running
    // model when there is one and gives their number when there are two.
    const QList<Case> cases = {
        {"nothing running",
         {},
         u"Load this model?"_s,
         u"Ready to start “Model 7B” so you can chat with it."_s,
         {u"load"_s}},
        {"one running",
         {u"a/one"_s},
         u"Switch models?"_s,
         u"a/one is already running. What should we do with “Model 7B”?"_s,
         {u"swap"_s, u"parallel"_s}},
        {"two running",
         {u"a/one"_s, u"b/two"_s},
         u"Switch models?"_s,
         u"2 models is already running. What should we do with “Model 7B”?"_s,
         {u"swap"_s, u"parallel"_s}},
    };
    for (const Case &c : cases) {
        // The running models are put into the fake before the list is fetched, because the sheet
        // is built from the list the provider then holds.
        lms.others.clear();
        for (const QString &id : c.others)
            lms.addLoadedOther(id);
        auto &p = make();
        TestUtil::await(p.loadAvailableModels());
        ServerModelManagementModel m;
        m.setSettingsProvider(&p);
        const QVariantMap sheet = m.loadSheetFor(lms.key);
        EXPECT_EQ(sheet.value(u"title"_s).toString(), c.title) << c.name;
        EXPECT_EQ(sheet.value(u"text"_s).toString(), c.text) << c.name;
        EXPECT_EQ(choiceIds(sheet), c.choices) << c.name;
    }
    // The provider of the last case still holds its list. An id outside that list gives an empty
    // map, so there is no sheet to show.
    ServerModelManagementModel m;
    m.setSettingsProvider(provider.get());
    EXPECT_TRUE(m.loadSheetFor(u"not/listed"_s).isEmpty());
}

TEST_F(ScreensFixture, SwapUnloadsTheOthersInListOrderBeforeLoading)
{
    struct Case {
        const char *name;
        QString choice;
        QStringList unloaded;
        int loads;
    };
    // The number of loads also stands for success and for the number of notices: a load returns
    // true and reports once, while an unknown choice returns false, sends nothing and stays
    // silent.
    const QList<Case> cases = {
        {"swap", u"swap"_s, {u"a/one"_s, u"b/two"_s}, 1},
        {"keep both", u"parallel"_s, {}, 1},
        {"unknown choice", u"later"_s, {}, 0},
    };
    for (const Case &c : cases) {
        lms.others.clear();
        lms.addLoadedOther(u"a/one"_s);
        lms.addLoadedOther(u"b/two"_s);
        // The fake outlives the loop, so whatever the previous case loaded and recorded has to be
        // cleared, or it would count towards the next one.
        lms.instances.clear();
        lms.unloaded.clear();
        lms.loadBodies.clear();
        auto &p = make();
        TestUtil::await(p.loadAvailableModels());
        ServerModelManagementModel m;
        m.setSettingsProvider(&p);
        QSignalSpy notices(&m, &ServerModelManagementModel::notice);
        const bool ok = TestUtil::await(m.loadChoiceTask(lms.key, c.choice));
        EXPECT_EQ(ok, c.loads > 0) << c.name;
        // The lists are compared in order: a/one has to be unloaded before b/two, as they were
        // added.
        EXPECT_EQ(lms.unloaded, c.unloaded) << c.name;
        EXPECT_EQ(lms.loadBodies.size(), c.loads) << c.name;
        ASSERT_EQ(notices.count(), c.loads) << c.name;
        if (c.loads) {
            EXPECT_TRUE(notices.first().at(1).toBool()) << c.name;
        }
    }
}

TEST_F(ScreensFixture, ServerScreenAsksAboutDifferingSettingsOfALoadedModel)
{
    // The model is already running with a context of 8192, which differs from the app's own
    // settings; that difference is what raises the dialog.
    lms.holdLoaded(8192);
    auto &p = make();
    TestUtil::await(p.loadAvailableModels());
    ServerModelManagementModel m;
    m.setSettingsProvider(&p);
    ChatModelLoadPresenter *presenter = m.loadPresenter();
    QSignalSpy asked(presenter, &ChatModelLoadPresenter::conflictDialogRequested);
    // The queued connection delivers the answer after the signal has returned, when the load task
    // is waiting for it, rather than from inside the emission.
    QObject::connect(
        presenter, &ChatModelLoadPresenter::conflictDialogRequested, presenter,
        [presenter] { presenter->answerConflict(0); }, Qt::QueuedConnection);
    // Keeping the running model counts as success, so the task yields true although no load
    // request is sent.
    EXPECT_TRUE(TestUtil::await(m.loadChoiceTask(lms.key, u"load"_s)));
    ASSERT_EQ(asked.count(), 1);
    const QVariantList rows = asked.first().at(0).toMap().value(u"rows"_s).toList();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first().toMap().value(u"label"_s).toString(), u"Context length"_s);
    // "Use LM Studio settings": nothing is loaded again.
    EXPECT_TRUE(lms.loadBodies.isEmpty());
}

TEST_F(ScreensFixture, ParametersScreenOffersAReloadAfterTheContextDrag)
{
    lms.holdLoaded(8192);
    auto &p = make();
    // The parameters screen is given no model id, so the provider's selection has to name the
    // model that is running.
    SettingsProviderTestPeer::record(p).selectedModel = lms.key;
    TestUtil::await(p.loadAvailableModels());
    ModelParametersScreenModel m;
    m.setSettingsProvider(&p);
    ChatModelLoadPresenter *presenter = m.loadPresenter();
    QSignalSpy asked(presenter, &ChatModelLoadPresenter::reloadDialogRequested);
    // Answer 1 accepts the reload. It is queued so that it arrives after the request for the
    // dialog has returned.
    QObject::connect(
        presenter, &ChatModelLoadPresenter::reloadDialogRequested, presenter,
        [presenter] { presenter->answerReload(1); }, Qt::QueuedConnection);
    // There is no task to await here, so the test waits until a load request reaches the fake.
    m.contextDragEnded(4096);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lms.loadBodies.isEmpty(); }, 10000));
    ASSERT_EQ(asked.count(), 1);
    // The dialog mentions the context the model runs with, 8192 / 1024 = 8.0K, while the load
    // request carries the new value, 4096.
    EXPECT_TRUE(asked.first().at(0).toMap().value(u"body"_s).toString().contains(u"8.0K"_s));
    EXPECT_EQ(lms.loadBodies.first()["context_length"], 4096);
    // The fake records the request before the presenter is done. Waiting for the progress to end
    // keeps the view model alive until the load has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->blockingProgress(); }, 5000));
}

TEST(ParamPresetDialog, EveryEditReachesTheCallerAtOnce)
{
    ParamPresetDialogModel dialog;
    ParamPreset start;
    start.temperature = 0.5;
    QList<ParamPreset> edits;
    const auto visibility = ModelParametersVisibility::resolve(false, u"qwen3-8b"_s, u"lmStudio"_s, std::nullopt);
    // The callback receives the whole preset at every edit, not just the changed field. That is
    // why the third edit below holds maxTokens 300 and still topK 12, and the first still the
    // starting temperature.
    dialog.open(
        start, 32768, [&](const ParamPreset &p) { edits.append(p); }, u"qwen3-8b"_s, visibility);
    EXPECT_TRUE(dialog.isOpen());
    EXPECT_EQ(dialog.contextUpperBound(), 32768);
    QSignalSpy commits(&dialog, &ModelParametersFormModel::contextLengthCommitted);

    ASSERT_TRUE(dialog.setField(u"topK"_s, 12));
    EXPECT_EQ(dialog.editedPreset().topK, 12); // the dialog's copy follows
    // The dragged value is snapped before it is stored: 8200 reaches the caller as 8192.
    dialog.contextDragEnded(8200);
    // commitNumber() returns the text the field should show afterwards, here " 300 " without its
    // spaces, and passes the number on as an edit.
    EXPECT_EQ(dialog.commitNumber(u"maxTokens"_s, u" 300 "_s), u"300"_s);
    ASSERT_EQ(edits.size(), 3);
    EXPECT_EQ(edits.at(0).topK, 12);
    EXPECT_EQ(edits.at(0).temperature, 0.5);
    EXPECT_EQ(edits.at(1).contextWindow, 8192);
    EXPECT_EQ(edits.at(2).maxTokens, 300);
    EXPECT_EQ(edits.at(2).topK, 12);
    // The dialog never offers a reload.
    EXPECT_EQ(commits.count(), 0);

    // A field that commits while the dialog goes away still reaches the caller.
    dialog.close();
    EXPECT_FALSE(dialog.isOpen());
    // Closing the dialog does not drop the callback, so whatever it refers to must still be alive
    // when a late commit arrives.
    EXPECT_EQ(dialog.commitNumber(u"loadEvalBatchSize"_s, u"1024"_s), u"1024"_s);
    ASSERT_EQ(edits.size(), 4);
    EXPECT_EQ(edits.last().loadEvalBatchSize, 1024);
}

TEST(ParamPresetDialog, OpensFromQmlValues)
{
    ParamPresetDialogModel dialog;
    QSignalSpy edited(&dialog, &ParamPresetDialogModel::presetEdited);
    // This way of opening takes a plain map and no callback, so edits leave through the
    // presetEdited signal instead. The model id, back-end and cloud type decide which fields show:
    // here sampling is hidden and reasoning effort levels are offered.
    dialog.openWith({{u"temperature"_s, 1.2}, {u"contextWindow"_s, 2048}}, 0, u"gpt-5"_s, u"cloud"_s, u"openai"_s);
    EXPECT_EQ(dialog.editedPreset().temperature, 1.2);
    EXPECT_EQ(dialog.editedPreset().contextWindow, 2048);
    EXPECT_TRUE(dialog.visibility().hideSampling);
    EXPECT_TRUE(dialog.visibility().reasoningEffortLevels);
    dialog.setField(u"verbosity"_s, u"high"_s);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.first().at(0).toMap().value(u"verbosity"_s).toString(), u"high"_s);

    // A preset of the wrong shape opens with the defaults.
    dialog.openWith({{u"temperature"_s, u"hot"_s}}, 0, QString(), u"lmStudio"_s, QString());
    EXPECT_EQ(dialog.editedPreset(), ParamPreset());
}

// The model hub sheet aimed at LM Studio; the fake server also stands in for
// the hub, which then lists no files (no request leaves this machine).
struct LmStudioHubSheet {
    // The hub origin is redirected first, and the sheet gets its LM Studio mode and provider
    // before open(), so nothing starts with the real hub or without a provider.
    LmStudioHubSheet(SettingsProvider &provider, FakeHttpServer &server)
    {
        HuggingFaceHubService::setHubOrigin(server.baseUrl());
        sheet.setLmStudio(true);
        sheet.setSettingsProvider(&provider);
        sheet.open();
    }
    ~LmStudioHubSheet() { HuggingFaceHubService::setHubOrigin(previousHub); }
    // Default member initialisers run before the constructor body, so this saves the origin before
    // it is redirected. The origin is shared by the whole process, and the destructor puts it back
    // for the tests that follow.
    QUrl previousHub = HuggingFaceHubService::hubOrigin();
    HuggingFaceDownloadSheetModel sheet;
};

TEST(LmStudioQuantPicker, RepositoryReferences)
{
    const QString hub = HuggingFaceHubService::hubBaseUrl() + u'/';
    // A repository is either "owner/name" or an address on the hub, from which anything after the
    // name is cut: "owner/name/tree/main" gives "owner/name". A lone name, an "@" suffix, another
    // host, a ".." path and a query all give nullopt.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {u"owner/name"_s, u"owner/name"_s},
        {u"lmstudio-community/Qwen3-8B-GGUF"_s, u"lmstudio-community/Qwen3-8B-GGUF"_s},
        {hub + u"owner/name/"_s, u"owner/name"_s},
        {hub + u"owner/name/tree/main"_s, u"owner/name"_s},
        {u"qwen/qwen3-8b@q4_k_m"_s, std::nullopt},
        {u"qwen3-8b"_s, std::nullopt},
        {u"https://example.org/owner/name"_s, std::nullopt},
        {u"../etc/passwd"_s, std::nullopt},
        {u"owner/name?x=1"_s, std::nullopt},
    };
    for (const auto &[input, repo] : cases)
        EXPECT_EQ(HuggingFaceDownloadSheetModel::repoOfPaste(input), repo) << input.toStdString();
    // The label drops the owner and adds the quantisation after a dot; with an empty quantisation
    // the name stands alone.
    EXPECT_EQ(HuggingFaceDownloadSheetModel::lmStudioLabel(u"owner/Qwen3-8B-GGUF"_s, u"Q8_0"_s),
              u"Qwen3-8B-GGUF · Q8_0"_s);
    EXPECT_EQ(HuggingFaceDownloadSheetModel::lmStudioLabel(u"owner/name"_s, QString()), u"name"_s);
}

TEST_F(ScreensFixture, QuantPickerListsWhatLmStudioOffersAndDownloadsThePick)
{
    // Only a quantisation other than Q8_0 or none gets the error whose message lists the names.
    // The picker's two entries come from that message, so its listing depends on this request
    // being refused.
    lms.server.route("POST", u"/api/v1/models/download"_s, [](const FakeHttpServer::Request &r) {
        const auto body = nlohmann::json::parse(r.body.toStdString());
        if (body.value("quantization", "") == "Q8_0" || body.value("quantization", "") == "")
            return Response::json(R"({"status":"already_downloaded"})"); // no job to follow
        return Response::json(R"({"error":{"message":"Available quantizations are: Q4_K_M Q8_0."}})", 400);
    });
    auto &p = make();
    LmStudioHubSheet hub(p, lms.server);
    HuggingFaceDownloadSheetModel &sheet = hub.sheet;
    ASSERT_TRUE(sheet.submitPaste(u"owner/Qwen3-8B-GGUF"_s));
    HfQuantPickerModel *picker = sheet.picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }, 5000));
    // The hub listing is not reachable here: LM Studio's names stand alone.
    ASSERT_EQ(picker->files().size(), 2);
    EXPECT_EQ(picker->files()[0].quantization, u"Q4_K_M"_s);
    // Q4_K_M is marked as recommended, and the mark is not given to the second tile.
    EXPECT_TRUE(picker->fileTiles().first().toMap().value(u"recommended"_s).toBool());
    EXPECT_FALSE(picker->fileTiles().last().toMap().value(u"recommended"_s).toBool());

    QSignalSpy notices(&sheet, &HuggingFaceDownloadSheetModel::notice);
    picker->select(u"Q8_0|Q8_0"_s);
    picker->select(u"Q4_K_M|Q4_K_M"_s); // ignored while the first runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() == 1; }, 5000));
    EXPECT_EQ(notices[0][0].toString(), AppLocalizations::instance().text(u"modelAlreadyDownloaded"_s));
    QList<QByteArray> sentBodies;
    for (const auto &request : lms.server.requests())
        if (request.path == u"/api/v1/models/download") sentBodies.append(request.body);
    ASSERT_EQ(sentBodies.size(), 2); // the listing probe and the one pick
    // The last body is the pick. The repository goes out as its full hub address rather than as
    // "owner/name", with the quantisation in a field of its own.
    const auto sent = nlohmann::json::parse(sentBodies.last().toStdString());
    EXPECT_EQ(sent["model"], HuggingFaceHubService::repoUrl(u"owner/Qwen3-8B-GGUF"_s).toStdString());
    EXPECT_EQ(sent["quantization"], "Q8_0");
    EXPECT_EQ(p.lmStudioDownloads().label(), u"Qwen3-8B-GGUF · Q8_0"_s);
}

TEST_F(ScreensFixture, QuantPickerSendsOtherTextUnchangedAndShowsFailures)
{
    QList<nlohmann::json> bodies;
    lms.server.route("POST", u"/api/v1/models/download"_s, [&bodies](const FakeHttpServer::Request &r) {
        bodies.append(nlohmann::json::parse(r.body.toStdString()));
        return Response::json(R"({"status":"already_downloaded"})");
    });
    auto &p = make();
    LmStudioHubSheet hub(p, lms.server);
    HuggingFaceDownloadSheetModel &sheet = hub.sheet;
    QSignalSpy notices(&sheet, &HuggingFaceDownloadSheetModel::notice);
    // A reference with "@" is not a repository, so no quantisation is asked for. The text goes out
    // as typed in the model field, and the body has no separate quantization.
    EXPECT_TRUE(sheet.submitPaste(u"qwen/qwen3-8b@q4_k_m"_s));
    EXPECT_TRUE(sheet.quantRepo().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() == 1; }, 5000));
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies.first()["model"], "qwen/qwen3-8b@q4_k_m");
    EXPECT_FALSE(bodies.first().contains("quantization"));
    EXPECT_EQ(notices.first().at(1).toString(), u"success"_s);

    // A server that cannot list quantisations says so instead of offering nothing.
    lms.server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"error":"model not found"})", 404));
    // The paste is still accepted, because the failure is known only once the picker has asked the
    // server.
    EXPECT_TRUE(sheet.submitPaste(u"owner/missing"_s));
    HfQuantPickerModel *picker = sheet.picker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }, 5000));
    EXPECT_TRUE(picker->failed());
    EXPECT_FALSE(picker->errorText().isEmpty());
    EXPECT_TRUE(picker->files().isEmpty());
}

TEST(OllamaCatalogList, QueryNarrowsTheBuiltInCatalogue)
{
    OllamaCatalogModel catalog;
    QAbstractItemModelTester tester(&catalog, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The row count without a query is the baseline to which the blank query at the end has to
    // return.
    const int all = catalog.rowCount();
    ASSERT_GT(all, 1);
    EXPECT_EQ(catalog.data(catalog.index(0), OllamaCatalogModel::TagRole).toString(), u"gemma4:e2b"_s);
    catalog.setQuery(u"  VISION "_s);
    // Without this check the loop below would also pass on an empty result.
    ASSERT_GT(catalog.rowCount(), 0);
    for (const OllamaCatalogEntry &entry : catalog.visible())
        EXPECT_EQ(entry.category, u"vision"_s);
    catalog.setQuery(u"   "_s);
    EXPECT_EQ(catalog.rowCount(), all);
}

TEST(SettingsHubModelPages, ModelEntriesOpenTheirScreens)
{
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"models.selection"_s), SettingsHubModel::Page::ServerModelManagement);
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"models.parameters"_s), SettingsHubModel::Page::ModelParameters);
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"models.personas"_s), SettingsHubModel::Page::SystemPrompts);
    // The id of the group itself leads to no page; only the entries below it do.
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"models"_s), SettingsHubModel::Page::NoPage);
    SettingsHubModel hub;
    hub.tapEntry(u"models.selection"_s);
    EXPECT_EQ(hub.page(), SettingsHubModel::Page::ServerModelManagement);
}

TEST_F(ScreensFixture, HubShowsTheModelScreensInItsPane)
{
    auto &p = make();
    TestUtil::await(p.loadAvailableModels());
    QmlTestHarness harness;
    for (const QString &navId : {u"models.selection"_s, u"models.parameters"_s}) {
        // The initial id opens the page directly, so both pages are reached without tapping an
        // entry.
        QObject *screen = harness.create(
            u"SettingsScreen"_s,
            {{u"embedded"_s, true}, {u"initialNavId"_s, navId}, {u"settingsProvider"_s, QVariant::fromValue(&p)}});
        ASSERT_NE(screen, nullptr) << harness.warnings().join(u'\n').toStdString();
        harness.settle();
        const char *pageName = navId == u"models.selection" ? "settingsModelsPage" : "settingsParametersPage";
        auto *page = screen->findChild<QObject *>(QString::fromLatin1(pageName));
        ASSERT_NE(page, nullptr) << pageName;
        // Finding the page object is not enough: its item is null when the content was not
        // created.
        EXPECT_TRUE(page->property("item").value<QObject *>() != nullptr) << pageName;
    }
    // QML reports broken bindings as warnings and carries on, so they are checked separately from
    // the objects.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

TEST_F(ScreensFixture, ScreenReloadsTheListOnceAndQuietly)
{
    auto &p = make();
    LMStudioModel shown;
    shown.id = u"old/list"_s;
    SettingsProviderTestPeer::availableModels(p) = {shown}; // a list already shown gets no loading indicator
    ServerModelManagementModel m;
    m.requestModelsOnce(); // before the settings owner arrives: kept for it
    m.setSettingsProvider(&p);
    // Asking again while the first request is under way must not start a second fetch, which the
    // request count below confirms.
    m.requestModelsOnce();
    // Collects the loading state at each changed() with |=, so a brief indicator is caught even if
    // it is gone by the end.
    bool showedLoading = false;
    QObject::connect(&p, &SettingsProvider::changed, [&] { showedLoading |= m.isLoading(); });
    // The planted id old/list gives way to the fake's own model once the real listing has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.availableModels().first().id == lms.key; }, 5000));
    EXPECT_EQ(lms.server.requestCount(u"/api/v1/models"_s), 1);
    EXPECT_FALSE(showedLoading);
    // The request stays spent after the reload has finished. The short wait gives a stray request
    // time to reach the server before the count is checked.
    m.requestModelsOnce();
    QTest::qWait(20);
    EXPECT_EQ(lms.server.requestCount(u"/api/v1/models"_s), 1);
}
