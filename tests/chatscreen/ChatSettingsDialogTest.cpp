// The chat settings dialog's view model: what a stored map shows, what a save
// writes (only the changed keys, into the chat the dialog was opened for), and
// model lists that arrive for a provider that is no longer selected.
#include "ChatDialogFixture.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatSettingsPatch.h"
#include "screens/chatsettings/ChatSettingsDialogModel.h"
#include "services/memory/MemoryService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Shared steps for the dialog tests. A test stores a chat, opens a model on it, edits through the
// model's setters, then saves and compares the stored map with the expected JSON. The chat
// provider, settings and fake server come from the base fixture.
class ChatSettingsDialogTest : public ChatDialogFixture
{
protected:
    // Opens the dialog's model and waits for its first model list.
    void openDialog(ChatSettingsDialogModel &model, const QString &id = QString())
    {
        // Both providers go in as raw pointers and have to be set before open(). A test that
        // replaces the settings object must do so before this point, or the model would hold a
        // dangling pointer.
        model.setProperty("chatProvider", QVariant::fromValue(&chat));
        model.setProperty("settingsProvider", QVariant::fromValue(settings.get()));
        model.open(id);
        // On a timeout the assertion records a fatal failure and returns from this helper only;
        // the calling test carries on with its next line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.state().isLoadingModels; }, 20000));
    }
    // Blocks until the save has completed, so the caller can read the stored map right after it.
    bool saveDialog(ChatSettingsDialogModel &model) { return TestUtil::await(model.saveAsync()); }
};

// One row of the table test. The two functions are optional: a null shown skips the check of the
// opened state, and a null edit means saving without touching anything.
struct StoredMapCase {
    const char *name;
    const char *stored;
    std::function<void(const ChatSettingsState &)> shown;
    std::function<void(ChatSettingsDialogModel &)> edit;
    const char *saved; // the stored map after Save
};

