// The voice loop with real pieces: the tiny Whisper model hears a spoken WAV
// through the file capture, the turn goes through the chat engine to a real
// llama-server, and the system voice speaks the reply into a player.
#include "support/FakeClipPlayer.h"
#include "support/FakePcmPlayer.h"
#include "support/FakePrivacyHost.h"

#include "chatscreen/ChatScreenFixture.h"
#include "support/LlamaServerPeer.h"
#include "support/SpeechHome.h"
#include "support/SpeechRuntime.h"
#include "support/TinyVoicePacks.h"
#include "support/WavCapture.h"

#include "screens/chat/ChatScreenModel.h"
#include "screens/voice/VoiceInputPanelModel.h"
#include "services/channels/MethodChannel.h"
#include "services/speech/KokoroTtsService.h"
#include "services/speech/MacSystemSttService.h"
#include "services/speech/SpeechEngines.h"
#include "services/speech/SttService.h"
#include "services/speech/TtsService.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"
#include "services/storage/Preferences.h"
#include "support/SettingsProviderTestPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

using State = VoiceInputPanelModel::State;

// The states a panel went through, by name, for a failure's message.
std::string statesText(const QList<State> &states)
{
    QStringList names;
    for (const State state : states)
        names.append(QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state))));
    return names.join(u' ').toStdString();
}

// Runs the loop on the chat fixture with local speech models and a local llama-server, and skips
// the tests where either is not available.
class VoiceLoopJoin : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        // A failed ASSERT in the base returns only from the base's SetUp, so it has to be checked
        // here before going on.
        if (HasFatalFailure()) return;
        if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
        if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        // The tiny Whisper model and the voice detector, as downloads leave them.
        const QDir models(QDir(AppPaths::supportDir()).filePath(QStringLiteral("stt_models")));
        const QString tiny = models.filePath(QStringLiteral("sherpa-onnx-whisper-tiny"));
        QDir().mkpath(tiny);
        const QDir source(SpeechAssets::file(QStringLiteral("sherpa-onnx-whisper-tiny")));
        // QFile::copy does not overwrite, so the model folder must not hold these files yet.
        for (const QString &name : source.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(source.filePath(name), QDir(tiny).filePath(name)));
        ASSERT_TRUE(QFile::copy(SpeechAssets::file(QStringLiteral("silero_vad.onnx")),
                                models.filePath(QString::fromLatin1(WhisperModelManager::kVadFileName))));
        SherpaOnnxLibrary::setRuntimeDirForTesting(SpeechRuntime::dir());
        WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
        // Checking the copied files here makes an incomplete model fail at once instead of as a
        // long wait for a turn that never comes.
        ASSERT_TRUE(WhisperModelManager::instance().isModelReady(QStringLiteral("tiny")));
    }

    // Points the settings at the running server and chooses the speech providers. The peer must be
    // started first, because its address goes into the settings. Listeners are told once, after
    // the last field is set, so they never see a half-changed record.
    void route(const LlamaServerPeer &peer, bool continuous)
    {
        const AppSettings routed =
            openAiCompatibleAt(peer.baseUrl().toString(), peer.modelAlias(), CloudApiType::openaiCompatible);
        AppSettings &s = SettingsProviderTestPeer::record(*settings);
        s.activeProviderKind = routed.activeProviderKind;
        s.serverUrl = routed.serverUrl;
        s.selectedModel = routed.selectedModel;
        // A short reply keeps both the model's answer and its speech within the time limits of the
        // waits below.
        s.maxTokens = 24;
        s.voiceSttProvider = QStringLiteral("whisper");
        s.whisperModelId = QStringLiteral("tiny");
        // This is the name under which the tests register their TtsService in SpeechEngines.
        s.voiceTtsProvider = QStringLiteral("native");
        s.voiceContinuousConversation = continuous;
        settings->notifyListeners();
    }
};

} // namespace

