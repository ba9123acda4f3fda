// Cloud voices on the voice settings: the key sheets against a fake service on
// 127.0.0.1 (each status, a stall, bad input), the once-per-visit readiness
// check that shows the masked key until the key is proven, removal, pickers.
#include "VoiceSettingsRig.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

using VoiceRig::text;

namespace
{
const QByteArray kElevenVoices =
    R"({"voices":[{"voice_id":"v-rachel","name":"Rachel","category":"premade","description":" calm "},
                  {"voice_id":"v-adam","name":"Adam"}]})";
const QByteArray kGrokVoices = R"({"voices":[{"voice_id":"rex","name":"Rex"},{"voice_id":"Eve","name":"Eve"}]})";

int requestsTo(const FakeHttpServer &server, const char *path)
{
    return server.requestCount(QString::fromLatin1(path));
}
} // namespace

// Each answer of the services gives its own text; nothing is stored on a
// refusal and the speaking engine stays.
TEST_F(VoiceSettingsRig, KeyChecksSayWhyAKeyWasRefused)
{
    const struct {
        const char *service;
        const char *path;
        int status;
        const char *errorKey; // nullptr: accepted
    } cases[] = {
        {"elevenlabs", "/v1/user", 401, "voiceElevenLabsKeyInvalid"},
        {"elevenlabs", "/v1/user", 403, "voiceElevenLabsKeyInvalid"},
        {"elevenlabs", "/v1/user", 402, "voiceElevenLabsKeyQuota"},
        {"elevenlabs", "/v1/user", 429, "voiceElevenLabsKeyUnknown"},
        {"elevenlabs", "/v1/user", 500, "voiceElevenLabsKeyUnknown"},
        {"grok", "/v1/tts/voices", 401, "voiceGrokKeyInvalid"},
        {"grok", "/v1/tts/voices", 402, "voiceElevenLabsKeyQuota"},
        {"grok", "/v1/tts/voices", 429, "voiceElevenLabsKeyQuota"},
        {"grok", "/v1/tts/voices", 503, "voiceElevenLabsKeyUnknown"},
    };
    for (const auto &c : cases) {
        server.route("GET", QString::fromLatin1(c.path), FakeHttpServer::Response::withStatus(c.status, "{}"));
        QSignalSpy finished(model.get(), &VoiceSettingsModel::keyCheckFinished);
        const QString error =
            TestUtil::await(model->submitKey(QString::fromLatin1(c.service), u"  sk-test-key-123 "_s));
        EXPECT_EQ(error, text(c.errorKey)) << c.service << ' ' << c.status;
        ASSERT_EQ(finished.count(), 1);
        EXPECT_FALSE(finished.at(0).at(1).toBool());
        EXPECT_EQ(finished.at(0).at(2).toString(), error);
        EXPECT_FALSE(model->hasKey(QString::fromLatin1(c.service)));
        EXPECT_EQ(stored().voiceTtsProvider, QStringLiteral("native"));
    }
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer sk-test-key-123"); // trimmed
}

// Blank, oversized and broken keys are refused with the invalid-key text and
// never reach the service.
TEST_F(VoiceSettingsRig, BadKeysAreNeverSent)
{
    const QString cases[] = {QString(),        u"   "_s,    QString(10 * 1024, u'k'),
                             u"sk-abc\ndef"_s, u"sk abc"_s, u"sk-\u00e9t\u00e9"_s};
    for (const QString &key : cases) {
        EXPECT_EQ(TestUtil::await(model->submitKey(u"elevenlabs"_s, key)), text("voiceElevenLabsKeyInvalid"));
        EXPECT_EQ(TestUtil::await(model->submitKey(u"grok"_s, key)), text("voiceGrokKeyInvalid"));
    }
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(VoiceSettingsModel::cleanKey(u"  sk-ok_123.x  "_s), u"sk-ok_123.x"_s);
}

