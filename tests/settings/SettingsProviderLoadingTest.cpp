// LM Studio loading in the settings owner: resolving ids, reuse or conflict of a
// loaded instance, one load per model, and the stale-context reload offer.
#include "ListedModel.h"
#include "support/FakeLmStudio.h"
#include "support/FakeSettingsServices.h"

#include "support/FakeHttpServer.h"
#include "support/FakeLoadPresenter.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Members are destroyed in reverse order: the presenter goes first, then the provider, and the
// fakes it was built on outlive it. The fakes also keep their state from one make() to the next
// within a test, so tests with several rows clear what they count.
struct LoadingFixture : ::testing::Test {
    FakeSettingsServices fake;
    FakeLmStudio lms;
    std::unique_ptr<SettingsProvider> provider;
    FakeLoadPresenter presenter;

    void SetUp() override { ASSERT_TRUE(lms.start()); }

    // Each call replaces the owner and destroys the previous one, so a reference from an earlier
    // call must not be used afterwards.
    SettingsProvider &make()
    {
        provider = lms.settingsOwner(fake);
        return *provider;
    }
    // The pointer does not own the presenter and becomes null when the presenter is destroyed.
    QPointer<ModelLoadPresenter> ui() { return QPointer<ModelLoadPresenter>(&presenter); }
};

} // namespace

TEST_F(LoadingFixture, ModelIdsResolveByKeyPathLabelOrShortName)
{
    auto &p = make();
    // The list is written straight into the owner, so resolving is checked without a fetch.
    SettingsProviderTestPeer::availableModels(p) = {
        listed(u"lmstudio-community/Qwen3-8B-GGUF"_s),
        listed(u"google/gemma-3-12b"_s, 0, u"not-loaded"_s, u"Gemma 3 12B"_s),
        listed(u"mistral"_s),
    };
    // Matching ignores case and may use the display name, a differing organisation prefix, a
    // fragment such as 3-12b, or the last part of a file path. An empty or absent query finds
    // nothing instead of the first model.
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {u"google/gemma-3-12b"_s, u"google/gemma-3-12b"_s},
        {u"qwen3-8b-gguf"_s, u"lmstudio-community/Qwen3-8B-GGUF"_s},
        {u"gemma 3 12b"_s, u"google/gemma-3-12b"_s},
        {u"other-org/gemma-3-12b"_s, u"google/gemma-3-12b"_s},
        {u"3-12b"_s, u"google/gemma-3-12b"_s},
        {u"/Users/me/models/mistral"_s, u"mistral"_s},
        {u""_s, std::nullopt},
        {std::nullopt, std::nullopt},
        {u"phi-4"_s, std::nullopt},
    };
    for (const auto &[query, expected] : cases) {
        const auto found = p.resolveLmStudioModel(query);
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, expected)
            << query.value_or(u"<none>"_s).toStdString();
    }
}

