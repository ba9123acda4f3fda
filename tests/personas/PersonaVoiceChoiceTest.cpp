/*
 * Checks how the persona editor offers, edits and saves a voice, from the rows of its sheets to
 * the JSON that ends up stored. A test stores a persona, sets API keys in the settings record,
 * opens an editor on it, and reads either the draft or the saved document. Both cloud speech
 * services talk to one local server and are told apart only by request path. A provider has to be
 * chosen before voices are loaded, since that choice decides which service is asked.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaEditorModel.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "support/FakeClipPlayer.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

using json = nlohmann::ordered_json;

struct PersonaVoiceChoice : PersonaScreenFixture {
    FakeHttpServer server;
    QTemporaryDir dir;
    std::unique_ptr<ElevenLabsTtsService> eleven;
    std::unique_ptr<GrokTtsService> grok;

    void SetUp() override
    {
        PersonaScreenFixture::SetUp();
        ASSERT_TRUE(server.listen());
        // Each service gets its own subfolder, so the two cannot mix their files.
        eleven = std::make_unique<ElevenLabsTtsService>(new FakeClipPlayer, dir.filePath(QStringLiteral("e")));
        // The services must accept the local address; a fatal failure here skips the test body, so
        // no case goes on with a service aimed elsewhere.
        ASSERT_TRUE(eleven->setBaseUrl(server.baseUrlString()));
        grok = std::make_unique<GrokTtsService>(new FakeClipPlayer, dir.filePath(QStringLiteral("g")));
        ASSERT_TRUE(grok->setBaseUrl(server.baseUrlString()));
    }
    void TearDown() override
    {
        // The services are released before the base teardown and before the server they point to,
        // which is a member and lives longer.
        grok.reset();
        eleven.reset();
        PersonaScreenFixture::TearDown();
    }
    // The editor gets plain pointers to the services. It is local to the test body and therefore
    // destroyed before TearDown releases them. The persona id is set last, when services and
    // settings are already in place.
    std::unique_ptr<PersonaEditorModel> editorFor(const QString &id)
    {
        auto editor = std::make_unique<PersonaEditorModel>();
        editor->setCloudVoiceServices(eleven.get(), grok.get());
        editor->setSettingsProvider(provider.get());
        editor->setPromptId(id);
        return editor;
    }
    // Sets no voice field, so an editor opened on it starts with the global voice settings.
    static SystemPrompt persona(const QString &id)
    {
        SystemPrompt p;
        p.id = id;
        p.name = QStringLiteral("Vox");
        p.content = QStringLiteral("You speak.");
        p.color = 0xFF3366AA; // a colour makes it a persona
        return p;
    }
    // Counts exact matches of the path over the server's whole log, so tests compare the number
    // before and after a call.
    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }
};

TEST_F(PersonaVoiceChoice, CloudProvidersNeedTheirKeyInTheSheet)
{
    store({persona(QStringLiteral("p1"))});
    // Only the Grok key is set, which is why the ElevenLabs row alone is disabled below.
    SettingsProviderTestPeer::record(*provider).voiceGrokApiKey = QStringLiteral("xai-key");
    auto editor = editorFor(QStringLiteral("p1"));
    const QVariantList rows = editor->voiceProviderChoices();
    ASSERT_EQ(rows.size(), 4);
    // The empty id stands for the global settings. That row and the Kokoro row need no key.
    const QStringList ids{QString(), QStringLiteral("kokoro"), QStringLiteral("elevenlabs"), QStringLiteral("grok")};
    const QList<bool> enabled{true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        const QVariantMap row = rows.at(i).toMap();
        EXPECT_EQ(row.value(QStringLiteral("id")).toString(), ids.at(i));
        EXPECT_EQ(row.value(QStringLiteral("enabled")).toBool(), enabled.at(i)) << i;
        // The subtitle has to be empty exactly when the row is enabled: only a disabled row
        // carries an explanation.
        EXPECT_EQ(row.value(QStringLiteral("subtitle")).toString().isEmpty(), enabled.at(i)) << i;
    }
    EXPECT_TRUE(rows.at(0).toMap().value(QStringLiteral("checked")).toBool());
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("Use global voice settings"));
}

TEST_F(PersonaVoiceChoice, KokoroSpeakerAndSpeedAreStoredAsTenths)
{
    store({persona(QStringLiteral("p1"))});
    SettingsProviderTestPeer::record(*provider).voiceKokoroSpeed = 1.3;
    auto editor = editorFor(QStringLiteral("p1"));
    editor->chooseVoiceProvider(QStringLiteral("kokoro"));
    // Without a persona speed the slider sits at the global one.
    EXPECT_DOUBLE_EQ(editor->kokoroSpeedPosition(), 1.3);
    EXPECT_EQ(editor->kokoroSpeedSubtitle(), QStringLiteral("Use global speed"));
    editor->chooseKokoroSpeaker(7);
    EXPECT_EQ(editor->kokoroSpeakerSubtitle(), QStringLiteral("Emma (British)"));

    struct Case {
        double moved;
        double stored;
    };
    // Values are held between 0.5 and 2.0 and rounded to tenths: 1.2345 gives 1.2, 0.1 is raised
    // to 0.5, 7.0 is lowered to 2.0, and 0.65 rounds up to 0.7.
    for (const Case c : {Case{1.2345, 1.2}, Case{0.1, 0.5}, Case{7.0, 2.0}, Case{0.65, 0.7}}) {
        editor->setKokoroSpeed(c.moved);
        // The draft holds the adjusted value at once, before any save.
        EXPECT_DOUBLE_EQ(*editor->draft().kokoroSpeed, c.stored) << c.moved;
    }
    editor->setKokoroSpeed(1.76);
    ASSERT_TRUE(TestUtil::await(editor->saveAwaited()));
    const json s = storedJson(QStringLiteral("p1"));
    // The default of -1 makes a missing key fail the check.
    EXPECT_EQ(s.value("kokoroSpeakerId", -1), 7);
    // Exactly one decimal in the document, not 1.8000000000000003.
    EXPECT_EQ(s.at("kokoroSpeed").dump(), "1.8");
}

TEST_F(PersonaVoiceChoice, KokoroWithNothingChosenStoresNoVoice)
{
    // Starts from a persona that has a cloud voice, to show that changing the provider also clears
    // the old provider's field.
    SystemPrompt p = persona(QStringLiteral("p1"));
    p.elevenLabsVoiceId = QStringLiteral("old-voice");
    store({p});
    auto editor = editorFor(QStringLiteral("p1"));
    // The provider is worked out from the voice field that is filled in.
    EXPECT_EQ(editor->voiceProvider(), QStringLiteral("elevenlabs"));
    editor->chooseVoiceProvider(QStringLiteral("kokoro"));
    ASSERT_TRUE(TestUtil::await(editor->saveAwaited()));
    const json s = storedJson(QStringLiteral("p1"));
    // Either form counts as unset: the key may be absent or hold null.
    for (const char *key : {"kokoroSpeakerId", "kokoroSpeed", "elevenLabsVoiceId", "grokVoiceId"})
        EXPECT_TRUE(!s.contains(key) || s.at(key).is_null()) << key;
    // With no speaker and no speed there is nothing to tell Kokoro by, so a newly opened editor is
    // back at the global settings.
    EXPECT_EQ(editorFor(QStringLiteral("p1"))->voiceProvider(), QString());
}

TEST_F(PersonaVoiceChoice, BothCloudVoicesOpenAsElevenLabsAndSaveOnlyIt)
{
    SystemPrompt p = persona(QStringLiteral("p1"));
    // Fields of three providers are filled at once, and ElevenLabs wins over the other two.
    p.elevenLabsVoiceId = QStringLiteral("el-1");
    p.grokVoiceId = QStringLiteral("rex");
    p.kokoroSpeakerId = 99;
    store({p});
    auto editor = editorFor(QStringLiteral("p1"));
    EXPECT_EQ(editor->voiceProvider(), QStringLiteral("elevenlabs"));
    // No voice list yet: the row shows the id itself.
    EXPECT_EQ(editor->cloudVoiceSubtitle(), QStringLiteral("el-1"));
    // Saved without an edit: the save alone drops the fields of the providers that are not in use.
    ASSERT_TRUE(TestUtil::await(editor->saveAwaited()));
    const json s = storedJson(QStringLiteral("p1"));
    EXPECT_EQ(s.value("elevenLabsVoiceId", ""), "el-1");
    EXPECT_TRUE(!s.contains("grokVoiceId") || s.at("grokVoiceId").is_null());
    EXPECT_TRUE(!s.contains("kokoroSpeakerId") || s.at("kokoroSpeakerId").is_null());

    // A speaker outside the list reads by number, and no sheet row is marked.
    editor->chooseVoiceProvider(QStringLiteral("kokoro"));
    // The save cleared the stored 99, so it is chosen again here to see how an unknown number is
    // shown.
    editor->chooseKokoroSpeaker(99);
    EXPECT_EQ(editor->kokoroSpeakerSubtitle(), QStringLiteral("Speaker 99"));
}

TEST_F(PersonaVoiceChoice, ElevenLabsVoicesAreLoadedOnceAndChosen)
{
    // Ada's description has spaces around it to show that it is trimmed before it is joined to the
    // category. Bo has neither category nor description, so the row falls back to the voice id.
    const json voices = {{"voices",
                          {{{"voice_id", "v-a"}, {"name", "Ada"}, {"category", "premade"}, {"description", " calm "}},
                           {{"voice_id", "v-b"}, {"name", "Bo"}}}}};
    server.route("GET", QStringLiteral("/v1/voices"),
                 FakeHttpServer::Response::json(QByteArray::fromStdString(voices.dump())));
    store({persona(QStringLiteral("p1"))});
    SettingsProviderTestPeer::record(*provider).voiceElevenLabsApiKey = QStringLiteral("el-key");
    auto editor = editorFor(QStringLiteral("p1"));
    editor->chooseVoiceProvider(QStringLiteral("elevenlabs"));
    // Connected before the load, because the rows arrive only as the second argument of this
    // signal.
    QSignalSpy ready(editor.get(), &PersonaEditorModel::cloudVoicesReady);
    TestUtil::await(editor->loadCloudVoicesAwaited());
    ASSERT_EQ(ready.size(), 1);
    const QVariantList rows = ready.at(0).at(1).toList();
    // The global choice comes first, followed by the two voices of the account.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("Use global ElevenLabs voice"));
    EXPECT_TRUE(rows.at(0).toMap().value(QStringLiteral("checked")).toBool());
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("premade · calm"));
    EXPECT_EQ(rows.at(2).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("v-b"));
    // The load has just finished, so the last request is the one for the voices, and it must carry
    // the key from the settings.
    const FakeHttpServer::Request request = server.requests().last();
    EXPECT_EQ(request.header(QByteArrayLiteral("xi-api-key")), QByteArrayLiteral("el-key"));

    editor->chooseCloudVoice(QStringLiteral("v-b"));
    // The list is known now, so the row shows the voice's name where it would otherwise show the
    // id.
    EXPECT_EQ(editor->cloudVoiceSubtitle(), QStringLiteral("Bo"));
    // The service keeps the account's voices: a second sheet asks nothing.
    const int asked = requestsTo(QStringLiteral("/v1/voices"));
    TestUtil::await(editor->loadCloudVoicesAwaited());
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/voices")), asked);
    // The signal is sent again although the server was not asked, and the rows are built anew: the
    // check mark has moved to the voice just chosen.
    ASSERT_EQ(ready.size(), 2);
    EXPECT_TRUE(ready.at(1).at(1).toList().at(2).toMap().value(QStringLiteral("checked")).toBool());
}

TEST_F(PersonaVoiceChoice, AnEmptyAccountSaysSoInsteadOfASheet)
{
    // Every voice list is empty here, the two used for Grok included, though the test goes on to
    // choose ElevenLabs.
    server.route("GET", QStringLiteral("/v1/voices"), FakeHttpServer::Response::json(R"({"voices":[]})"));
    server.route("GET", QStringLiteral("/v1/tts/voices"), FakeHttpServer::Response::json(R"({"voices":[]})"));
    server.route("GET", QStringLiteral("/v1/custom-voices"), FakeHttpServer::Response::json(R"({"voices":[]})"));
    store({persona(QStringLiteral("p1"))});
    SettingsProviderTestPeer::record(*provider).voiceElevenLabsApiKey = QStringLiteral("el-key");
    auto editor = editorFor(QStringLiteral("p1"));
    QSignalSpy ready(editor.get(), &PersonaEditorModel::cloudVoicesReady);
    QSignalSpy said(editor.get(), &PersonaEditorModel::message);
    editor->chooseVoiceProvider(QStringLiteral("elevenlabs"));
    TestUtil::await(editor->loadCloudVoicesAwaited());
    // The signal that carries the rows must not fire at all; the user gets one message in its
    // place.
    EXPECT_EQ(ready.size(), 0);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said.at(0).at(0).toString(),
              QStringLiteral("No voices in this account. Add voices in the ElevenLabs library first."));
}

TEST_F(PersonaVoiceChoice, GrokVoicesAreReadAgainEachTime)
{
    const json voices = {{"voices", {{{"voice_id", "rex"}, {"name", "Rex"}, {"description", "deep"}}}}};
    server.route("GET", QStringLiteral("/v1/tts/voices"),
                 FakeHttpServer::Response::json(QByteArray::fromStdString(voices.dump())));
    // Grok voices come from two addresses. This one is empty, so the rows below can only come from
    // the other.
    server.route("GET", QStringLiteral("/v1/custom-voices"), FakeHttpServer::Response::json(R"({"voices":[]})"));
    store({persona(QStringLiteral("p1"))});
    SettingsProviderTestPeer::record(*provider).voiceGrokApiKey = QStringLiteral("xai-key");
    auto editor = editorFor(QStringLiteral("p1"));
    editor->chooseVoiceProvider(QStringLiteral("grok"));
    QSignalSpy ready(editor.get(), &PersonaEditorModel::cloudVoicesReady);
    TestUtil::await(editor->loadCloudVoicesAwaited());
    // One load may ask more than once, so the test compares with this number instead of expecting
    // an exact count.
    const int first = requestsTo(QStringLiteral("/v1/tts/voices"));
    EXPECT_GE(first, 1);
    TestUtil::await(editor->loadCloudVoicesAwaited());
    // The opposite of the ElevenLabs case, where the second load sends nothing.
    EXPECT_GT(requestsTo(QStringLiteral("/v1/tts/voices")), first);
    ASSERT_EQ(ready.size(), 2);
    // Taken from the second load, to show that it delivers a full list again.
    const QVariantList rows = ready.at(1).at(1).toList();
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Use global Grok voice"));
    // Without a category the description stands alone, with no separator in front.
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("deep"));
    editor->chooseCloudVoice(QStringLiteral("rex"));
    ASSERT_TRUE(TestUtil::await(editor->saveAwaited()));
    EXPECT_EQ(storedJson(QStringLiteral("p1")).value("grokVoiceId", ""), "rex");
}

} // namespace