// A first ElevenLabs key stores the account's first voice and the default
// model and makes ElevenLabs the speaking engine; the row reads connected.
TEST_F(VoiceSettingsRig, AnAcceptedElevenLabsKeyIsStoredWithTheFirstVoice)
{
    server.route("GET", "/v1/user", FakeHttpServer::Response::json(R"({"subscription":{}})"));
    server.route("GET", "/v1/voices", FakeHttpServer::Response::json(kElevenVoices));
    AppSettings::Changes c;
    c.voiceElevenLabsModelId = QStringLiteral("  ");
    change(c);
    QSignalSpy finished(model.get(), &VoiceSettingsModel::keyCheckFinished);
    EXPECT_EQ(TestUtil::await(model->submitKey(u"elevenlabs"_s, u" xi-key-12345678 "_s)), QString());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    EXPECT_EQ(stored().voiceElevenLabsApiKey, u"xi-key-12345678"_s);
    EXPECT_EQ(stored().voiceElevenLabsVoiceId, u"v-rachel"_s);
    EXPECT_EQ(stored().voiceElevenLabsModelId, u"eleven_v3_conversational"_s);
    EXPECT_EQ(stored().voiceTtsProvider, u"elevenlabs"_s);
    EXPECT_TRUE(model->elevenLabsReady());
    EXPECT_EQ(model->elevenLabsKeyValue(), text("voiceElevenLabsReady"));
    EXPECT_EQ(model->elevenLabsVoiceSubtitle(), u"Rachel"_s);
    EXPECT_EQ(server.lastRequest().header("xi-api-key"), "xi-key-12345678");
    const QVariantList voices = model->cloudVoiceOptions(u"elevenlabs"_s);
    ASSERT_EQ(voices.size(), 2);
    EXPECT_EQ(voices.at(0).toMap().value(u"subtitle"_s).toString(), u"premade · calm"_s);
    EXPECT_EQ(voices.at(1).toMap().value(u"subtitle"_s).toString(), u"v-adam"_s);
    model->chooseCloudVoice(u"elevenlabs"_s, u" v-adam "_s);
    EXPECT_EQ(stored().voiceElevenLabsVoiceId, u"v-adam"_s);
    EXPECT_EQ(eleven->voiceId(), u"v-adam"_s);
    model->chooseElevenLabsModel(u"eleven_flash_v2_5"_s);
    EXPECT_EQ(eleven->modelId(), u"eleven_flash_v2_5"_s);
    EXPECT_EQ(model->cloud().elevenLabsModelValue, u"Flash v2.5"_s);
    c = {};
    c.voiceElevenLabsModelId = QStringLiteral("unknown-model");
    change(c);
    EXPECT_EQ(VoiceSettingsModel::elevenLabsModelTitle(stored().voiceElevenLabsModelId), u"v3 Conversational"_s);

    // Removing the key while it speaks goes back to the system voice and forgets the voice.
    model->removeKey(u"elevenlabs"_s);
    EXPECT_FALSE(model->hasKey(u"elevenlabs"_s));
    EXPECT_FALSE(stored().voiceElevenLabsVoiceId.has_value());
    EXPECT_EQ(stored().voiceTtsProvider, u"native"_s);
    EXPECT_FALSE(model->elevenLabsReady());
    EXPECT_FALSE(eleven->isInitialized());
}

TEST_F(VoiceSettingsRig, AnAcceptedXaiKeyPicksEveAndRemovalKeepsTheVoice)
{
    server.route("GET", "/v1/tts/voices", FakeHttpServer::Response::json(kGrokVoices));
    EXPECT_EQ(TestUtil::await(model->submitKey(u"grok"_s, u"xai-abcdefgh"_s)), QString());
    EXPECT_EQ(stored().voiceGrokVoiceId, u"Eve"_s); // "eve" without case
    EXPECT_EQ(stored().voiceTtsProvider, u"grok"_s);
    EXPECT_EQ(model->grokKeyValue(), text("voiceGrokReady"));
    EXPECT_EQ(model->grokVoiceSubtitle(), u"Eve"_s);
    model->removeKey(u"grok"_s);
    EXPECT_EQ(stored().voiceTtsProvider, u"native"_s);
    EXPECT_EQ(stored().voiceGrokVoiceId, u"Eve"_s);
    EXPECT_EQ(model->grokKeyValue(), text("voiceGrokNoKey"));
}