TEST_F(LoadingFixture, PreparingAModelBeforeAChat)
{
    struct Case {
        const char *name;
        std::optional<qint64> loadedContext; // none: not loaded
        bool reuseWithoutPrompt;
        // Empty means the dialog was closed without a choice, which makes the whole preparation
        // return false.
        std::optional<ModelLoadConflictAction> answer;
        bool expectedResult;
        int expectedDialogs;
        int expectedLoads;
        int expectedUnloads;
        bool expectedPreferLoaded;
    };
    // The owner wants a context of 4096. A held 4096 matches and needs no dialog; a held 8192
    // differs, so either the caller accepts it up front or the presenter is asked once. Only the
    // two load answers send a load request, and only the reload answer unloads first.
    const QList<Case> cases = {
        {"not held: LM Studio loads it with the chat", std::nullopt, false, std::nullopt, true, 0, 0, 0, false},
        {"held with our parameters", 4096, false, std::nullopt, true, 0, 0, 0, true},
        {"held differently, chat reuses it", 8192, true, std::nullopt, true, 0, 0, 0, true},
        {"held differently, dialog dismissed", 8192, false, std::nullopt, false, 1, 0, 0, false},
        {"use LM Studio's settings", 8192, false, ModelLoadConflictAction::useExistingLoaded, true, 1, 0, 0, true},
        {"unload and load ours", 8192, false, ModelLoadConflictAction::reloadWithParvelParams, true, 1, 1, 1, true},
        {"load ours alongside", 8192, false, ModelLoadConflictAction::loadParallelWithParvelParams, true, 1, 1, 0,
         true},
    };
    for (const Case &c : cases) {
        // The fake server and the presenter outlive each row, so without this the counts of
        // earlier rows would be added to the next one.
        lms.instances.clear();
        lms.loadBodies.clear();
        lms.unloaded.clear();
        presenter.conflictsShown.clear();
        if (c.loadedContext) lms.holdLoaded(*c.loadedContext);
        auto &p = make();
        // Starting without any preference shows that a true at the end was set by this very call.
        SettingsProviderTestPeer::record(p).modelsPreferLoadedParams = {};
        if (!c.loadedContext) {
            // A model that is not held loses an old preference.
            p.preferLoadedParamsForChat(lms.key);
        }
        presenter.conflictAnswers = {c.answer};
        const bool result = TestUtil::await(p.prepareModelForLmStudioUse(lms.key, ui(), c.reuseWithoutPrompt));
        EXPECT_EQ(result, c.expectedResult) << c.name;
        EXPECT_EQ(presenter.conflictsShown.size(), c.expectedDialogs) << c.name;
        EXPECT_EQ(lms.loadBodies.size(), c.expectedLoads) << c.name;
        EXPECT_EQ(lms.unloaded.size(), c.expectedUnloads) << c.name;
        EXPECT_EQ(p.prefersLoadedParams(lms.key), c.expectedPreferLoaded) << c.name;
        if (c.expectedDialogs) {
            // The size is asserted first because first() needs a non-empty list. A mismatch
            // carries the label, then the loaded value, then the wanted one.
            ASSERT_EQ(presenter.conflictsShown.first().mismatches.size(), 1) << c.name;
            EXPECT_EQ(presenter.conflictsShown.first().mismatches.first(),
                      (ModelLoadParamMismatch{u"Context length"_s, u"8192"_s, u"4096"_s}))
                << c.name;
        }
        // Taking over the held instance also copies its length into the settings: 8192 replaces
        // 4096. An empty answer compares unequal, so dismissed rows skip this block.
        if (c.answer == ModelLoadConflictAction::useExistingLoaded) {
            EXPECT_EQ(p.settings().loadContextLength, 8192) << c.name;
        }
        // The request carries the owner's 4096, not the held 8192. Unloading first leaves one
        // instance, loading alongside leaves two.
        if (c.expectedLoads) {
            EXPECT_EQ(lms.loadBodies.first()["context_length"], 4096) << c.name;
            EXPECT_EQ(lms.instances.size(), c.answer == ModelLoadConflictAction::loadParallelWithParvelParams ? 2 : 1)
                << c.name;
        }
        // The loading mark must be gone on every path, including the dismissed dialog.
        EXPECT_EQ(p.loadingModelId(), std::nullopt) << c.name;
    }
}

TEST_F(LoadingFixture, FlashAttentionOnlyCountsWhenWanted)
{
    for (const bool wanted : {true, false}) {
        // The context matches at 4096, so flash attention is the only difference. Wanted but not
        // held gives one dialog; held but not wanted gives none.
        lms.holdLoaded(4096, /*flash*/ !wanted);
        auto &p = make();
        SettingsProviderTestPeer::record(p).loadFlashAttention = wanted;
        presenter.conflictsShown.clear();
        presenter.conflictAnswers = {std::nullopt};
        TestUtil::await(p.prepareModelForLmStudioUse(lms.key, ui()));
        ASSERT_EQ(presenter.conflictsShown.size(), wanted ? 1 : 0);
        if (wanted) {
            EXPECT_EQ(presenter.conflictsShown.first().mismatches.first().label, u"Flash attention"_s);
        }
    }
}

TEST_F(LoadingFixture, TwoLoadsOfOneModelShareOneRequest)
{
    // The delay keeps the first request open while the second call arrives.
    lms.loadDelayMs = 100;
    auto &p = make();
    // Both tasks are started before either is awaited; awaiting the first right away would finish
    // the load and leave nothing to share.
    auto first = p.loadSpecificModel(lms.key, ui());
    auto second = p.loadSpecificModel(lms.key, ui());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.loadingModelId().has_value(); }, 2000));
    EXPECT_EQ(p.property("loadingModelId").toString(), lms.key); // what screens show as loading
    // A task can only be moved, not copied. Both callers get success although the server saw a
    // single request.
    EXPECT_TRUE(TestUtil::await(std::move(first)));
    EXPECT_TRUE(TestUtil::await(std::move(second)));
    EXPECT_EQ(lms.loadBodies.size(), 1);
    EXPECT_EQ(p.loadingModelId(), std::nullopt);
    // The property turns the absent id into an empty string, so screens need no separate null
    // case.
    EXPECT_EQ(p.property("loadingModelId").toString(), QString());
    EXPECT_TRUE(p.prefersLoadedParams(lms.key));
    // A model the owner has loaded itself already runs with its parameters, so a chat leaves them
    // out.
    EXPECT_TRUE(p.shouldOmitLoadParamsInChat(lms.key));
}