TEST_F(ChatSettingsDialogTest, StoredMapShowsValuesAndSavesOnlyWhatChanged)
{
    // Rows without an edit expect the saved map to equal the stored one, which shows that opening
    // and saving alone neither normalises nor drops keys. The memory rows rest on an inverted
    // flag: overrideMemory means memory is switched off for this chat, so a stored true opens with
    // the flag clear, and clearing the flag removes the key instead of writing true.
    const QList<StoredMapCase> cases{
        {"empty map: every section off, global values, nothing written", "{}",
         [](const ChatSettingsState &s) {
             EXPECT_FALSE(s.overrideModel || s.overrideSystemPrompt || s.overrideTemperature || s.overrideMaxTokens ||
                          s.overrideMemory || s.overrideToolUse);
             // With no override stored, the fields still carry the global values, so a section
             // that is switched on later starts from them and not from zero.
             EXPECT_DOUBLE_EQ(s.temperature, 0.8);
             EXPECT_EQ(s.maxTokens, 2048);
             EXPECT_EQ(s.selectedModel, QStringLiteral("test-model"));
             EXPECT_FALSE(s.selectedProviderId.has_value());
         },
         nullptr, "{}"},
        {"full map: every section on with its values; unchanged save writes nothing",
         R"({"model":"m-big","providerKind":"lmStudio","systemPrompt":"Be brief","temperature":1.2,"maxTokens":1000,
             "topP":0.5,"topK":7,"minP":0.1,"repeatPenalty":1.3,"contextLength":8192,"memoryEnabled":false,
             "enableToolUse":false,"enableWebSearch":false,"reasoningEnabled":true})",
         [](const ChatSettingsState &s) {
             // The override flags only say that a usable key is stored. The value is separate,
             // which is why overrideToolUse is true here while enableToolUse is false.
             EXPECT_TRUE(s.overrideModel && s.overrideSystemPrompt && s.overrideTemperature && s.overrideMaxTokens &&
                         s.overrideTopP && s.overrideTopK && s.overrideMinP && s.overrideRepeatPenalty &&
                         s.overrideContextLength && s.overrideMemory && s.overrideToolUse);
             EXPECT_EQ(s.selectedModel, QStringLiteral("m-big"));
             // A stored prompt text without a systemPromptId opens in custom mode.
             EXPECT_EQ(s.systemPromptMode, QStringLiteral("custom"));
             EXPECT_EQ(s.promptText, QStringLiteral("Be brief"));
             EXPECT_DOUBLE_EQ(s.temperature, 1.2);
             EXPECT_EQ(s.maxTokens, 1000);
             EXPECT_EQ(s.topK, 7);
             EXPECT_EQ(s.contextLength, 8192);
             EXPECT_FALSE(s.enableToolUse);
             EXPECT_FALSE(s.enableWebSearch);
         },
         nullptr,
         R"({"model":"m-big","providerKind":"lmStudio","systemPrompt":"Be brief","temperature":1.2,"maxTokens":1000,
             "topP":0.5,"topK":7,"minP":0.1,"repeatPenalty":1.3,"contextLength":8192,"memoryEnabled":false,
             "enableToolUse":false,"enableWebSearch":false,"reasoningEnabled":true})"},
        {"wrong types fall back to the global values and are left alone",
         R"({"temperature":"hot","maxTokens":"many","model":42,"memoryEnabled":"no","enableToolUse":"yes",
             "turnMode":7,"systemPrompt":["x"],"contextLength":{"n":1}})",
         [](const ChatSettingsState &s) {
             // A key whose value has the wrong type counts as not overridden, so the section stays
             // off although the key exists.
             EXPECT_FALSE(s.overrideTemperature || s.overrideMaxTokens || s.overrideModel || s.overrideMemory ||
                          s.overrideToolUse || s.overrideSystemPrompt || s.overrideContextLength);
             EXPECT_DOUBLE_EQ(s.temperature, 0.8);
             EXPECT_EQ(s.maxTokens, 2048);
             EXPECT_EQ(s.contextLength, 4096);
             // The stored turnMode is the number 7, which is no mode name, so the state shows
             // round robin.
             EXPECT_EQ(s.turnMode, QStringLiteral("roundRobin"));
         },
         nullptr,
         R"({"temperature":"hot","maxTokens":"many","model":42,"memoryEnabled":"no","enableToolUse":"yes",
             "turnMode":7,"systemPrompt":["x"],"contextLength":{"n":1}})"},
        {"a wrong-typed value is replaced once its section is switched on", R"({"temperature":"hot"})", nullptr,
         [](ChatSettingsDialogModel &m) {
             // The section goes on first and the number follows. The unreadable "hot" is then
             // overwritten by 1.5, where without an edit it would have stayed in the map.
             m.setOverride(QStringLiteral("temperature"), true);
             m.setNumber(QStringLiteral("temperature"), 1.5);
         },
         R"({"temperature":1.5})"},
        {"unknown and engine keys pass through; only the edited key is added",
         R"({"foo":{"bar":1},"compactSummary":"earlier","failedMessageIds":["m9"]})", nullptr,
         [](ChatSettingsDialogModel &m) {
             m.setOverride(QStringLiteral("maxTokens"), true);
             // Token counts are whole numbers, and the fraction is cut off, not rounded: 2048.7 is
             // saved as 2048. That equals the global value, yet the key is still written because
             // the section is on.
             m.setNumber(QStringLiteral("maxTokens"), 2048.7);
         },
         R"({"foo":{"bar":1},"compactSummary":"earlier","failedMessageIds":["m9"],"maxTokens":2048})"},
        {"a changed model takes its provider keys along; a stale provider id goes",
         R"({"model":"m","providerKind":"lmStudio","cloudProviderId":"stale","temperature":"x"})", nullptr,
         [](ChatSettingsDialogModel &m) { m.selectModel(QStringLiteral("n")); },
         R"({"model":"n","providerKind":"lmStudio","temperature":"x"})"},
        {"memoryEnabled true opens as memory on", R"({"memoryEnabled":true})",
         [](const ChatSettingsState &s) { EXPECT_FALSE(s.overrideMemory); }, nullptr, R"({"memoryEnabled":true})"},
        {"switching memory off writes false; off again removes it", R"({"memoryEnabled":false})",
         [](const ChatSettingsState &s) { EXPECT_TRUE(s.overrideMemory); },
         [](ChatSettingsDialogModel &m) { m.setOverride(QStringLiteral("memory"), false); }, "{}"},
        {"reset all removes the overrides", R"({"temperature":1.1,"topK":3,"lastUsedModel":"x"})", nullptr,
         [](ChatSettingsDialogModel &m) { m.resetAll(); }, R"({"lastUsedModel":"x"})"},
        {"group chat: scenario and name trimmed, never a system prompt",
         R"({"isGroupChat":true,"systemPrompt":"old scene"})",
         [](const ChatSettingsState &s) {
             // In a group chat an older systemPrompt is still shown as the prompt text, so the
             // user does not lose it on opening.
             EXPECT_TRUE(s.overrideSystemPrompt);
             EXPECT_EQ(s.promptText, QStringLiteral("old scene"));
         },
         [](ChatSettingsDialogModel &m) {
             // The same text field is saved under scenario for a group chat, and the old
             // systemPrompt key goes away with it. Outer spaces are trimmed: "  A tavern  "
             // becomes "A tavern".
             m.setPromptText(QStringLiteral("  A tavern  "));
             m.setUserName(QStringLiteral(" Ann "));
         },
         R"({"isGroupChat":true,"scenario":"A tavern","userName":"Ann"})"},
    };
    int n = 0;
    for (const StoredMapCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each row its own chat, c1, c2 and so on, so no row sees a map left by
        // an earlier one.
        const QString id = QStringLiteral("c%1").arg(++n);
        storeChat(id, json::parse(c.stored));
        ChatSettingsDialogModel model;
        // No id is passed, so the dialog opens for the current chat, the one stored just above.
        openDialog(model);
        if (c.shown) c.shown(model.state());
        if (c.edit) c.edit(model);
        ASSERT_TRUE(saveDialog(model));
        // The stored map and the provider's loaded conversation are checked separately, so a save
        // that reached only one of the two fails here.
        EXPECT_EQ(storedMap(id), json::parse(c.saved));
        EXPECT_EQ(chat.conversationById(id)->settings.json(), json::parse(c.saved));
    }
}