// A stored key shows masked until its service has taken it during this visit;
// the check runs once per visit; a refused key stays masked.
TEST_F(VoiceSettingsRig, AStoredKeyIsConnectedOnlyOnceProven)
{
    AppSettings::Changes c;
    c.voiceElevenLabsApiKey = QStringLiteral("xi-stored-key-9876");
    c.voiceElevenLabsVoiceId = QStringLiteral("v-adam");
    c.voiceTtsProvider = QStringLiteral("elevenlabs");
    change(c);
    EXPECT_EQ(model->elevenLabsKeyValue(), stored().voiceElevenLabsApiKeyMasked());
    EXPECT_TRUE(model->elevenLabsKeyValue().endsWith(u"9876"_s));
    server.route("GET", "/v1/user", FakeHttpServer::Response::withStatus(401));
    TestUtil::await(model->checkElevenLabs());
    EXPECT_FALSE(model->elevenLabsReady());
    EXPECT_EQ(model->elevenLabsKeyValue(), stored().voiceElevenLabsApiKeyMasked());
    TestUtil::await(model->checkElevenLabs());
    EXPECT_EQ(requestsTo(server, "/v1/user"), 1); // once per visit

    // The next visit checks again; now the service takes the key.
    server.route("GET", "/v1/user", FakeHttpServer::Response::json("{}"));
    server.route("GET", "/v1/voices", FakeHttpServer::Response::json(kElevenVoices));
    auto visit = makeModel();
    QStringList values;
    QObject listener;
    QObject::connect(visit.get(), &VoiceSettingsModel::changed, &listener,
                     [&] { values << visit->elevenLabsKeyValue(); });
    TestUtil::await(visit->checkElevenLabs());
    EXPECT_TRUE(visit->elevenLabsReady());
    EXPECT_TRUE(values.contains(text("voiceElevenLabsTestKey"))); // "checking" while it runs
    EXPECT_EQ(visit->elevenLabsKeyValue(), text("voiceElevenLabsReady"));
    EXPECT_EQ(requestsTo(server, "/v1/user"), 2);
    EXPECT_EQ(stored().voiceElevenLabsVoiceId, u"v-adam"_s); // a stored voice stays
}

// A service that never answers: after its time limit the sheet says it could
// not be reached, and the readiness check leaves the key masked.
TEST_F(VoiceSettingsRig, AStalledServiceIsUnreachable)
{
    FakeHttpServer::Response stall;
    stall.hang = true;
    server.route("GET", "/v1/tts/voices", stall);
    EXPECT_EQ(TestUtil::await(model->submitKey(u"grok"_s, u"xai-stalled-key"_s)), text("voiceGrokKeyNetwork"));
    EXPECT_FALSE(model->hasKey(u"grok"_s));
}

// A sheet closed while its check runs leaves everything as it was.
TEST_F(VoiceSettingsRig, AClosedKeySheetStoresNothing)
{
    FakeHttpServer::Response late = FakeHttpServer::Response::json("{}");
    late.delayMs = 300;
    server.route("GET", "/v1/user", late);
    auto check = model->submitKey(u"elevenlabs"_s, u"xi-key-late-1"_s);
    model->keySheetClosed();
    EXPECT_EQ(TestUtil::await(std::move(check)), QString());
    EXPECT_FALSE(model->hasKey(u"elevenlabs"_s));
    EXPECT_EQ(stored().voiceTtsProvider, u"native"_s);
}

// An empty voice list after a check gives the no-voices snack bar, not a sheet.
TEST_F(VoiceSettingsRig, AnAccountWithoutVoicesGetsASnackBar)
{
    AppSettings::Changes c;
    c.voiceElevenLabsApiKey = QStringLiteral("xi-key-novoices");
    change(c);
    server.route("GET", "/v1/user", FakeHttpServer::Response::json("{}"));
    server.route("GET", "/v1/voices", FakeHttpServer::Response::json(R"({"voices":[]})"));
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    QSignalSpy ready(model.get(), &VoiceSettingsModel::cloudVoicePickerReady);
    TestUtil::await(model->openCloudVoicePicker(u"elevenlabs"_s));
    EXPECT_EQ(ready.count(), 0);
    ASSERT_EQ(snacks.count(), 1);
    EXPECT_EQ(snacks.at(0).at(0).toString(), text("voiceElevenLabsNoVoices"));
    // xAI always has its built-in voices.
    TestUtil::await(model->openCloudVoicePicker(u"grok"_s));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(model->cloudVoiceOptions(u"grok"_s).size(), GrokVoices::builtIn().size());
}
