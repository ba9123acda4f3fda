/*
 * Follows spoken words from a WAV file through Whisper into the composer's text field and out as a
 * sent message. Captured sound goes to WhisperSttService, SttService stands in front of the speech
 * engines, and ComposerDictation writes what it gets into the ComposerModel. All of them work from
 * one settings provider, so what the set-up dialog changes there also decides how the dictation
 * runs. The model has to be on disk before listening can begin, either through the dialog or by a
 * direct download. Tests that recognise real speech are skipped when the speech files are absent.
 */
#include "support/SpeechHome.h"
#include "support/SpeechRuntime.h"
#include "support/WavCapture.h"

#include "support/FakeHttpServer.h"
#include "support/FakePrivacyHost.h"
#include "support/FakeSettingsServices.h"
#include "support/TestUtil.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/voice/AudioSetupDialogModel.h"
#include "services/channels/MethodChannel.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/SttService.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "widgets/composer/ComposerDictation.h"
#include "widgets/composer/ComposerModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Adds a settings provider and routes for the model files to the speech home. Tests call
// applySettings before they connect the dictation or the dialog, so those start from known
// settings.
class VoiceJoin : public SpeechHomeTest
{
protected:
    void SetUp() override
    {
        SpeechHomeTest::SetUp();
        // A failed assertion in the base set-up only returns from that function, so it has to be
        // asked for here before the next stage builds on it.
        if (HasFatalFailure()) return;
        serveReleases();
        if (HasFatalFailure()) return;
        SherpaOnnxLibrary::setRuntimeDirForTesting(SpeechRuntime::dir());
        // Has to agree with the archive that serveWhisper offers, which is the tiny one.
        WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
        settings = std::make_unique<SettingsProvider>(quietSettingsServices());
    }
    void TearDown() override
    {
        // The provider goes before the base class takes down the home it works in.
        settings.reset();
        SpeechHomeTest::TearDown();
    }
    void applySettings(bool autoSend, bool completed)
    {
        // Changes a copy and hands it back whole, then waits for the update, so a test never goes
        // on with half-applied settings.
        AppSettings s = settings->settings();
        s.voiceSttProvider = QStringLiteral("system"); // Linux has none: it becomes "whisper"
        s.voiceTtsProvider = QStringLiteral("native");
        s.voiceAutoSend = autoSend;
        // The waits of 1500 and 2500 ms in the tests below are chosen to be longer than this one
        // second.
        s.voiceSttPauseForSeconds = 1;
        s.hasCompletedAudioSetup = completed;
        TestUtil::await(settings->updateSettings(s));
    }
    void serveFile(const QString &path, const QByteArray &bytes)
    {
        // The handler holds its own copy of the bytes, as it runs long after this function has
        // returned.
        server.route("GET", path, [bytes](const FakeHttpServer::Request &) {
            FakeHttpServer::Response response;
            response.body = bytes;
            return response;
        });
    }
    // A file that can't be opened gives an empty array, so the route then serves an empty body and
    // the failure shows later, at the download.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The tiny Whisper model and the voice-activity model, from 127.0.0.1.
    void serveWhisper()
    {
        serveFile(QStringLiteral("/asr-models/sherpa-onnx-whisper-tiny.tar.bz2"),
                  readFile(SpeechAssets::file(QStringLiteral("sherpa-onnx-whisper-tiny.tar.bz2"))));
        serveFile(QStringLiteral("/asr-models/silero_vad.onnx"),
                  readFile(SpeechAssets::file(QStringLiteral("silero_vad.onnx"))));
    }

    std::unique_ptr<SettingsProvider> settings;
};

} // namespace

TEST(DictationRules, PrefixAddsOneBlank)
{
    // An empty field gets no leading blank, and text that already ends in a blank doesn't get a
    // second one.
    EXPECT_EQ(ComposerDictation::prefixFor(QString()), QString());
    EXPECT_EQ(ComposerDictation::prefixFor(QStringLiteral("Hello")), QStringLiteral("Hello "));
    EXPECT_EQ(ComposerDictation::prefixFor(QStringLiteral("Hello ")), QStringLiteral("Hello "));
}

