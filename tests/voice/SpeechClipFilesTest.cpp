// Spoken clips live in the App's own owner-only cache folder, and each is
// deleted once it has played or its stream or utterance has ended: nothing
// piles up, and no other user of the machine can read or plant one.
#include "ScriptedStreamSpeech.h"

#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "services/speech/KokoroTtsService.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/SpeechClipFolder.h"
#include "services/storage/AppPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace
{

template <typename Condition> bool waitForClips(Condition condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QStringList clipsIn(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files);
}

// A player that refuses to play the clips it loads.
class RefusingClipPlayer : public FakeClipPlayer
{
public:
    void play() override { Q_EMIT failed(QStringLiteral("no sound device")); }
};

} // namespace

// A stream of three chunks: each clip is gone once it has played (or the
// player failed it), and nothing is left when the stream completes.
TEST(SpeechClipFiles, AStreamDeletesEachClipOnceHeardAndTheRestAtItsEnd)
{
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing);
        QTemporaryDir dir;
        FakeClipPlayer *player = refusing ? new RefusingClipPlayer : new FakeClipPlayer;
        ScriptedStreamSpeech engine(player, dir.path());
        QSignalSpy completed(&engine, &SpeechEngine::completed);
        const UtteranceToken token = engine.startStreaming();
        engine.feedText(token, QStringLiteral("One. Two. Three. "));
        engine.finishStreaming(token);
        if (refusing) {
            ASSERT_TRUE(waitForClips([&] { return !completed.isEmpty(); }));
            EXPECT_EQ(player->loaded.size(), 3);
        } else {
            for (int clip = 1; clip <= 3; ++clip) {
                ASSERT_TRUE(waitForClips([&] { return player->playing; })) << clip;
                const QString playing = player->loaded.last();
                EXPECT_TRUE(QFileInfo::exists(playing));
                player->endClip();
                EXPECT_FALSE(QFileInfo::exists(playing)) << clip;
            }
            ASSERT_TRUE(waitForClips([&] { return !completed.isEmpty(); }));
        }
        EXPECT_TRUE(clipsIn(dir).isEmpty()) << clipsIn(dir).join(u' ').toStdString();
    }
}

// A one-shot clip is deleted when it has played, when it fails, and when the
// utterance is stopped.
TEST(SpeechClipFiles, AOneShotClipIsDeletedWhenItEnds)
{
    enum class End { played, failed, stopped };
    for (const End end : {End::played, End::failed, End::stopped}) {
        SCOPED_TRACE(int(end));
        QTemporaryDir dir;
        FakeClipPlayer *player = end == End::failed ? new RefusingClipPlayer : new FakeClipPlayer;
        ScriptedStreamSpeech engine(player, dir.path());
        QSignalSpy completed(&engine, &SpeechEngine::completed);
        QSignalSpy failed(&engine, &SpeechEngine::failed);
        ASSERT_NE(engine.speak(QStringLiteral("Hello there.")), 0u);
        ASSERT_TRUE(waitForClips([&] { return !player->loaded.isEmpty(); }));
        if (end == End::played) player->endClip();
        if (end == End::stopped) engine.stop();
        ASSERT_TRUE(waitForClips([&] { return end != End::failed || !failed.isEmpty(); }));
        EXPECT_EQ(completed.size(), end == End::played ? 1 : 0);
        EXPECT_TRUE(clipsIn(dir).isEmpty()) << clipsIn(dir).join(u' ').toStdString();
    }
}

// The clip folder sits in the App's cache, is the owner's alone, and the
// first use in a run clears what an earlier run left behind.
TEST(SpeechClipFiles, TheFolderIsOwnerOnlyAndLeftoversAreSweptAtFirstUse)
{
    QTemporaryDir home;
    AppPaths::setRootForTesting(home.path());
    const QString expected = QDir(AppPaths::cacheDir()).filePath(QStringLiteral("speech_clips"));
    QDir().mkpath(expected);
    ::chmod(QFile::encodeName(expected).constData(), 0755);
    for (const char *name : {"kokoro_stream_3_0.wav", "kokoro_tts_17.wav", "elevenlabs_stream_1_2.mp3"}) {
        QFile leftover(QDir(expected).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("old clip");
    }
    EXPECT_EQ(SpeechClipFolder::path(), expected);
    EXPECT_TRUE(QDir(expected).entryList(QDir::Files).isEmpty());
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Later uses in the same run leave the clips being spoken alone.
    QFile current(QDir(expected).filePath(QStringLiteral("kokoro_tts_18.wav")));
    ASSERT_TRUE(current.open(QIODevice::WriteOnly));
    current.close();
    EXPECT_EQ(SpeechClipFolder::path(), expected);
    EXPECT_TRUE(current.exists());
    AppPaths::setRootForTesting(QString());
}

// The App's own engines write there, not into the shared temporary folder.
TEST(SpeechClipFiles, TheAppsEnginesWriteIntoTheClipFolder)
{
    QTemporaryDir home;
    AppPaths::setRootForTesting(home.path());
    const QString expected = QDir(AppPaths::cacheDir()).filePath(QStringLiteral("speech_clips"));
    for (const SentenceStreamSpeech *engine : std::initializer_list<const SentenceStreamSpeech *>{
             &KokoroTtsService::instance(), &ElevenLabsTtsService::instance(), &GrokTtsService::instance(),
             &RemoteKokoroTtsService::instance()}) {
        SCOPED_TRACE(engine->engineId().toStdString());
        EXPECT_NE(engine->clipFolder(), QDir::tempPath());
        EXPECT_TRUE(engine->clipFolder().endsWith(QStringLiteral("/speech_clips")))
            << engine->clipFolder().toStdString();
    }
    AppPaths::setRootForTesting(QString());
}
