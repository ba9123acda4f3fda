// Deleting the last voice pack in the voice settings lets the on-device voice
// go (its worker and the model it held end) and the next reply of voice mode
// is spoken by the system voice, not streamed into a voice with nothing to
// speak with.
#include "VoiceLoopFakes.h"
#include "support/FakeClipPlayer.h"
#include "support/FakeSpeechEngine.h"

#include "support/TinyVoicePacks.h"

#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/voice/VoiceInputPanelModel.h"
#include "screens/voicesettings/VoiceSettingsModel.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/KokoroTtsService.h"
#include "support/FakeSettingsServices.h"
#include "support/TestUtil.h"

#include <QDirIterator>
#include <QMetaEnum>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace
{

using State = VoiceInputPanelModel::State;

// A real copy, links kept as links: deleting it must not reach the shared pack.
bool copyPackTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to)) return false;
    // Hidden entries are copied too. The iterator gives a folder before its contents, so a file's
    // parent exists by the time the file is copied, and it does not enter linked folders.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keeps the place within the tree: with from "/a/pack", the path "/a/pack/sub/x" becomes
        // "sub/x" below the target.
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        const QFileInfo info = it.fileInfo();
        // Must be asked before isDir, because QFileInfo looks through links: a link to a folder
        // also answers isDir and would end up as an empty plain folder.
        if (info.isSymLink()) {
            if (!QFile::link(info.symLinkTarget(), target)) return false;
        } else if (info.isDir()) {
            if (!QDir().mkpath(target)) return false;
        } else if (!QFile::copy(path, target)) {
            // QFile::copy does not overwrite, so a file already at the target also makes the whole
            // copy fail.
            return false;
        }
    }
    return true;
}

} // namespace

// Fixture with a voice pack on disk, a KokoroTtsService that runs it in a worker process, and a
// recogniser, chat, clock and clip player moved by hand. The service is registered as the "kokoro"
// engine, since neither the panel nor the voice settings model is handed it directly.
class VoicePackDeletionJoin : public TinyVoiceHome
{
protected:
    void SetUp() override
    {
        TinyVoiceHome::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so this one has to
        // ask before going on.
        if (HasFatalFailure()) return;
        const QString source = TinyVoicePacks::write(QStringLiteral("vits"));
        ASSERT_FALSE(source.isEmpty()) << "the tiny voice pack could not be written (python3-onnx)";
        ASSERT_TRUE(copyPackTree(
            source, QDir(KokoroModelManager::modelsRoot()).filePath(QString::fromLatin1(TinyVoicePacks::kPiperPack))));
        ASSERT_TRUE(KokoroModelManager::instance().isAssetReady(QString::fromLatin1(TinyVoicePacks::kPiperPack)));
        settings = std::make_unique<SettingsProvider>(quietSettingsServices());
        AppSettings s = settings->settings();
        s.voiceSttProvider = QStringLiteral("whisper");
        s.whisperModelId = QStringLiteral("tiny");
        s.voiceTtsProvider = QStringLiteral("kokoro");
        s.voiceLanguage = QStringLiteral("de-DE");
        s.locale = QStringLiteral("de");
        // With continuous conversation off, a spoken reply is expected to leave the panel Idle,
        // from where turn() can tap the orb again.
        s.voiceContinuousConversation = false;
        TestUtil::await(settings->updateSettings(s));
        player = new FakeClipPlayer;
        player->announcesStart = false;
        pack = std::make_unique<KokoroTtsService>(player, clips.path(), preferences.get());
        SpeechEngines::instance().setEngine(QStringLiteral("kokoro"), pack.get());
    }
    void TearDown() override
    {
        // The panel goes first because it uses the engine, and the registration is cleared before
        // the service is destroyed, so that no lookup can return a dead engine.
        panel.reset();
        SpeechEngines::instance().setEngine(QStringLiteral("kokoro"), nullptr);
        pack.reset();
        settings.reset();
        TinyVoiceHome::TearDown();
    }
    // One exchange: a tap, a finished phrase, the reply, then the reply's end. The panel polls the
    // chat on the manual clock, so without the two advances it would notice neither the text nor
    // its end. A failed ASSERT leaves only this function, which is why callers check the outcome
    // themselves.
    void turn(const QString &reply)
    {
        panel->orbTapped();
        ASSERT_EQ(panel->state(), State::Listening);
        recognizer.hear(QStringLiteral("Sag etwas"), true);
        ASSERT_EQ(panel->state(), State::Thinking);
        chat.reply(QStringLiteral("r%1").arg(chat.list.size()), reply);
        clock.advance(VoiceInputPanelModel::kReplyPollMs);
        chat.finish();
        clock.advance(VoiceInputPanelModel::kReplyPollMs);
    }