TEST_F(ChatSettingsDialogTest, FullResultFollowsTheSaveRules)
{
    // The complete map the values give (what a whole-map save would write).
    storeChat(QStringLiteral("a"), json::parse(R"({"model":"m1","temperature":1,"keep":true})"));
    // Nothing is saved in this test. resultMap() is read straight from the edited state.
    ChatSettingsDialogModel model;
    openDialog(model);
    // Switching the model section off drops the model key, so the chat falls back to the global
    // model.
    model.setOverride(QStringLiteral("model"), false);
    // Switching the memory override on means memory off, hence memoryEnabled false in the result.
    model.setOverride(QStringLiteral("memory"), true);
    model.setWebSearchEnabled(false);
    const json result = model.resultMap();
    // ordered_json keeps an object's members in a vector, so this comparison also checks their
    // order: surviving keys stay in place and new ones follow. The stored 1 matches 1.0 because
    // numbers are compared by value across integer and float.
    EXPECT_EQ(result, json::parse(R"({"temperature":1.0,"keep":true,"memoryEnabled":false,"enableWebSearch":false})"));
}

TEST_F(ChatSettingsDialogTest, SaveGoesToTheChatItWasOpenedForAndKeepsEngineWrites)
{
    // Chat b is stored first and a second, so a is the current chat when the dialog opens without
    // an id.
    storeChat(QStringLiteral("b"), json::object(), false);
    storeChat(QStringLiteral("a"), json::parse(R"({"temperature":0.5})"));
    ChatSettingsDialogModel model;
    openDialog(model);
    // No setOverride call is needed, as the stored temperature has already switched its section
    // on.
    model.setNumber(QStringLiteral("temperature"), 1.25);

    // While the dialog is open the engine writes into the chat, and the user opens another one.
    TestUtil::await(chat.updateChatSettings(json::parse(R"({"temperature":0.5,"compactSummary":"sum"})")));
    // From here the current chat is b. The save must use the id fixed at opening and not ask for
    // the current one again.
    TestUtil::await(chat.selectConversation(QStringLiteral("b")));

    // The spy records only signals emitted after it is made, so it has to exist before save() is
    // called.
    QSignalSpy finished(&model, &ChatSettingsDialogModel::finished);
    // save() hands back no result here; the outcome arrives through finished, as a success flag
    // and a message for the user.
    model.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(finished.at(0).at(1).toString(), QStringLiteral("Chat settings updated (overriding global settings)"));
    // compactSummary was added after the dialog opened. It survives because the save applies just
    // the changed temperature to the chat's present map; writing back the map read at opening
    // would have erased it.
    EXPECT_EQ(storedMap(QStringLiteral("a")), json::parse(R"({"temperature":1.25,"compactSummary":"sum"})"));
    EXPECT_EQ(storedMap(QStringLiteral("b")), json::object());
    // Saving into a must not switch the user back to it.
    EXPECT_EQ(chat.currentConversationId(), QStringLiteral("b"));
}