TEST_F(LoadingFixture, LoadAndUnloadFailuresGoToTheConnectionError)
{
    struct Case {
        const char *name;
        QString modelId;
        // Empty leaves loading in working order on the fake, so that row's failure has to come
        // from looking the model up.
        std::optional<FakeHttpServer::Response> loadReply;
        QString expected;
    };
    // The reply's error may be an object with a message or a plain string. A message with
    // model_not_found gets its own sentence; other text is appended to a fixed prefix.
    const QList<Case> cases = {
        {"not in the list", u"phi-4"_s, std::nullopt,
         u"Model \"phi-4\" was not found in LM Studio’s downloaded models. Open Model Management and pick a model "
         u"that is installed."_s},
        {"not downloaded", u"org/model-7b"_s,
         FakeHttpServer::Response::json(R"({"error":{"message":"model_not_found: org/model-7b"}})", 404),
         u"Model \"org/model-7b\" is not downloaded in LM Studio. Download it there, or pick another model in Model "
         u"Management."_s},
        {"other failure", u"org/model-7b"_s, FakeHttpServer::Response::json(R"({"error":"Out of memory"})", 500),
         u"Failed to load model: Out of memory"_s},
    };
    for (const Case &c : cases) {
        lms.instances.clear();
        // Assigning an empty value also removes the failure of the row before.
        lms.loadFailure = c.loadReply;
        auto &p = make();
        EXPECT_FALSE(TestUtil::await(p.loadSpecificModel(c.modelId, ui()))) << c.name;
        EXPECT_EQ(p.connectionError(), c.expected) << c.name;
        EXPECT_EQ(p.loadingModelId(), std::nullopt) << c.name;
        EXPECT_FALSE(p.prefersLoadedParams(c.modelId)) << c.name;
    }

    lms.unloadFailure = FakeHttpServer::Response::json(R"({"error":"x"})", 500);
    auto &p = make();
    EXPECT_FALSE(TestUtil::await(p.unloadSpecificModel(u"inst"_s)));
    EXPECT_EQ(p.connectionError(), u"Failed to unload model: Failed to unload model: 500"_s);
    // The same owner is used again: an earlier failed unload must not block a later one.
    lms.unloadFailure.reset();
    lms.holdLoaded(4096);
    EXPECT_TRUE(TestUtil::await(p.unloadSpecificModel(lms.key)));
    EXPECT_TRUE(lms.instances.isEmpty());
}

TEST_F(LoadingFixture, LoadParametersInChatsAreLeftOutForHeldModels)
{
    auto &p = make();
    // Two separate reasons to omit the parameters are set up: held is reported as loaded, while
    // org/idle is not loaded but has a stored preference.
    SettingsProviderTestPeer::availableModels(p) = {listed(u"held"_s, 0, u"loaded"_s), listed(u"org/idle"_s)};
    p.preferLoadedParamsForChat(u"org/idle"_s);
    // The short name idle has to be resolved to org/idle before the preference is looked up. Empty
    // and unknown ids keep their parameters.
    const QList<std::pair<QString, bool>> cases = {
        {u""_s, false}, {u"held"_s, true}, {u"org/idle"_s, true}, {u"idle"_s, true}, {u"unknown"_s, false}};
    for (const auto &[id, expected] : cases)
        EXPECT_EQ(p.shouldOmitLoadParamsInChat(id), expected) << id.toStdString();
}

