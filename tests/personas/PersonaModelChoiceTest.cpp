/*
 * Runs the persona editor against a local fake HTTP server and an in-memory provider list to check
 * which models it offers and what a choice leaves in the saved persona. Models come from LM Studio
 * through the settings provider, from a configured Ollama server through CloudApiService, and from
 * imported files through LocalModelDownloadService. The editor tests list the models, choose one,
 * await the save and read the stored JSON back. The last test clicks through the QML chooser sheet
 * and reads the editor's draft instead. The cloud service and the model store are shared
 * singletons, so what a test puts there has to be taken out again afterwards.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaEditorModel.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace
{

using json = nlohmann::ordered_json;

// The storage callbacks capture this fixture and keep the provider list in cloudList. The server
// listens before anything asks for its address, and a test sets up its routes before it triggers a
// request.
struct PersonaModelChoice : PersonaScreenFixture {
    FakeHttpServer server;
    // Empty until the first write, which the read callback reports as "nothing stored yet".
    std::optional<json> cloudList;

    void SetUp() override
    {
        PersonaScreenFixture::SetUp();
        ASSERT_TRUE(server.listen());
        // The configured providers live in memory for the test.
        CloudApiService::instance().setStorage({
            [this]() -> QCoro::Task<std::optional<json>> { co_return cloudList; },
            [this](json list) -> QCoro::Task<void> {
                cloudList = list;
                co_return;
            },
            [] { return std::optional<QString>(); },
            [](const std::optional<QString> &) {},
        });
        // Loading comes after setStorage, so that the shared service reads this fixture's list and
        // not whatever it held before.
        TestUtil::await(CloudApiService::instance().load(true));
    }
    void TearDown() override
    {
        // The service outlives the test, so a provider left in it would turn up among the next
        // test's choices. This runs before the base teardown, while the settings are still there.
        for (const CloudApiProvider &p : CloudApiService::instance().providers())
            TestUtil::await(CloudApiService::instance().removeProvider(p.id));
        PersonaScreenFixture::TearDown();
    }
    // Takes the last entry of the saved prompts. That is the persona just saved, because the tests
    // start from store({}) and save a single one. With an empty list back() would have nothing to
    // return, so call it only after a successful save.
    json savedPersona() { return storedJson(provider->settings().savedSystemPrompts->back().id); }

    // "Home Ollama", a configured provider at the test's server.
    void saveHomeOllama()
    {
        // Needs the server to be listening already, since the base URL is read from it here. The
        // id "o1" is what the tests later pass to the editor and expect in the saved JSON.
        CloudApiProvider ollama;
        ollama.id = QStringLiteral("o1");
        ollama.name = QStringLiteral("Home Ollama");
        ollama.type = CloudApiType::ollama;
        ollama.baseUrl = server.baseUrlString();
        TestUtil::await(CloudApiService::instance().saveProvider(ollama));
    }
};

TEST_F(PersonaModelChoice, LmStudioModelsBindAndBecomeThePreferredModel)
{
    // One chat model and one embedding model, neither with a loaded instance. The chat model is
    // still expected in the list, so being loaded on the server is no condition for being offered.
    const json list = {
        {"models",
         {{{"key", "org/qwen-7b"},
           {"type", "llm"},
           {"architecture", "qwen2"},
           {"quantization", {{"name", "Q4_K_M"}}},
           {"loaded_instances", json::array()}},
          {{"key", "text-embedding-nomic"}, {"type", "embedding"}, {"loaded_instances", json::array()}}}}};
    server.route("GET", QStringLiteral("/api/v1/models"),
                 FakeHttpServer::Response::json(QByteArray::fromStdString(list.dump())));
    // Writes the address straight into the provider's record. The refresh below then asks the fake
    // server, whose route is already in place.
    SettingsProviderTestPeer::record(*provider).serverUrl = server.baseUrlString();
    TestUtil::await(provider->refreshModels());

    store({});
    PersonaEditorModel editor;
    editor.setSettingsProvider(provider.get());
    // An empty id stands for a persona not stored yet, so saving adds a new one.
    editor.setPromptId(QString());
    const QVariantList models = editor.bindableModels();
    ASSERT_EQ(models.size(), 1); // the embedding model is not offered
    // The title is the key without its leading part: "org/qwen-7b" becomes "qwen-7b". The subtitle
    // joins the architecture and the quantization's name with a bullet.
    EXPECT_EQ(models.at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("qwen-7b"));
    EXPECT_EQ(models.at(0).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("qwen2 \u2022 Q4_K_M"));

    editor.setName(QStringLiteral("Qwen fan"));
    editor.setContent(QStringLiteral("Hi"));
    editor.setPersonaMode(true);
    // LM Studio has no entry among the cloud providers, so the provider id stays empty. The choice
    // is made with the full key, not with the shortened title, and the full key is what the
    // subtitle and the saved JSON must show.
    editor.choosePreferredModel(QStringLiteral("lmStudio"), QString(), QStringLiteral("org/qwen-7b"));
    EXPECT_EQ(editor.preferredModelSubtitle(), QStringLiteral("LM Studio \u2022 org/qwen-7b"));
    ASSERT_TRUE(TestUtil::await(editor.saveAwaited()));
    const json s = savedPersona();
    EXPECT_EQ(s.value("defaultProviderKind", ""), "lmStudio");
    EXPECT_EQ(s.value("defaultModelId", ""), "org/qwen-7b");
    // Both a missing key and an explicit null count as "no cloud provider"; an empty string would
    // fail.
    EXPECT_TRUE(!s.contains("defaultCloudProviderId") || s.at("defaultCloudProviderId").is_null());

    // Clearing removes kind, provider and model together.
    editor.setPromptId(provider->settings().savedSystemPrompts->back().id);
    editor.clearPreferredModel();
    EXPECT_FALSE(editor.hasPreferredChoice());
}

TEST_F(PersonaModelChoice, AnOllamaProvidersModelsAreListedAndStoredWithItsKind)
{
    // The Ollama listing path answers 404, so the models can only come from the list in the OpenAI
    // form. That list is served under two paths, and the test holds whichever of them is asked.
    server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Response::text("no", 404));
    const QByteArray models = R"({"object":"list","data":[{"id":"llama3:8b"},{"id":"nomic-embed-text"}]})";
    server.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(models));
    server.route("GET", QStringLiteral("/models"), FakeHttpServer::Response::json(models));
    saveHomeOllama();

    store({});
    PersonaEditorModel editor;
    editor.setSettingsProvider(provider.get());
    editor.setPromptId(QString());
    const QVariantList choices = editor.providerChoices();
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices.at(0).toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("ollama"));

    // The spy has to exist before the load starts, or a quick answer could be missed. In the
    // signal, argument 1 holds the model ids and argument 2 a text that is empty when the load
    // went well.
    QSignalSpy loaded(&editor, &PersonaEditorModel::providerModelsLoaded);
    editor.loadProviderModels(QStringLiteral("o1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 1; }, 10000));
    // The answer carries nothing but ids, so "nomic-embed-text" has to be recognised as an
    // embedding model by its id and left out.
    EXPECT_EQ(loaded.at(0).at(1).toStringList(), QStringList{QStringLiteral("llama3:8b")});
    EXPECT_TRUE(loaded.at(0).at(2).toString().isEmpty());

    editor.setName(QStringLiteral("Llama"));
    editor.setContent(QStringLiteral("Hi"));
    editor.setPersonaMode(true);
    editor.choosePreferredModel(QStringLiteral("ollama"), QStringLiteral("o1"), QStringLiteral("llama3:8b"));
    // The subtitle shows the provider's name, while the saved JSON below keeps its id. Renaming a
    // provider therefore leaves the stored reference intact.
    EXPECT_EQ(editor.preferredModelSubtitle(), QStringLiteral("Home Ollama \u2022 llama3:8b"));
    ASSERT_TRUE(TestUtil::await(editor.saveAwaited()));
    const json s = savedPersona();
    EXPECT_EQ(s.value("defaultProviderKind", ""), "ollama");
    EXPECT_EQ(s.value("defaultCloudProviderId", ""), "o1");
    EXPECT_EQ(s.value("defaultModelId", ""), "llama3:8b");
}

TEST_F(PersonaModelChoice, ReadyOnDeviceModelsComeFromTheModelStore)
{
    // Importing needs a real model file. Where there is none the test is skipped and does not
    // fail.
    if (LlamaServerPeer::modelPath().isEmpty()) GTEST_SKIP() << "the tiny model is missing (scripts/test-peers.sh)";
    LocalModelDownloadService &models = LocalModelDownloadService::instance();
    models.resetForTesting(&Preferences::instance());
    // A guard and not a plain call at the end: a failing ASSERT returns from the test at once, and
    // the destructor still resets the shared store. It is declared before the editor, so the
    // editor is destroyed first.
    struct StoreReset {
        ~StoreReset() { LocalModelDownloadService::instance().resetForTesting(nullptr); }
    } reset;

    store({});
    PersonaEditorModel editor;
    editor.setSettingsProvider(provider.get());
    editor.setPromptId(QString());
    // The starting point is an empty store, so the single row found later must come from the
    // import.
    EXPECT_TRUE(editor.onDeviceModels().isEmpty());

    // The tiny GGUF imported as the user would: the store's ready entry is offered.
    const LocalModelSpec imported = TestUtil::await(models.importFromFile(LlamaServerPeer::modelPath()));
    const QVariantList offered = editor.onDeviceModels();
    ASSERT_EQ(offered.size(), 1);
    const QVariantMap row = offered.at(0).toMap();
    EXPECT_EQ(row.value(QStringLiteral("id")).toString(), imported.id);
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), imported.displayName);
    EXPECT_EQ(row.value(QStringLiteral("kind")).toString(), QStringLiteral("onDeviceGguf"));
    // The quantization is read from the imported spec, which keeps the test independent of the
    // file that happens to be used.
    EXPECT_EQ(row.value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("FLLAMA \u2022 ") + imported.quantization);

    editor.setName(QStringLiteral("Local"));
    editor.setContent(QStringLiteral("Hi"));
    editor.setPersonaMode(true);
    // The kind goes back exactly as the row gave it, as the chooser would do, so the row's value
    // and the value accepted by the editor have to agree.
    editor.choosePreferredModel(row.value(QStringLiteral("kind")).toString(), QString(), imported.id);
    ASSERT_TRUE(TestUtil::await(editor.saveAwaited()));
    const json s = savedPersona();
    EXPECT_EQ(s.value("defaultProviderKind", ""), "onDeviceGguf");
    EXPECT_EQ(s.value("defaultModelId", ""), imported.id.toStdString());
    EXPECT_TRUE(!s.contains("defaultCloudProviderId") || s.at("defaultCloudProviderId").is_null());

    // A deleted model is no longer offered.
    TestUtil::await(models.deleteModel(imported.id));
    EXPECT_TRUE(editor.onDeviceModels().isEmpty());
}

} // namespace

namespace
{

// The chooser as a person uses it: a titled sheet of places with the cloud
// section (saying when it is empty), a place's models once they have come,
// the persona's choice marked, and the lines for a place with nothing.
TEST_F(PersonaModelChoice, TheChooserSheetListsPlacesThenModelsWithTheChoiceMarked)
{
    // The delay keeps the request open long enough for the loading state to be seen. Without it
    // the list could arrive before the first look at the sheet.
    FakeHttpServer::Response slow = FakeHttpServer::Response::json(
        R"({"object":"list","data":[{"id":"llama3:8b"},{"id":"qwen3:4b"},{"id":"nomic-embed-text"}]})");
    slow.delayMs = 300;
    server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Response::text("no", 404));
    server.route("GET", QStringLiteral("/v1/models"), slow);
    server.route("GET", QStringLiteral("/models"), slow);
    saveHomeOllama();
    store({});
    PersonaEditorModel editor;
    editor.setSettingsProvider(provider.get());
    editor.setPromptId(QString());
    editor.setPersonaMode(true);

    // The sheet is an inner object of the Item, so the alias is what makes it reachable from C++
    // through the root. The view is declared after the editor and is destroyed before it, so the
    // sheet does not outlive the editor it points to.
    ShownQmlView shown(QByteArray("import QtQuick\nimport Parvel.App\n"
                                  "Item { property alias sheet: s\n PersonaModelPickerSheet { id: s } }\n"),
                       QSize(800, 760));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QObject *sheet = shown.root->property("sheet").value<QObject *>();
    sheet->setProperty("editor", QVariant::fromValue(&editor));
    QMetaObject::invokeMethod(sheet, "openPicker");
    // Searches start at the window's content item, because an open sheet is not drawn inside the
    // Item that declares it.
    QQuickItem *window = shown.view.contentItem();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShown(window, "personaModelPickerTitle") != nullptr; }, 5000));
    EXPECT_EQ(QuickItems::findShown(window, "personaModelPickerTitle")->property("text").toString(),
              QStringLiteral("Choose provider"));
    QList<QQuickItem *> places = QuickItems::findAllShown(window, QStringLiteral("personaModelPickerPlace"));
    ASSERT_EQ(places.size(), 3); // LM Studio, this computer, the Ollama server
    EXPECT_EQ(places[2]->property("title").toString(), QStringLiteral("Home Ollama"));
    // The line for an empty cloud section is expected although an Ollama server is configured: the
    // server has a place of its own and does not count as a cloud entry.
    ASSERT_NE(QuickItems::findShown(window, "personaModelPickerNoCloud"), nullptr)
        << "no word for the empty cloud section";

    // LM Studio lists nothing here: its line says what to do.
    QuickItems::click(shown.view, places[0]);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShown(window, "personaModelPickerEmpty") != nullptr; }, 3000));
    EXPECT_EQ(QuickItems::findShown(window, "personaModelPickerEmpty")->property("text").toString(),
              QStringLiteral("No LM Studio models available. Connect to a server in Settings."));
    QuickItems::click(shown.view, QuickItems::findShown(window, "personaModelPickerBack"));

    // The server's models: a spinner while they come, then the chat models.
    places = QuickItems::findAllShown(window, QStringLiteral("personaModelPickerPlace"));
    // The places are looked up again after going back, since the items found before need not have
    // survived the change of page.
    ASSERT_EQ(places.size(), 3);
    QuickItems::click(shown.view, places[2]);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShown(window, "personaModelPickerLoading") != nullptr; }, 3000));
    QList<QQuickItem *> models;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The predicate stores what it finds, so the list is ready for use once the wait ends.
            // Three ids are served and two rows expected, as the embedding model is dropped here
            // too.
            return (models = QuickItems::findAllShown(window, QStringLiteral("personaModelPickerModel"))).size() == 2;
        },
        10000));
    EXPECT_EQ(QuickItems::findShown(window, "personaModelPickerLoading"), nullptr);
    EXPECT_EQ(QuickItems::findShown(window, "personaModelPickerTitle")->property("text").toString(),
              QStringLiteral("Select model from Home Ollama"));
    EXPECT_FALSE(models[0]->property("checked").toBool());
    // Rows keep the server's order, so index 1 is "qwen3:4b". Choosing the second row shows that
    // the click decides and not a default to the first.
    QuickItems::click(shown.view, models[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 3000));
    // The choice lands in the editor's draft; this test never saves the persona.
    EXPECT_EQ(editor.draft().defaultProviderKind, QStringLiteral("ollama"));
    EXPECT_EQ(editor.draft().defaultCloudProviderId, QStringLiteral("o1"));
    EXPECT_EQ(editor.draft().defaultModelId, QStringLiteral("qwen3:4b"));

    // Opened again, the persona's model carries the mark.
    QMetaObject::invokeMethod(sheet, "openPicker");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (places = QuickItems::findAllShown(window, QStringLiteral("personaModelPickerPlace"))).size() == 3;
        },
        5000));
    QuickItems::click(shown.view, places[2]);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (models = QuickItems::findAllShown(window, QStringLiteral("personaModelPickerModel"))).size() == 2;
        },
        10000));
    EXPECT_FALSE(models[0]->property("checked").toBool());
    EXPECT_TRUE(models[1]->property("checked").toBool());
    // Cancel closes the sheet and must leave the earlier choice in the draft untouched.
    QuickItems::click(shown.view, QuickItems::findShown(window, "personaModelPickerCancel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 3000));
    EXPECT_EQ(editor.draft().defaultModelId, QStringLiteral("qwen3:4b"));
    // Checked last, so that warnings from each step above are included.
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

} // namespace
