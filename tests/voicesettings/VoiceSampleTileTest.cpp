// The Test Voice tile through each engine: the system voices (espeak-ng on a
// virtual clock), the on-device engine, the PC voice's speech server and a
// cloud voice on 127.0.0.1, with the phases and progress each reports.
#include "VoiceSettingsRig.h"

#include "services/speech/KokoroModelManager.h"
#include "services/speech/TtsLanguageCatalog.h"
#include "support/SettingsProviderTestPeer.h"

#include <QDir>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

using VoiceRig::text;

namespace
{
// The German Piper pack's files in place (the model a sparse file of its minimum size).
void installGermanPack()
{
    const QString folder = KokoroModelManager::instance().getAssetPath(u"vits-piper-de_DE-thorsten-medium-fp16"_s);
    QDir().mkpath(QDir(folder).filePath(u"espeak-ng-data"_s));
    QFile tokens(QDir(folder).filePath(u"tokens.txt"_s));
    ASSERT_TRUE(tokens.open(QIODevice::WriteOnly));
    tokens.write("a 1\n");
    QFile onnx(QDir(folder).filePath(u"de_DE-thorsten-medium.onnx"_s));
    ASSERT_TRUE(onnx.open(QIODevice::WriteOnly));
    ASSERT_TRUE(onnx.resize(TtsLanguageCatalog::kVitsModelMinimumBytes));
}

QStringList phases(const VoiceSettingsModel &model)
{
    QStringList out;
    for (const auto &[phase, progress] : model.voiceTestLog())
        out << (progress ? phase + u'@' + QString::number(*progress, 'f', 2) : phase);
    return out;
}
} // namespace

// espeak-ng speaks the phrase; the bar follows the words as the player reaches
// them and shows 100 % only at the end; a second tap meanwhile does nothing.
TEST_F(VoiceSettingsRig, TheSystemVoiceMovesTheBarWordByWord)
{
    auto run = model->runVoiceTest();
    EXPECT_TRUE(model->voiceTestRunning());
    auto second = model->runVoiceTest(); // ignored while running
    ASSERT_TRUE(VoiceRig::waitUntil([&] { return pcm->finishing; }));
    while (model->voiceTestRunning()) {
        pcm->advance(120);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    }
    TestUtil::await(std::move(run));
    TestUtil::await(std::move(second));
    QList<double> playing;
    for (const auto &[phase, progress] : model->voiceTestLog())
        if (phase == u"playing" && progress) playing << *progress;
    ASSERT_GE(playing.size(), 3);
    EXPECT_EQ(playing.first(), 0.0);
    EXPECT_TRUE(std::is_sorted(playing.begin(), playing.end()));
    EXPECT_LT(playing.at(playing.size() / 2), 1.0);
    EXPECT_EQ(phases(*model).first(), u"initializing"_s);
    EXPECT_EQ(phases(*model).last(), u"complete@1.00"_s);
    EXPECT_EQ(phases(*model).count(u"initializing"_s), 1);
    EXPECT_FALSE(model->voiceTestRunning());
    EXPECT_TRUE(model->voiceTestPhase().isEmpty());
}

// A system voice that never reports its end fails the test once the wait is
// over, with a snack bar, instead of calling it done.
TEST_F(VoiceSettingsRig, ASystemVoiceThatNeverEndsFailsTheTest)
{
    VoiceSettingsModel::voiceTestWaitMs = 400;
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    TestUtil::await(model->runVoiceTest());
    EXPECT_EQ(phases(*model).last(), u"error"_s);
    EXPECT_FALSE(phases(*model).contains(u"complete@1.00"_s));
    ASSERT_EQ(snacks.count(), 1);
    EXPECT_FALSE(snacks.at(0).at(0).toString().isEmpty());
    EXPECT_FALSE(snacks.at(0).at(0).toString().contains(u"Exception"_s)) << "a user reads no exception's name";
    EXPECT_FALSE(model->voiceTestRunning());
    EXPECT_FALSE(system->isSpeaking());
}

// With only German ready the on-device sample is German whatever the spoken
// language; the engine's phases reach the tile.
TEST_F(VoiceSettingsRig, TheOnDeviceVoiceSpeaksTheSampleOfItsReadyLanguage)
{
    installGermanPack();
    AppSettings::Changes c;
    c.voiceTtsProvider = u"kokoro"_s;
    change(c);
    TestUtil::await(model->checkKokoroModel());
    ASSERT_TRUE(model->kokoroReady());
    auto run = model->runVoiceTest();
    ASSERT_TRUE(VoiceRig::waitUntil([&] { return onDevice->current != 0; }));
    EXPECT_EQ(onDevice->spoken, QStringList{u"Hallo. So klinge ich jetzt."_s});
    EXPECT_EQ(onDevice->languages.last(), u"de"_s);
    onDevice->play();
    EXPECT_EQ(model->voiceTestPhase(), u"playing"_s);
    onDevice->finish();
    TestUtil::await(std::move(run));
    EXPECT_EQ(phases(*model).join(u", "_s).toStdString(),
              "initializing, initializing@1.00, generating, generating@1.00, preparing@0.90, playing@0.00, "
              "complete@1.00");

    // A failure shows the engine's text; an engine that cannot start asks for a pack.
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    run = model->runVoiceTest();
    ASSERT_TRUE(VoiceRig::waitUntil([&] { return onDevice->current != 0; }));
    onDevice->fail(u"model file is damaged"_s);
    TestUtil::await(std::move(run));
    onDevice->initializeAnswer = false;
    TestUtil::await(model->runVoiceTest());
    ASSERT_EQ(snacks.count(), 2);
    EXPECT_EQ(snacks.at(0).at(0).toString(), u"model file is damaged"_s);
    EXPECT_EQ(snacks.at(1).at(0).toString(), text("voiceTestNoPackReady"));
}