TEST_F(LoadingFixture, StaleContextReloadOffer)
{
    struct Case {
        const char *name;
        QString kind;
        std::optional<qint64> loadedContext;
        bool answer;
        QStringList expectedEvents;
        int expectedLoads;
    };
    // The offer shows the display name, the loaded length and then the wanted one.
    const QString ask = u"reload?Model 7B 8192->4096"_s;
    const QList<Case> cases = {
        {"reload accepted",
         u"lmStudio"_s,
         8192,
         true,
         {ask, u"progress"_s, u"progress done"_s, u"snack:modelLoadedSuccess"_s},
         1},
        {"reload declined", u"lmStudio"_s, 8192, false, {ask}, 0},
        {"context already right", u"lmStudio"_s, 4096, true, {}, 0},
        {"model not loaded", u"lmStudio"_s, std::nullopt, true, {}, 0},
        {"other back-ends", u"ollama"_s, 8192, true, {}, 0},
    };
    for (const Case &c : cases) {
        lms.instances.clear();
        lms.loadBodies.clear();
        if (c.loadedContext) lms.holdLoaded(*c.loadedContext);
        auto &p = make();
        SettingsProviderTestPeer::record(p).selectedModel = lms.key;
        // The owner learns the loaded length from this fetch; the offer compares it with the
        // configured 4096.
        TestUtil::await(p.loadAvailableModels());
        // The kind changes only after the list was fetched, so the ollama row still holds a stale
        // 8192 and nothing but the kind can stop the offer.
        SettingsProviderTestPeer::record(p).activeProviderKind = c.kind;
        // Cleared after the fetch, so that only events of the offer itself are compared.
        presenter.events.clear();
        presenter.reloadAnswer = c.answer;
        TestUtil::await(p.promptReloadIfLoadedContextStale(ui()));
        EXPECT_EQ(presenter.events, c.expectedEvents) << c.name;
        EXPECT_EQ(lms.loadBodies.size(), c.expectedLoads) << c.name;
        EXPECT_FALSE(p.isReloadPromptActive()) << c.name;
    }
}

TEST_F(LoadingFixture, OneReloadOfferAtATimeAndFailuresAreReported)
{
    lms.holdLoaded(8192);
    auto &p = make();
    SettingsProviderTestPeer::record(p).selectedModel = lms.key;
    TestUtil::await(p.loadAvailableModels());
    // The open dialog keeps the first offer running while the second call is made.
    presenter.dialogDelayMs = 50;
    presenter.reloadAnswer = true;
    lms.loadFailure = FakeHttpServer::Response::json(R"({"error":"Out of memory"})", 500);
    auto first = p.promptReloadIfLoadedContextStale(ui());
    // No event loop has run since the call, so the mark must be set before the task first
    // suspends. Setting it later would let a second offer through.
    EXPECT_TRUE(p.isReloadPromptActive());
    TestUtil::await(p.promptReloadIfLoadedContextStale(ui())); // ignored while the first runs
    TestUtil::await(std::move(first));
    // Two calls, one question. The failure still closes the progress display, and the message
    // comes last.
    EXPECT_EQ(presenter.events.count(u"reload?Model 7B 8192->4096"_s), 1);
    EXPECT_EQ(presenter.events.last(), u"snack:failedToLoadModel"_s);
    EXPECT_TRUE(presenter.events.contains(u"progress done"_s));
    EXPECT_EQ(p.connectionError(), u"Failed to load model: Out of memory"_s);
    EXPECT_FALSE(p.isReloadPromptActive());

    // An unload that fails during the reload is reported as a failed reload.
    lms.loadFailure.reset();
    lms.unloadFailure = FakeHttpServer::Response::json(R"({"error":"x"})", 500);
    presenter.events.clear();
    presenter.dialogDelayMs = 0;
    // The offer needs both a stale instance and a list that knows of it, so both are set up anew.
    lms.holdLoaded(8192);
    TestUtil::await(p.loadAvailableModels());
    TestUtil::await(p.promptReloadIfLoadedContextStale(ui()));
    // The prefix names the reload as a whole, unlike the plain load failure above.
    EXPECT_EQ(p.connectionError(), u"Failed to reload model: Failed to unload model: 500"_s);
    EXPECT_EQ(presenter.events.last(), u"snack:failedToLoadModel"_s);
}

TEST(ContextWindowReconcile, LoadLengthAndWindowAgree)
{
    struct Case {
        std::optional<qint64> load;
        qint64 window;
        qint64 expected;
    };
    // An absent length and 0 both count as not set, so the window wins: 0 with 8192 gives 8192.
    // Otherwise the load length wins, even over a smaller window: 16384 with 4096 gives 16384.
    // Both fields end up with the same number.
    for (const Case &c :
         QList<Case>{{std::nullopt, 4096, 4096}, {0, 8192, 8192}, {16384, 4096, 16384}, {2048, 2048, 2048}}) {
        AppSettings s;
        s.loadContextLength = c.load;
        s.contextWindow = c.window;
        const AppSettings r = SettingsProvider::reconciledContextWindow(s);
        EXPECT_EQ(r.contextWindow, c.expected);
        EXPECT_EQ(r.loadContextLength, c.expected);
    }
}
