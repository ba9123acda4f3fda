// The Test Voice tile with the real on-device engine: a tiny Piper-shaped pack
// speaks the sample through parvel-speech-worker, and a pack that keeps
// crashing while loading shows the text that says so.
#include "VoiceSettingsRig.h"

#include "support/TinyVoicePacks.h"

#include "services/speech/KokoroTtsService.h"
#include "services/speech/SpeechWav.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace
{
// Speaks the voice sample through the on-device engine and its worker process, then makes the same
// pack count as one that keeps crashing and checks the text shown. The fixture builds a settings
// model whose services return this engine, and the test moves the clip player by hand. The logged
// phases are compared as text, "phase@progress" with two decimals, or the bare phase where there
// is no progress.
QStringList onDevicePhases(const VoiceSettingsModel &model)
{
    QStringList out;
    for (const auto &[phase, progress] : model.voiceTestLog())
        out << (progress ? phase + u'@' + QString::number(*progress, 'f', 2) : phase);
    return out;
}
} // namespace

class OnDeviceSampleRig : public VoiceSettingsRig
{
protected:
    void SetUp() override
    {
        VoiceSettingsRig::SetUp();
        TinyVoicePacks::useBuildRuntime();
        QDir().mkpath(dir.filePath(QStringLiteral("kokoro")));
        player = new FakeClipPlayer;
        kokoro = std::make_unique<KokoroTtsService>(player, dir.filePath(QStringLiteral("kokoro")), preferences.get());
        // The rig's model, with the real engine as the on-device voice.
        model = std::make_unique<VoiceSettingsModel>();
        VoiceSettingsModel::Services s = VoiceSettingsModel::defaultServices();
        s.systemVoices = [this] { return system.get(); };
        s.onDeviceVoices = [this]() -> SpeechEngine * { return kokoro.get(); };
        s.remoteVoices = [this] { return remote.get(); };
        s.elevenLabs = [this] { return eleven.get(); };
        s.grok = [this] { return grok.get(); };
        s.microphoneAllowed = [] { return VoiceRig::answer(true); };
        s.sandboxed = [] { return false; };
        s.soundOutput = [] { return true; };
        model->setServices(s);
        model->setSettingsProvider(settings.get());
    }
    void TearDown() override
    {
        // The model goes before the engine its services return, and events it left behind are
        // handled in between, while the engine still exists.
        model.reset();
        QCoreApplication::processEvents();
        kokoro.reset();
        // This is a static setting shared by the whole process, so a folder left in place would
        // reach later tests.
        SherpaOnnxLibrary::setRuntimeDirForTesting(QString());
        VoiceSettingsRig::TearDown();
    }
    FakeClipPlayer *player = nullptr;
    std::unique_ptr<KokoroTtsService> kokoro;
};

TEST_F(OnDeviceSampleRig, TheSampleSpeaksThroughTheSpeechWorker)
{
    ASSERT_TRUE(TinyVoicePacks::install("vits", TinyVoicePacks::kPiperPack));
    AppSettings::Changes c;
    c.voiceTtsProvider = u"kokoro"_s;
    change(c);
    // Readiness is checked again because the pack was installed after the model was built; without
    // a ready pack the sample would go to the system voice.
    TestUtil::await(model->checkKokoroModel());
    ASSERT_TRUE(model->kokoroReady());
    auto run = model->runVoiceTest();
    ASSERT_TRUE(TinyVoicePacks::waitUntil([&] { return player->playing; }));
    EXPECT_EQ(model->voiceTestPhase(), u"playing"_s);
    QFile clip(player->loaded.last());
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    // The header alone shows that the worker wrote a WAV file, and at which sample rate.
    const auto header = SpeechWav::readHeader(clip.read(SpeechWav::kHeaderBytes));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->sampleRate, 22050);
    // The tile follows the clip as it plays.
    player->reportLength(2000);
    player->moveTo(500);
    // 500 of 2000 is 0.25; the -1 makes a missing progress fail. The later move to 1500 gives the
    // 0.75 in the log below.
    EXPECT_DOUBLE_EQ(model->voiceTestProgress().value_or(-1), 0.25);
    EXPECT_FALSE(model->voiceTestIndeterminate());
    player->moveTo(1500);
    player->endClip();
    TestUtil::await(std::move(run));
    EXPECT_EQ(onDevicePhases(*model).join(u", "_s).toStdString(),
              "initializing, initializing@1.00, generating, generating@1.00, preparing@0.90, playing@0.00, "
              "playing@0.25, playing@0.75, complete@1.00");

    // The same pack died twice while loading: the tile shows why it will not load.
    kokoro->dispose();
    const auto config = KokoroTtsService::workerConfigFor(u"de"_s);
    ASSERT_TRUE(config.has_value());
    // The signature under the pending key marks a load that began and never finished. With the one
    // strike stored below that makes 1 + 1 = 2 deaths, and the pack is refused.
    preferences->setString(QString::fromLatin1(KokoroTtsService::kPendingKey),
                           KokoroTtsService::packSignature(*config));
    preferences->setInt(QString::fromLatin1(KokoroTtsService::kStrikesKey), 1);
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    TestUtil::await(model->runVoiceTest());
    ASSERT_EQ(snacks.count(), 1);
    EXPECT_EQ(snacks.at(0).at(0).toString(), QString::fromLatin1(KokoroTtsService::kCrashingPackText));
}
