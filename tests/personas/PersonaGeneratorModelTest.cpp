/*
 * Drives the persona generator's screen model from description to saved prompt, and the persona
 * list's card import, against a fake HTTP server. The fixture builds a settings provider whose
 * active cloud entry points at that server; a test registers a reply with answer(), awaits
 * generateAwaited(), then reads the draft or the error text back from the model. Saving goes
 * through the same settings provider, so the tests look for the result in its settings. A reply
 * has to be registered before the generation that should receive it.
 */
#include "screens/personas/PersonaGeneratorModel.h"
#include "screens/personas/PersonaListModel.h"

#include "PersonaTestHome.h"
#include "composer/ComposerTestFiles.h"
#include "providers/settings/SettingsProvider.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using json = nlohmann::ordered_json;

class GeneratorScreen : public ::testing::Test
{
protected:
    // The order matters: the server listens before its address goes into the provider, and the
    // preferences are written before loadSettings() so that the load can find them. The record is
    // edited only after the load, which could otherwise put stored values over the edit.
    void SetUp() override
    {
        resetPersonaTestHome();
        ASSERT_TRUE(server.listen());
        // The stored server URL names a closed port, so a request to the configured model server
        // finds nothing there. Only the cloud entry below leads to the fake server.
        const json stored{
            {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()}};
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
        // An OpenAI-compatible server behind the active cloud provider: no model
        // to load, so the generation goes straight to the request.
        CloudApiProvider provider;
        provider.id = QStringLiteral("c1");
        provider.name = QStringLiteral("Local");
        provider.baseUrl = server.baseUrlString() + QStringLiteral("/v1");
        provider.selectedModel = QStringLiteral("m1");
        provider.apiKey = QStringLiteral("k");
        provider.isEnabled = true;
        SettingsProvider::Services services = SettingsProvider::defaultServices();
        // The provider is captured by value because the lambda outlives this function's local. Its
        // id and the one given by activeCloudProviderId are both c1; the active provider is looked
        // up by that id, so they have to change together.
        services.cloud.cloudProviders = [provider] { return QList<CloudApiProvider>{provider}; };
        services.cloud.activeCloudProviderId = [] { return std::optional<QString>(QStringLiteral("c1")); };
        settings = std::make_unique<SettingsProvider>(services);
        TestUtil::await(settings->loadSettings());
        AppSettings s = settings->settings();
        s.activeProviderKind = QStringLiteral("cloud");
        s.selectedModel = QStringLiteral("m1");
        SettingsProviderTestPeer::record(*settings) = s;
        model.setSettingsProvider(settings.get());
    }
    // Waits for a save that is still pending, so that it cannot run on into the destruction of the
    // settings or the next test's reset of the home.
    void TearDown() override { TestUtil::await(settings->flushPendingSave()); }