    ManualScheduler clock;
    ScriptedRecognizer recognizer{clock};
    ScriptedChat chat;
    ScopedSpeechEngines engines;
    std::unique_ptr<SettingsProvider> settings;
    FakeClipPlayer *player = nullptr;
    std::unique_ptr<KokoroTtsService> pack;
    std::unique_ptr<VoiceInputPanelModel> panel;
};

TEST_F(VoicePackDeletionJoin, AfterTheLastPackIsDeletedTheSystemVoiceSpeaksTheReply)
{
    // Chat, recogniser, clock and settings all go in before setUp, which begins the initialisation
    // awaited below.
    panel = std::make_unique<VoiceInputPanelModel>();
    panel->setChatForTesting(&chat);
    panel->setRecognizerForTesting(&recognizer);
    panel->setSchedulerForTesting(&clock);
    panel->setSettingsProvider(settings.get());
    panel->setUp();
    ASSERT_TRUE(TinyVoicePacks::waitUntil([&] { return panel->initialized(); }));
    ASSERT_TRUE(pack->isInitialized());

    // With the pack the reply streams through the worker, clip by clip.
    turn(QStringLiteral("Guten Tag, wie geht es dir heute?"));
    ASSERT_EQ(panel->state(), State::Speaking);
    ASSERT_TRUE(TinyVoicePacks::waitUntil([&] {
        // Ends every clip as soon as it plays, so that the next can follow; the panel turns Idle
        // after the last.
        if (player->playing) player->endClip();
        return panel->state() == State::Idle;
    })) << pack->lastError().toStdString();
    EXPECT_FALSE(player->loaded.isEmpty());
    EXPECT_TRUE(engines.native.spoken.isEmpty());
    // Noted while the worker runs, because the service reports 0 once it has let the worker go.
    const qint64 worker = pack->workerPid();
    ASSERT_GT(worker, 0);

    // The voice settings delete the only pack (German).
    VoiceSettingsModel voiceSettings;
    voiceSettings.setSettingsProvider(settings.get());
    voiceSettings.confirmDeleteKokoroLanguage(QStringLiteral("de"));
    ASSERT_TRUE(TinyVoicePacks::waitUntil([&] { return !pack->isInitialized(); }, 5000));
    // Its files are gone (asking for readiness may leave the empty folder).
    EXPECT_FALSE(QFileInfo::exists(
        QDir(KokoroModelManager::modelsRoot())
            .filePath(QString::fromLatin1(TinyVoicePacks::kPiperPack) + QStringLiteral("/tokens.txt"))));
    EXPECT_EQ(pack->workerPid(), 0);
    // Signal 0 delivers nothing and only asks whether the process exists, so this checks the
    // process itself and not just what the service reports.
    EXPECT_TRUE(TinyVoicePacks::waitUntil([&] { return ::kill(pid_t(worker), 0) != 0; }, 10000))
        << "the worker still holds the deleted model";
    // The chosen provider is still "kokoro", so the system voice in the next turn does not come
    // from a changed setting.
    EXPECT_EQ(settings->settings().voiceTtsProvider, QStringLiteral("kokoro"));

    // The next reply is heard, from the system voice.
    const qsizetype clipsBefore = player->loaded.size();
    turn(QStringLiteral("Zweite Antwort."));
    ASSERT_TRUE(TinyVoicePacks::waitUntil([&] { return !engines.native.spoken.isEmpty(); }, 5000))
        << QMetaEnum::fromType<State>().valueToKey(int(panel->state()));
    EXPECT_EQ(engines.native.spoken, QStringList{QStringLiteral("Zweite Antwort.")});
    EXPECT_EQ(panel->state(), State::Speaking);
    EXPECT_EQ(player->loaded.size(), clipsBefore);
    engines.native.finish();
    EXPECT_EQ(panel->state(), State::Idle);
}