TEST_F(ChatSettingsDialogTest, SaveForAChatThatIsGoneReportsFailure)
{
    storeChat(QStringLiteral("a"), json::object());
    ChatSettingsDialogModel model;
    openDialog(model);
    // Leaves a pending change, so the save has something to write when its chat has been deleted.
    model.setOverride(QStringLiteral("temperature"), true);
    TestUtil::await(chat.deleteConversation(QStringLiteral("a")));
    QSignalSpy finished(&model, &ChatSettingsDialogModel::finished);
    EXPECT_FALSE(saveDialog(model));
    // A failed save also emits finished, exactly once, with false and the error text, so the
    // dialog can tell the user instead of waiting.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(finished.at(0).at(1).toString(), QStringLiteral("Chat settings could not be saved. Please try again."));
}

TEST_F(ChatSettingsDialogTest, LateModelListOfAnotherProviderIsDropped)
{
    // LM Studio answers slowly; the cloud provider at once.
    server.route("GET", "/api/v1/models", FakeHttpServer::Response{.status = 404});
    auto slow = FakeHttpServer::Response::json(R"({"object":"list","data":[{"id":"late-model","object":"model"}]})");
    // The delay makes the order of replies predictable: the cloud list is in long before this one,
    // which then arrives for a provider that is no longer selected.
    slow.delayMs = 800;
    server.route("GET", "/v1/models", slow);
    server.route(
        "GET", "/cloud/v1/models",
        FakeHttpServer::Response::json(R"({"object":"list","data":[{"id":"org/gpt-x"},{"id":"text-embedding-3"}]})"));
    CloudApiProvider cloud{.id = QStringLiteral("p1"),
                           .name = QStringLiteral("Cloud"),
                           .type = CloudApiType::openaiCompatible,
                           .apiKey = QStringLiteral("k"),
                           .baseUrl = server.url(QStringLiteral("/cloud/v1")).toString(),
                           .selectedModel = std::nullopt,
                           .customHeaders = std::nullopt};
    auto services = quietServices();
    // The lambda captures the provider by value and so does not depend on the local variable. It
    // has to be in place before the settings provider is built from these services.
    services.cloud.cloudProviders = [cloud] { return QList<CloudApiProvider>{cloud}; };
    settings = std::make_unique<SettingsProvider>(services);
    AppSettings s;
    s.serverUrl = server.baseUrlString();
    s.selectedModel = QStringLiteral("late-model");
    TestUtil::await(settings->updateSettings(s));

    storeChat(QStringLiteral("a"), json::parse(R"({"model":"late-model","providerKind":"lmStudio"})"));
    ChatSettingsDialogModel model;
    // These steps are written out instead of calling openDialog(), which waits for the first list
    // to finish. The provider has to change while that request is still running.
    model.setProperty("chatProvider", QVariant::fromValue(&chat));
    model.setProperty("settingsProvider", QVariant::fromValue(settings.get()));
    QSignalSpy loads(&model, &ChatSettingsDialogModel::modelsLoaded);
    model.open();
    EXPECT_TRUE(model.state().isLoadingModels);
    model.selectProvider(QStringLiteral("p1")); // before LM Studio has answered

    // Two signals are expected because the dropped reply is announced as well. Waiting for both
    // matters: after the first, the slow list would still be on its way and the checks below would
    // pass without proving anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 2; }, 20000));
    const ChatSettingsState &state = model.state();
    EXPECT_EQ(state.selectedProviderId, QStringLiteral("p1"));
    EXPECT_TRUE(state.serverModels.isEmpty());
    // The server offered two ids, but the embedding model is filtered out, leaving the one that
    // can chat.
    EXPECT_EQ(state.cloudModels, QStringList{QStringLiteral("org/gpt-x")});
    EXPECT_FALSE(state.isLoadingModels);
    // The stored late-model is not in the cloud list, yet changing provider must not raise the
    // warning for it.
    EXPECT_FALSE(state.modelUnavailable);
    const QVariantList rows = model.view().modelEntries;
    ASSERT_EQ(rows.size(), 1);
    // The title drops the part before the slash, while the subtitle keeps the full id.
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("gpt-x"));
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("org/gpt-x"));

    model.selectModel(QStringLiteral("org/gpt-x"));
    ASSERT_TRUE(saveDialog(model));
    // Model, provider kind and cloud provider id change together. Any one left behind would point
    // the chat at a model under the wrong provider.
    EXPECT_EQ(storedMap(QStringLiteral("a")),
              json::parse(R"({"model":"org/gpt-x","providerKind":"cloud","cloudProviderId":"p1"})"));
}