    void answer(const std::string &content)
    {
        // The braces build {"choices": [{"message": {"role": "assistant", "content": ...}}]}. The
        // extra pair around the message object makes the one-element array in which a chat
        // completion carries its answer.
        const json reply{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
        server.route("POST", QStringLiteral("/v1/chat/completions"),
                     FakeHttpServer::Response::json(QByteArray::fromStdString(reply.dump())));
    }
    // Needs at least one request to have been made. Message 0 is the system text and message 1 the
    // user's; at() throws if either level is missing, so a request of another shape fails the test
    // instead of reading as an empty prompt.
    QString lastUserPrompt() const
    {
        const json body = json::parse(server.lastRequest().body.toStdString());
        return QString::fromStdString(body.at("messages").at(1).value("content", ""));
    }

    // Members are destroyed in reverse order: the model first, since it was handed a raw pointer
    // to the settings, then the settings, then the server their provider points at.
    FakeHttpServer server;
    std::unique_ptr<SettingsProvider> settings;
    PersonaGeneratorModel model;
};

TEST_F(GeneratorScreen, ABlankDescriptionAsksForOneAndSendsNothing)
{
    model.setDescription(QStringLiteral("   "));
    TestUtil::await(model.generateAwaited(false));
    EXPECT_EQ(model.errorText(), QStringLiteral("Describe the kind of persona you want."));
    EXPECT_EQ(server.requestCount(), 0);
    // An early return must leave the model idle, or the screen would go on showing work that was
    // never started.
    EXPECT_FALSE(model.busy());
}

TEST_F(GeneratorScreen, SurpriseThenRegenerateAsksForADifferentOne)
{
    answer(R"({"name": "Nova", "shortBio": "Flies ships.", "gender": "female"})");
    TestUtil::await(model.generateAwaited(true));
    ASSERT_TRUE(model.hasDraft()) << model.errorText().toStdString();
    EXPECT_EQ(model.draftName(), QStringLiteral("Nova"));
    // The reply names no voice; the label follows from the gender, female giving Bella here and
    // male giving Adam in the save test.
    EXPECT_EQ(model.draftVoiceLabel(), QStringLiteral("Bella"));
    EXPECT_TRUE(model.draftImage().startsWith(QStringLiteral("qrc:/assets/images/persona_pack/")));

    // Regenerate repeats the last kind.
    EXPECT_TRUE(model.lastWasSurprise());
    TestUtil::await(model.generateAwaited(model.lastWasSurprise()));
    EXPECT_EQ(server.requestCount(), 2);
    // The first draft is passed on as "name: short bio", so Nova with the bio "Flies ships."
    // becomes "Nova: Flies ships." in the second request.
    EXPECT_TRUE(lastUserPrompt().contains(QStringLiteral("different from this previous persona: Nova: Flies ships.")));

    // Editing the description makes Regenerate use it.
    model.setDescription(QStringLiteral("a chess coach"));
    EXPECT_FALSE(model.lastWasSurprise());
}

TEST_F(GeneratorScreen, AFailedGenerationLeavesNoDraft)
{
    // The request itself succeeds and the failure is in the answer's text. Only its first line
    // reaches the screen; "more detail" is dropped.
    answer("Error: the model crashed\nmore detail");
    model.setDescription(QStringLiteral("a chess coach"));
    TestUtil::await(model.generateAwaited(false));
    EXPECT_FALSE(model.hasDraft());
    EXPECT_EQ(model.errorText(), QStringLiteral("Error: the model crashed"));
}

TEST_F(GeneratorScreen, SaveOptionsThenSave)
{
    answer(R"({"name": "Rook", "systemPrompt": "You are Rook.", "gender": "male"})");
    model.setDescription(QStringLiteral("a pirate"));
    TestUtil::await(model.generateAwaited(false));
    ASSERT_TRUE(model.hasDraft());
    // Fills the save form from the draft: the name is copied, and the gender male selects speaker
    // 5, Adam. No model is tied to the persona until chooseModel() is called.
    model.prepareSaveOptions();
    EXPECT_EQ(model.saveName(), QStringLiteral("Rook"));
    EXPECT_EQ(model.speakerId(), 5);
    EXPECT_EQ(model.speakerName(), QStringLiteral("Adam"));
    EXPECT_EQ(model.modelSubtitle(), QStringLiteral("None (use any)"));
    model.chooseModel(QStringLiteral("lmStudio"), QStringLiteral("org/qwen3-8b"));
    // The subtitle drops the part of the id before the slash, while the stored prompt below keeps
    // the whole id "org/qwen3-8b".
    EXPECT_EQ(model.modelSubtitle(), QStringLiteral("LM Studio • qwen3-8b"));

    QSignalSpy messages(&model, &PersonaGeneratorModel::message);
    model.setSaveName(QStringLiteral("  "));
    // A blank name is refused with one message, and the form stays usable: the same draft is saved
    // below once the name is corrected.
    EXPECT_FALSE(model.confirmSave());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("Please enter a name for this prompt"));

    model.setSaveName(QStringLiteral(" Captain Rook "));
    QSignalSpy saved(&model, &PersonaGeneratorModel::saved);
    TestUtil::await(model.saveAwaited());
    ASSERT_EQ(saved.count(), 1);
    // The signal carries the new prompt's id. It must match the selected id, which shows that
    // saving also makes the persona the active one.
    EXPECT_EQ(settings->settings().selectedSystemPromptId, saved.at(0).at(0).toString());
    EXPECT_EQ(settings->settings().systemPrompt, QStringLiteral("You are Rook."));
    const auto &prompts = *settings->settings().savedSystemPrompts;
    const auto stored = std::find_if(prompts.cbegin(), prompts.cend(),
                                     [&](const SystemPrompt &p) { return p.id == saved.at(0).at(0).toString(); });
    ASSERT_NE(stored, prompts.cend());
    // The spaces around " Captain Rook " are trimmed before the name is stored.
    EXPECT_EQ(stored->name, QStringLiteral("Captain Rook"));
    EXPECT_EQ(stored->defaultModelId, QStringLiteral("org/qwen3-8b"));
    EXPECT_EQ(stored->defaultProviderKind, QStringLiteral("lmStudio"));
}