// The set-up dialog downloads Whisper (Linux listens with Whisper only) from
// 127.0.0.1; the composer's microphone then dictates the spoken WAV into the
// field after the words already there, and auto-send sends it once.
TEST_F(VoiceJoin, SetUpThenDictateIntoTheComposerAndSendAfterThePause)
{
    if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
    serveWhisper();
    // Marking the set-up as not completed is what makes the first tap ask for the dialog.
    applySettings(true, false);
    FakePrivacyHost privacy(true);

    WhisperSttService whisper;
    // Answers the permission question directly, so the run doesn't depend on a real microphone or
    // a system prompt.
    whisper.setPermissionCheck([]() -> QCoro::Task<bool> { co_return true; });
    const QByteArray pcm = WavCapture::pcmOfWav(SpeechAssets::file(QStringLiteral("speech.wav")));
    // The sound is copied into the factory, so every capture it makes starts from the full
    // recording.
    whisper.setCaptureFactory([pcm] { return std::make_unique<WavCapture>(pcm, 3200, 50); });
    MacSystemSttService system;
    // Uses both services by reference, so they are declared before it and destroyed after it.
    SttService front(whisper, system);

    ComposerModel composer;
    composer.setSettingsProvider(settings.get());
    ComposerDictation dictation;
    // Properties are set by name. A misspelt name wouldn't fail here: Qt would just add a new
    // property and the dictation would have no composer.
    dictation.setProperty("composer", QVariant::fromValue(&composer));
    dictation.setProperty("settingsProvider", QVariant::fromValue(settings.get()));
    dictation.setSttServiceForTesting(&front);
    QSignalSpy sent(&composer, &ComposerModel::messageReady);
    QStringList notices;
    QObject::connect(&dictation, &ComposerDictation::notice, [&](const QString &n) { notices << n; });

    // The first tap needs the set-up: the dialog's model downloads Whisper.
    AudioSetupDialogModel dialog;
    dialog.setProperty("settingsProvider", QVariant::fromValue(settings.get()));
    // Connects the dialog's result to the dictation before starting the download, so the end of
    // the set-up can't be missed.
    QObject::connect(&dictation, &ComposerDictation::audioSetupRequested, [&] {
        // Voice packs are not served: the dialog fails on the voice, then the
        // user picks "Voice settings" and the gate goes on with Whisper ready.
        QObject::connect(&dialog, &AudioSetupDialogModel::finished,
                         [&](const QString &result) { dictation.audioSetupFinished(result); });
        dialog.download();
    });
    // Lets the handler act once. It is raised before the settings are changed, because that can
    // emit `changed` again and run the handler inside itself.
    bool choseInSettings = false;
    QObject::connect(&dialog, &AudioSetupDialogModel::changed, [&] {
        // Does nothing until the download has stopped and left an error, which is the point where
        // a user would turn to the voice settings.
        if (choseInSettings || dialog.downloading() || dialog.error().isEmpty()) return;
        // In the voice settings the user keeps the system voices.
        choseInSettings = true;
        settings->applyChanges({.voiceTtsProvider = QStringLiteral("native")});
        // Ends the dialog's part: its result goes through the handler above to the dictation,
        // which then starts to listen.
        dialog.voiceSettingsClosed();
    });

    composer.setText(QStringLiteral("Hello"));
    dictation.toggle();
    // Were this taken as a stop, listening would never begin and the wait below would run out.
    dictation.toggle(); // a second tap while the run starts is ignored
    ASSERT_TRUE(QTest::qWaitFor([&] { return dictation.listening(); }, 60000))
        << notices.join(u'\n').toStdString() << dialog.error().toStdString();
    // The missing voice leaves an error in the dialog, yet listening has begun: Whisper alone is
    // enough for dictation.
    EXPECT_FALSE(dialog.error().isEmpty());
    // The reason as a user reads it, with no developer's prefix.
    EXPECT_FALSE(dialog.error().startsWith(QStringLiteral("Exception"))) << dialog.error().toStdString();
    // The settings asked for "system"; by now they must name the engine that really listens.
    EXPECT_EQ(settings->settings().voiceSttProvider, QStringLiteral("whisper"));
    EXPECT_TRUE(settings->settings().hasCompletedAudioSetup);
    EXPECT_TRUE(WhisperModelManager::instance().isModelReady());

    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() > 0; }, 30000)) << composer.text().toStdString();
    // The field held "Hello" without a blank, so the one between it and the spoken words comes
    // from the prefix rule.
    EXPECT_EQ(sent.first().first().toString(), QStringLiteral("Hello ") + QString::fromLatin1(SpeechAssets::kTinyText));
    // Sent once: the next pause finds nothing buffered.
    QTest::qWait(2500); // nothing-happens wait
    // The 2500 ms above leave room for at least one more pause of a second, in which a repeated
    // send would show up.
    EXPECT_EQ(sent.size(), 1) << (sent.size() > 1 ? sent.at(1).first().toString().toStdString() : std::string());
    TestUtil::await(dictation.stop());
    EXPECT_FALSE(dictation.listening());
    // Neither the ignored tap nor the failed voice download may reach the user as a notice from
    // the composer.
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
}