TEST_F(ChatSettingsDialogTest, StoredModelMissingFromItsListRaisesTheWarning)
{
    server.route("GET", "/api/v1/models", FakeHttpServer::Response{.status = 404});
    server.route("GET", "/v1/models",
                 FakeHttpServer::Response::json(R"({"object":"list","data":[{"id":"other","object":"model"}]})"));
    storeChat(QStringLiteral("a"), json::parse(R"({"model":"gone","providerKind":"lmStudio"})"));
    ChatSettingsDialogModel model;
    openDialog(model);
    EXPECT_TRUE(model.state().modelUnavailable);
    EXPECT_TRUE(model.view().modelUnavailable);
    // Choosing a model that is in the list clears the warning at once, without another load.
    model.selectModel(QStringLiteral("other"));
    EXPECT_FALSE(model.state().modelUnavailable);
}

TEST_F(ChatSettingsDialogTest, OnDeviceEntriesSortByNameAndSaveTheirEngine)
{
    // The order and letter case of the names matter. Beta is given first, and a case-sensitive
    // sort would keep it first, since capital B comes before small a. Only a sort that ignores
    // case puts alpha on top.
    LocalModelDownloadService::instance().setEntriesForTesting(
        {LocalModelEntry{
             .info = {.id = QStringLiteral("b"), .displayName = QStringLiteral("Beta"), .engine = LocalEngine::mlx},
             .status = LocalModelStatus::ready},
         LocalModelEntry{.info = {.id = QStringLiteral("a"), .displayName = QStringLiteral("alpha")},
                         .status = LocalModelStatus::ready}});
    storeChat(QStringLiteral("c"), json::object());
    ChatSettingsDialogModel model;
    openDialog(model);
    // The model section has to be on first, because a provider choice is ignored while it is off.
    model.setOverride(QStringLiteral("model"), true);
    model.selectProvider(QString::fromLatin1(ChatSettingsState::kOnDevice));
    // Changing the provider starts a new load, separate from the one openDialog() waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.state().isLoadingModels; }, 10000));
    ASSERT_EQ(model.state().localModels.size(), 2);
    EXPECT_EQ(model.state().localModels.at(0).info.id, QStringLiteral("a"));
    model.selectModel(QStringLiteral("b"));
    ASSERT_TRUE(saveDialog(model));
    // The download service is one instance for the whole process, so the test entries are cleared
    // before later tests can see them.
    LocalModelDownloadService::instance().setEntriesForTesting({});
    // The engine of the chosen entry decides the provider kind: model b runs on mlx, which is
    // saved as onDeviceMlx.
    EXPECT_EQ(storedMap(QStringLiteral("c")), json::parse(R"({"model":"b","providerKind":"onDeviceMlx"})"));
}