// One settings record is changed step by step, so each check builds on the lines before it. At the
// blank server URL the kind is lmStudio and a model is still selected, which leaves the URL as the
// only reason for hasUsableModel() to say no.
TEST(GeneratorNames, ModelNamesAndErrors)
{
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    EXPECT_EQ(PersonaGeneratorModel::modelDisplayNameFor(settings, nullptr), QStringLiteral("No model selected"));
    settings.selectedLocalModelId = QStringLiteral("org/tiny-1b.gguf");
    EXPECT_EQ(PersonaGeneratorModel::modelDisplayNameFor(settings, nullptr), QStringLiteral("tiny-1b.gguf"));
    settings.activeProviderKind = QStringLiteral("appleIntelligence");
    EXPECT_EQ(PersonaGeneratorModel::modelDisplayNameFor(settings, nullptr), QStringLiteral("Apple Intelligence"));
    EXPECT_TRUE(PersonaGeneratorModel::hasUsableModel(settings, nullptr));
    settings.activeProviderKind = QStringLiteral("lmStudio");
    settings.selectedModel = QStringLiteral("qwen/qwq-32b");
    EXPECT_TRUE(PersonaGeneratorModel::modelLooksLikeReasoning(settings, nullptr));
    settings.selectedModel = QStringLiteral("org/plain-7b");
    EXPECT_FALSE(PersonaGeneratorModel::modelLooksLikeReasoning(settings, nullptr));
    settings.serverUrl = QStringLiteral("  ");
    EXPECT_FALSE(PersonaGeneratorModel::hasUsableModel(settings, nullptr));
    // Prefixes are stripped one after another: "Bad state: " goes first, then "Exception: ",
    // leaving "gone".
    EXPECT_EQ(PersonaGeneratorModel::shownError(QStringLiteral("Bad state: Exception: gone")), QStringLiteral("gone"));
}

TEST_F(GeneratorScreen, CardsImportIntoTheList)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("ann.json"));
    ASSERT_TRUE(ComposerTestFiles::write(
        good, R"({"spec": "chara_card_v2", "data": {"name": "Ann", "first_mes": "Hi {{user}}", "character_book":
                  {"entries": [{"content": "k", "keys": ["x"]}]}}})"));
    const QString bad = dir.filePath(QStringLiteral("notes.json"));
    ASSERT_TRUE(ComposerTestFiles::write(bad, "[]"));
    AppSettings s = settings->settings();
    // A blank preferred name counts as none, so {{user}} in the card's greeting becomes "User".
    s.preferredUserName = QStringLiteral("  ");
    SettingsProviderTestPeer::record(*settings) = s;

    PersonaListModel list;
    list.setSettingsProvider(settings.get());
    QSignalSpy notices(&list, &PersonaListModel::notice);
    // Three files give three outcomes: a valid card, JSON that is an array instead of a card, and
    // a path where no file was written. The two failures do not stop the import, and only the
    // first file yields an id.
    const QStringList added =
        TestUtil::await(list.importCardsAwaited({QUrl::fromLocalFile(good), QUrl::fromLocalFile(bad),
                                                 QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png")))}));
    ASSERT_EQ(added.size(), 1);
    const auto &prompts = *settings->settings().savedSystemPrompts;
    const auto ann =
        std::find_if(prompts.cbegin(), prompts.cend(), [&](const SystemPrompt &p) { return p.id == added.first(); });
    ASSERT_NE(ann, prompts.cend());
    EXPECT_EQ(ann->greeting, QStringLiteral("Hi User"));
    // The whole batch is reported in a single notice. Its lines keep the order of the files, and
    // the count of skipped keyword entries comes last: 1 + 2 + 1 = 4 lines.
    ASSERT_EQ(notices.count(), 1);
    const QStringList lines = notices.at(0).at(0).toString().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), QStringLiteral("Imported Ann"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Couldn't import notes.json: Not a character card.")));
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("Couldn't import gone.png: Could not read gone.png")));
    EXPECT_EQ(lines.at(3), QStringLiteral("1 keyword lorebook entry wasn't imported"));
}

} // namespace