TEST_F(VoiceJoin, WithoutAutoSendStopKeepsTheWordsInTheField)
{
    if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
    serveWhisper();
    applySettings(false, true);
    FakePrivacyHost privacy(true);
    // The set-up is marked as completed, so no dialog will fetch the model and it has to be in
    // place before the microphone is tapped.
    ASSERT_TRUE(TestUtil::await(WhisperModelManager::instance().downloadModel()));

    WhisperSttService whisper;
    whisper.setPermissionCheck([]() -> QCoro::Task<bool> { co_return true; });
    const QByteArray pcm = WavCapture::pcmOfWav(SpeechAssets::file(QStringLiteral("speech.wav")));
    whisper.setCaptureFactory([pcm] { return std::make_unique<WavCapture>(pcm, 3200, 50); });
    MacSystemSttService system;
    SttService front(whisper, system);
    ComposerModel composer;
    composer.setSettingsProvider(settings.get());
    ComposerDictation dictation;
    dictation.setProperty("composer", QVariant::fromValue(&composer));
    dictation.setProperty("settingsProvider", QVariant::fromValue(settings.get()));
    dictation.setSttServiceForTesting(&front);
    QSignalSpy sent(&composer, &ComposerModel::messageReady);

    // Ends in a blank already, so the expected text below has just that one before the spoken
    // words.
    composer.setText(QStringLiteral("Note: "));
    dictation.toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dictation.listening(); }, 60000));
    // Recognised words appear in the field while listening goes on, so the test can wait for them
    // before it calls stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer.text().contains(QStringLiteral("hello")); }, 30000));
    QTest::qWait(1500); // nothing-happens wait: past the pause: nothing is sent
    TestUtil::await(dictation.stop());
    // Stopping must neither clear the field nor add the words a second time.
    EXPECT_EQ(composer.text(), QStringLiteral("Note: ") + QString::fromLatin1(SpeechAssets::kTinyText));
    EXPECT_EQ(sent.size(), 0);
}

TEST_F(VoiceJoin, ARefusedMicrophoneStopsBeforeAnythingStarts)
{
    applySettings(false, true);
    // Here the refusal comes from the privacy host. The Whisper service keeps its own permission
    // check and gets no WAV capture, since the run should end before any sound is needed.
    FakePrivacyHost privacy(false);
    MacSystemSttService system;
    WhisperSttService whisper;
    SttService front(whisper, system);
    ComposerModel composer;
    ComposerDictation dictation;
    dictation.setProperty("composer", QVariant::fromValue(&composer));
    dictation.setProperty("settingsProvider", QVariant::fromValue(settings.get()));
    dictation.setSttServiceForTesting(&front);
    QStringList notices;
    QObject::connect(&dictation, &ComposerDictation::notice, [&](const QString &n) { notices << n; });
    // Awaits start directly instead of tapping, so the refusal is settled once this returns.
    TestUtil::await(dictation.start());
    EXPECT_FALSE(dictation.listening());
    // The starting state must be cleared too, as a tap during a start is ignored and the
    // microphone button would otherwise stay dead.
    EXPECT_FALSE(dictation.starting());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("Microphone access is required")));
}

TEST_F(VoiceJoin, TheSetUpDialogOffersWhisperOnlyAndReportsAFailedDownload)
{
    // No model files are served in this test, which is what makes the download below fail.
    applySettings(false, false);
    AudioSetupDialogModel dialog;
    dialog.setProperty("settingsProvider", QVariant::fromValue(settings.get()));
    TestUtil::await(dialog.refreshStatus());
    EXPECT_TRUE(dialog.whisperOnly());
    EXPECT_FALSE(dialog.canConfirm());
    QSignalSpy finished(&dialog, &AudioSetupDialogModel::finished);
    dialog.useSystemSpeech(); // not offered without a system recogniser
    EXPECT_EQ(finished.size(), 0);
    // A failed download is reported by the return value and the error text, not by an exception,
    // and the dialog must leave its downloading state.
    EXPECT_FALSE(TestUtil::await(dialog.downloadOnDeviceModels()));
    EXPECT_FALSE(dialog.downloading());
    EXPECT_FALSE(dialog.error().isEmpty());
    // The reason as a user reads it, with no developer's prefix.
    EXPECT_FALSE(dialog.error().startsWith(QStringLiteral("Exception"))) << dialog.error().toStdString();
    EXPECT_EQ(settings->settings().voiceSttProvider, QStringLiteral("whisper"));
    dialog.notNow();
    // Exactly one result: neither the refused system speech nor the failed download may have
    // closed the dialog before the user did.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toString(), QStringLiteral("cancelled"));
}