TEST_F(VoiceLoopJoin, ASpokenTurnIsAnsweredAndSpokenThenListeningResumes)
{
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    FakePrivacyHost privacy;
    const QByteArray pcm = WavCapture::pcmOfWav(SpeechAssets::file(QStringLiteral("speech.wav")));
    ASSERT_FALSE(pcm.isEmpty());

    // The first round resumes listening after the reply, the second goes idle. Both build their
    // own panel, recogniser and voice.
    for (const bool continuous : {true, false}) {
        SCOPED_TRACE(continuous);
        route(peer, continuous);
        ChatScreenModel screen;
        screen.setServices(screenServices.get());
        screen.setChatProvider(&chat);
        screen.setSettingsProvider(settings.get());
        screen.setConversationId(QString());
        screen.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 10000));
        // Counting from here makes the later check hold even if the conversation already has
        // messages from the round before.
        const int before = int(chat.currentMessages().size());

        WhisperSttService whisper;
        whisper.setPermissionCheck([]() -> QCoro::Task<bool> { co_return true; });
        int captures = 0;
        whisper.setCaptureFactory([pcm, &captures] {
            ++captures;
            // Later sessions hear silence: one spoken turn only.
            return std::make_unique<WavCapture>(captures == 1 ? pcm : QByteArray(32000, '\0'), 3200, 50);
        });
        MacSystemSttService system;
        SttService front(whisper, system);
        SttVoiceRecognizer recognizer(front);
        // The TtsService owns the player through its unique_ptr. This pointer is only for reading
        // the number of starts and must not be deleted.
        auto *player = new FakePcmPlayer(true);
        TtsService voice{std::unique_ptr<PcmPlayer>(player)};
        // The shared registry is given the address of a local object, so the entry has to be
        // cleared before the round ends.
        SpeechEngines::instance().setEngine(QStringLiteral("native"), &voice);

        // Held by pointer so that it can be destroyed below, before the recogniser and the voice
        // it uses.
        auto panel = std::make_unique<VoiceInputPanelModel>();
        panel->setRecognizerForTesting(&recognizer);
        panel->setChatProvider(&chat);
        panel->setSettingsProvider(settings.get());
        panel->setUp();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->initialized(); }, 10000));
        EXPECT_TRUE(chat._voicePanelActive);
        panel->orbTapped();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->state() == State::Listening; }, 10000));

        QList<State> states;
        QElapsedTimer clock;
        clock.start();
        qint64 spokenAt = -1;
        qint64 listeningAgainAt = -1;
        QObject::connect(panel.get(), &VoiceInputPanelModel::changed, [&] {
            const State now = panel->state();
            // The signal also comes when the state is the same as before, so repeated states are
            // dropped and the last one in the list is always the previous state.
            if (!states.isEmpty() && states.constLast() == now) return;
            // The speech counts as over when the state first differs from Speaking. This comes
            // before the next line so that a direct change from Speaking to Listening sets both
            // times, with a difference of about 0 that the check of the pause would catch.
            if (!states.isEmpty() && states.constLast() == State::Speaking) spokenAt = clock.elapsed();
            if (now == State::Listening && spokenAt >= 0 && listeningAgainAt < 0) listeningAgainAt = clock.elapsed();
            states.append(now);
        });

        // The voice detector closes the phrase; the tiny model's words go out as the turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTexts().isEmpty(); }, 60000)) << panel->notice().toStdString();
        // The recording and the model are fixed, so the recognised words are compared exactly.
        EXPECT_EQ(sentTexts().constLast(), QString::fromLatin1(SpeechAssets::kTinyText));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isSendingMessage(); }, 120000));
        const QString reply = chat.currentMessages().constLast().content;
        ASSERT_EQ(chat.currentMessages().constLast().role, QStringLiteral("assistant"));
        EXPECT_EQ(int(chat.currentMessages().size()), before + 2) << "the spoken turn and its reply";
        // The model's wording is not fixed. With nothing to speak there would be no Speaking state
        // to wait for, so the test stops here, and a skip in the first round leaves out the second
        // as well.
        if (VoiceInputPanelModel::speechTextOf(reply).isEmpty())
            GTEST_SKIP() << "the model answered with nothing speakable";
        // spokenAt is set on leaving Speaking, so this waits for the end of the speech and not for
        // its start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return spokenAt >= 0; }, 60000)) << statesText(states);
        EXPECT_GE(player->starts, 1); // the system voice played the reply
        EXPECT_TRUE(states.contains(State::Thinking));
        if (continuous) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return listeningAgainAt >= 0; }, 10000)) << statesText(states);
            // Listening must come back after a pause of at least 380 ms, not at the moment the
            // speech ends.
            EXPECT_GE(listeningAgainAt - spokenAt, 380);
        } else {
            // 1200 ms is about three times the pause checked above, so a panel that wrongly
            // resumed listening would have done so by now.
            QTest::qWait(1200); // nothing-happens wait
            EXPECT_EQ(panel->state(), State::Idle);
        }
        panel->close();
        // The panel goes first, while the recogniser, voice and screen it worked with still exist;
        // the chat must then no longer count a voice panel as active.
        panel.reset();
        EXPECT_FALSE(chat._voicePanelActive);
        SpeechEngines::instance().setEngine(QStringLiteral("native"), nullptr);
        // Keeps the event loop running while this round's objects are alive, so that work still
        // queued for them can finish.
        QTest::qWait(300);
    }
}