TEST_F(ChatSettingsDialogTest, ControlsFollowTheirRules)
{
    // Starts from the present settings and changes only the prompts, so the fixture's other global
    // values stay as they were.
    AppSettings s = settings->settings();
    s.savedSystemPrompts = QList<SystemPrompt>{
        SystemPrompt{.id = QStringLiteral("p1"), .name = QStringLiteral("quill"), .content = QStringLiteral("Write.")}};
    TestUtil::await(settings->updateSettings(s));
    storeChat(QStringLiteral("a"), json::object());
    ChatSettingsDialogModel model;
    openDialog(model);

    // Persona taps and chip taps act only while their section is on.
    model.selectPersona(QStringLiteral("p1"));
    EXPECT_FALSE(model.state().selectedPromptId.has_value());
    model.selectProvider(QStringLiteral("__on_device__"));
    EXPECT_FALSE(model.state().selectedProviderId.has_value());
    model.setOverride(QStringLiteral("systemPrompt"), true);
    model.selectPersona(QStringLiteral("p1"));
    // Choosing a persona copies its content into the prompt text as well as recording its id.
    EXPECT_EQ(model.state().promptText, QStringLiteral("Write."));
    // The initial is the first letter of the name in upper case: quill gives Q.
    EXPECT_EQ(model.view().personas.at(0).toMap().value(QStringLiteral("initial")), QStringLiteral("Q"));

    // Random turns need autonomous mode; leaving it falls back to round robin.
    model.setTurnMode(QStringLiteral("random"));
    // The request is ignored, not remembered: the mode stays at round robin.
    EXPECT_EQ(model.state().turnMode, QStringLiteral("roundRobin"));
    model.setGroupFlag(QStringLiteral("autonomousMode"), true);
    model.setTurnMode(QStringLiteral("random"));
    model.setGroupFlag(QStringLiteral("autonomousMode"), false);
    EXPECT_EQ(model.state().turnMode, QStringLiteral("roundRobin"));

    // The tool override off and on again starts from the global switch.
    model.setOverride(QStringLiteral("toolUse"), true);
    model.setOverride(QStringLiteral("toolUse"), false);
    EXPECT_EQ(model.state().enableToolUse, settings->settings().enableToolUse);

    ASSERT_TRUE(saveDialog(model));
    // Only the persona leaves a trace, as id and text. Turn mode, autonomous mode and the tool
    // override all ended where they began, so none of them adds a key.
    EXPECT_EQ(storedMap(QStringLiteral("a")), json::parse(R"({"systemPromptId":"p1","systemPrompt":"Write."})"));
}

TEST_F(ChatSettingsDialogTest, MemorySectionCountsInWordsAndHidesWhileMemoryIsOff)
{
    QTemporaryDir memoryDir;
    ASSERT_TRUE(memoryDir.isValid());
    // Declaration order matters here. The memory service keeps a pointer to these preferences and
    // works in the temporary directory, and locals are destroyed in reverse order, so the service
    // goes first and the directory last.
    Preferences memoryPrefs(memoryDir.filePath(QStringLiteral("prefs.json")));
    MemoryService memory(memoryDir.filePath(QStringLiteral("memory.db")), &memoryPrefs);
    MemoryService::setInstanceForTests(&memory);
    TestUtil::await(memory.load());
    storeChat(QStringLiteral("a"), json::object());
    // Reads visibility and subtitle from the view together, so one comparison covers both.
    const auto shown = [&](ChatSettingsDialogModel &m) {
        return std::make_pair(m.view().showMemory, m.view().memorySubtitle);
    };
    {
        ChatSettingsDialogModel model;
        openDialog(model);
        EXPECT_FALSE(shown(model).first) << "no memories, no section";
    }
    ASSERT_TRUE(TestUtil::await(memory.addItem(QStringLiteral("Lives in Berlin"), QStringLiteral("personal"),
                                               std::nullopt, MemoryScope::global)));
    {
        // Each stage opens a new model, so the count is taken afresh after the item was added.
        ChatSettingsDialogModel model;
        openDialog(model);
        // One item takes the singular "memory"; the next block checks the plural with two.
        EXPECT_EQ(shown(model), std::make_pair(true, QStringLiteral("1 memory active")));
    }
    ASSERT_TRUE(TestUtil::await(
        memory.addItem(QStringLiteral("Likes tea"), QStringLiteral("preferences"), std::nullopt, MemoryScope::global)));
    {
        ChatSettingsDialogModel model;
        openDialog(model);
        EXPECT_EQ(shown(model), std::make_pair(true, QStringLiteral("2 memories active")));
    }
    // "Remember me" off: no chat uses memory, so nothing here is active to switch off.
    memory.setEnabled(false);
    {
        ChatSettingsDialogModel model;
        openDialog(model);
        // Both items are still stored at this point. The section is hidden because of the switch
        // and not because the count dropped to zero.
        EXPECT_FALSE(shown(model).first) << shown(model).second.toStdString();
    }
    // Clears the global pointer before the local service it refers to is destroyed.
    MemoryService::setInstanceForTests(nullptr);
}