// "kokoro" without a ready pack, and a build without the on-device engine,
// test with the system voices.
TEST_F(VoiceSettingsRig, WithoutAReadyPackTheSystemVoiceIsTested)
{
    VoiceSettingsModel::voiceTestWaitMs = 300;
    AppSettings::Changes c;
    c.voiceTtsProvider = u"kokoro"_s;
    change(c);
    TestUtil::await(model->checkKokoroModel());
    TestUtil::await(model->runVoiceTest());
    EXPECT_TRUE(onDevice->spoken.isEmpty());
    EXPECT_TRUE(phases(*model).contains(u"playing@0.00"_s));

    installGermanPack();
    withOnDevice = false;
    TestUtil::await(model->checkKokoroModel());
    ASSERT_TRUE(model->kokoroReady());
    TestUtil::await(model->runVoiceTest());
    EXPECT_TRUE(onDevice->spoken.isEmpty());
}

// The PC voice: the tile returns to idle as soon as the sample plays.
TEST_F(VoiceSettingsRig, ThePcVoiceEndsTheTestWhenTheSampleStarts)
{
    server.route("GET", "/tts/health", FakeHttpServer::Response::json("{}"));
    server.route("POST", "/tts/generate",
                 FakeHttpServer::Response::text("RIFF-wav").header("Content-Type", "audio/wav"));
    AppSettings::Changes c;
    c.voiceTtsProvider = u"kokoro_remote"_s;
    change(c);
    SettingsProviderTestPeer::record(*settings).voiceRemoteKokoroUrl = server.baseUrlString();
    TestUtil::await(model->checkRemoteKokoro());
    ASSERT_TRUE(model->remoteKokoroConnected());
    TestUtil::await(model->runVoiceTest());
    EXPECT_EQ(phases(*model).join(u", "_s).toStdString(), "initializing, connecting, generating, complete@1.00");
    EXPECT_TRUE(remotePlayer->playing); // it plays on to its end
    EXPECT_FALSE(model->voiceTestRunning());

    // A server that refuses: "error", and no snack bar.
    server.route("POST", "/tts/generate", FakeHttpServer::Response::withStatus(503, "{}"));
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    TestUtil::await(model->runVoiceTest());
    EXPECT_EQ(phases(*model).last(), u"error"_s);
    EXPECT_EQ(snacks.count(), 0);
}

// A cloud voice whose key was proven speaks the phrase and ends with its clip.
TEST_F(VoiceSettingsRig, ACloudVoiceSpeaksThePhrase)
{
    server.route("GET", "/v1/tts/voices", FakeHttpServer::Response::json(R"({"voices":[{"voice_id":"eve"}]})"));
    server.route("POST", "/v1/tts", FakeHttpServer::Response::text("ID3-mp3").header("Content-Type", "audio/mpeg"));
    server.setFallback(FakeHttpServer::Response::text("ID3-mp3").header("Content-Type", "audio/mpeg"));
    ASSERT_EQ(TestUtil::await(model->submitKey(u"grok"_s, u"xai-key-abcdef"_s)), QString());
    ASSERT_TRUE(model->grokReady());
    auto run = model->runVoiceTest();
    ASSERT_TRUE(VoiceRig::waitUntil([&] { return grokPlayer->playing; }));
    EXPECT_EQ(model->voiceTestPhase(), u"generating"_s);
    grokPlayer->endClip();
    TestUtil::await(std::move(run));
    EXPECT_EQ(phases(*model).join(u", "_s).toStdString(), "initializing, connecting, generating, complete@1.00");
}

TEST(VoiceSampleTile, PhaseLabels)
{
    const struct {
        const char *phase;
        const char *key;
    } cases[] = {
        {"initializing", "voiceTestProgressInitializing"},
        {"connecting", "voiceTestProgressConnecting"},
        {"generating", "voiceTestProgressGenerating"},
        {"preparing", "voiceTestProgressPreparing"},
        {"playing", "voiceTestProgressPlaying"},
        {"complete", "voiceTestProgressComplete"},
        {"error", "voiceTestVoiceSubtitle"},
        {"", "voiceTestVoiceSubtitle"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VoiceSettingsModel::voiceTestPhaseLabel(QString::fromLatin1(c.phase)), text(c.key)) << c.phase;
}