// The same loop with a downloaded voice pack: the reply is spoken by the tiny
// Piper-shaped pack in the speech worker, clip by clip, into the player.
TEST_F(VoiceLoopJoin, AVoicePackSpeaksTheReplyThroughTheWorker)
{
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    FakePrivacyHost privacy;
    const QByteArray pcm = WavCapture::pcmOfWav(SpeechAssets::file(QStringLiteral("speech.wav")));
    ASSERT_FALSE(pcm.isEmpty());
    // The pack has to be on disk before the panel's setUp, which is expected to initialise the
    // engine that uses it.
    ASSERT_TRUE(TinyVoicePacks::install("vits", TinyVoicePacks::kPiperPack))
        << "the tiny voice pack could not be written (python3-onnx)";
    route(peer, false);
    // route() has just chosen the native voice, so the provider is changed afterwards and the
    // listeners are told a second time.
    SettingsProviderTestPeer::record(*settings).voiceTtsProvider = QStringLiteral("kokoro");
    settings->notifyListeners();

    ChatScreenModel screen;
    screen.setServices(screenServices.get());
    screen.setChatProvider(&chat);
    screen.setSettingsProvider(settings.get());
    screen.setConversationId(QString());
    screen.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 10000));

    WhisperSttService whisper;
    whisper.setPermissionCheck([]() -> QCoro::Task<bool> { co_return true; });
    // Every capture plays the spoken WAV, unlike the test above. With continuous conversation off,
    // listening does not start again after the reply, so one turn is enough.
    whisper.setCaptureFactory([pcm] { return std::make_unique<WavCapture>(pcm, 3200, 50); });
    MacSystemSttService system;
    SttService front(whisper, system);
    SttVoiceRecognizer recognizer(front);
    auto *pcmPlayer = new FakePcmPlayer(true);
    TtsService voice{std::unique_ptr<PcmPlayer>(pcmPlayer)};
    // The native engine is registered as well, but the clips and the worker process checked below
    // belong to the pack.
    SpeechEngines::instance().setEngine(QStringLiteral("native"), &voice);
    // Each clip reaches its end shortly after it starts.
    auto *player = new FakeClipPlayer;
    // With clips of 20 ms that end by themselves, a reply made of several clips plays through
    // without the test ending each one.
    player->lengthMs = 20;
    player->endsByItself = true;
    QTemporaryDir clips;
    // The folder is declared before the preferences and the engine that use it, so it is removed
    // only after both are gone.
    Preferences guard(clips.filePath(QStringLiteral("prefs.json")));
    KokoroTtsService pack(player, clips.path(), &guard);
    SpeechEngines::instance().setEngine(QStringLiteral("kokoro"), &pack);

    auto panel = std::make_unique<VoiceInputPanelModel>();
    panel->setRecognizerForTesting(&recognizer);
    panel->setChatProvider(&chat);
    panel->setSettingsProvider(settings.get());
    panel->setUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->initialized(); }, 10000));
    // The panel's setUp initialised the engine chosen in the settings, with no call from the test.
    EXPECT_TRUE(pack.isInitialized());
    panel->orbTapped();
    QList<State> states;
    QObject::connect(panel.get(), &VoiceInputPanelModel::changed, [&] {
        if (states.isEmpty() || states.constLast() != panel->state()) states.append(panel->state());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTexts().isEmpty(); }, 60000)) << panel->notice().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isSendingMessage(); }, 120000));
    const QString reply = chat.currentMessages().constLast().content;
    if (VoiceInputPanelModel::speechTextOf(reply).isEmpty())
        GTEST_SKIP() << "the model answered with nothing speakable";
    // Idle alone would not prove that anything was spoken, so Speaking must have been seen before
    // it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return states.contains(State::Speaking) && panel->state() == State::Idle; }, 60000))
        << statesText(states);
    ASSERT_FALSE(player->loaded.isEmpty()) << "the pack spoke no clip";
    // Read before dispose() while the engine is still in use; a positive id shows that a worker
    // process exists.
    EXPECT_GT(pack.workerPid(), 0) << "spoken in the worker process";
    panel->close();
    panel.reset();
    // The panel is gone by now, so nothing in it can call the engine while it is disposed. Both
    // registry entries are then cleared, because they point to local objects that end with the
    // test.
    pack.dispose();
    SpeechEngines::instance().setEngine(QStringLiteral("kokoro"), nullptr);
    SpeechEngines::instance().setEngine(QStringLiteral("native"), nullptr);
    QTest::qWait(300);
}