TEST_F(ChatSettingsDialogTest, WebSearchSwitchShowsOnlyWhileASearchCanRun)
{
    storeChat(QStringLiteral("a"), json::object());
    // The web search setting is on in both rows, so the search address alone decides whether the
    // switch is shown.
    const struct {
        std::optional<QString> searxng;
        bool shown;
    } cases[]{{std::nullopt, false}, {QStringLiteral("http://127.0.0.1:8888"), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.searxng.value_or(QStringLiteral("no address")).toStdString());
        AppSettings s = settings->settings();
        s.enableWebSearch = true;
        s.searxngUrl = c.searxng;
        TestUtil::await(settings->updateSettings(s));
        ChatSettingsDialogModel model;
        openDialog(model);
        EXPECT_EQ(model.view().showWebSearch, c.shown);
    }
}

TEST(ChatSettingsTexts, FormatsAsTheDialogShowsThem)
{
    // Below 1024 the number is shown as it is. From there it is divided by 1024 and rounded: 1536
    // / 1024 = 1.5 reads 2K, and 131072 / 1024 = 128 reads 128K.
    const struct {
        qint64 tokens;
        const char *text;
    } contexts[]{{512, "512"}, {1023, "1023"}, {1024, "1K"}, {1536, "2K"}, {4096, "4K"}, {131072, "128K"}};
    for (const auto &c : contexts)
        EXPECT_EQ(ChatSettingsDialogModel::contextLabel(c.tokens), QString::fromLatin1(c.text)) << c.tokens;
    // The limit is 40 characters before the dots are added. 41 letters become 40 plus "...", while
    // exactly 40 pass unchanged.
    EXPECT_EQ(ChatSettingsDialogModel::truncate(QString(41, u'a')), QString(40, u'a') + QStringLiteral("..."));
    EXPECT_EQ(ChatSettingsDialogModel::truncate(QString(40, u'a')), QString(40, u'a'));
    // Removing the emoji leaves spaces behind, so the result is also trimmed and each inner run of
    // spaces is reduced to one.
    EXPECT_EQ(ChatSettingsDialogModel::stripEmoji(QStringLiteral("🚀  Fast   model ✨")), QStringLiteral("Fast model"));
}

} // namespace

// The dialog's own words come from the catalogue: a global context length left
// to the server reads "Auto" in the user's language.
TEST_F(ChatSettingsDialogTest, GlobalContextLengthLeftToTheServerReadsInTheUsersLanguage)
{
    AppSettings s = settings->settings();
    // No value at all, as opposed to a number, is what stands for a length chosen by the server.
    s.loadContextLength = std::nullopt;
    TestUtil::await(settings->updateSettings(s));
    storeChat(QStringLiteral("a"), json::object());
    // The language belongs to one shared instance. It is set before the view is read, and put back
    // to English as soon as the text is held in a local, so later tests run in English.
    AppLocalizations::instance().setLanguage(QStringLiteral("ru"));
    ChatSettingsDialogModel model;
    openDialog(model);
    const QString line = model.view().globalContextLength;
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    // Both checks are needed: the first proves the translated word is there, the second that the
    // English one was not left beside it.
    EXPECT_TRUE(line.contains(QStringLiteral("Авто"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("Auto"))) << line.toStdString();
}
