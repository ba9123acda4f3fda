// The screen stays on while a voice speaks: from the start of speech until it
// has played, failed or been stopped, for the queue-based voices and the
// system voice alike, and one voice handing over to another keeps it on.
#include "ScriptedStreamSpeech.h"
#include "support/FakePcmPlayer.h"

#include "services/speech/SpeechWakeLock.h"
#include "services/speech/TtsService.h"
#include "support/FakeWakeLock.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace
{

// Runs the event loop in slices of up to 20 ms until the condition holds. The condition is tested
// before the deadline, so one that is already true succeeds without handling any event. Signals
// queued to this thread arrive only because of these slices.
template <typename Condition> bool waitForSpeech(Condition condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Reports the failure from inside play(), so the engine has to cope with it before its own call
// has returned.
class RefusingPlayer : public FakeClipPlayer
{
public:
    void play() override { Q_EMIT failed(QStringLiteral("no sound device")); }
};

// The lock is set for the whole process, so each test installs its own before it creates an
// engine. The fixture is built anew for each test, which starts the counters at zero.
class SpeechWakeLockTest : public ::testing::Test
{
protected:
    void SetUp() override { SpeechWakeLock::setLockForTesting(lock); }
    void TearDown() override
    {
        // Later tests of this process get a lock that records nothing they check.
        SpeechWakeLock::setLockForTesting(std::make_shared<FakeWakeLock>());
    }
    std::shared_ptr<FakeWakeLock> lock = std::make_shared<FakeWakeLock>();
};

} // namespace

// Runs one-shot speech and streams to their different ends. In each case the lock must be taken
// once, held throughout and given back once.
TEST_F(SpeechWakeLockTest, AQueuedVoiceHoldsTheScreenFromItsStartUntilItsEnd)
{
    enum class End { played, playerFailed, stopped };
    struct Case {
        const char *what;
        bool stream;
        End end;
    } cases[] = {
        {"one-shot played", false, End::played},   {"one-shot refused by the player", false, End::playerFailed},
        {"one-shot stopped", false, End::stopped}, {"stream played", true, End::played},
        {"stream stopped", true, End::stopped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture and so one lock. Without the reset, the counts of earlier
        // cases would add up.
        lock->enables = lock->disables = 0;
        QTemporaryDir dir;
        FakeClipPlayer *player = c.end == End::playerFailed ? new RefusingPlayer : new FakeClipPlayer;
        ScriptedStreamSpeech engine(player, dir.path());
        QSignalSpy completed(&engine, &SpeechEngine::completed);
        QSignalSpy failed(&engine, &SpeechEngine::failed);
        if (c.stream) {
            const UtteranceToken token = engine.startStreaming();
            EXPECT_TRUE(lock->on); // before any audio exists
            engine.feedText(token, QStringLiteral("One. Two. "));
            engine.finishStreaming(token);
        } else {
            ASSERT_NE(engine.speak(QStringLiteral("Hello there.")), 0u);
            EXPECT_TRUE(lock->on);
        }
        // Either a loaded clip or a failure ends the wait, because the refusing player may already
        // have failed the utterance by the time this is polled.
        ASSERT_TRUE(waitForSpeech([&] { return !player->loaded.isEmpty() || !failed.isEmpty(); }));
        if (c.end == End::playerFailed) {
            ASSERT_TRUE(waitForSpeech([&] { return !failed.isEmpty(); }));
        } else if (c.end == End::stopped) {
            // The clip is loaded but not ended, so the voice is still speaking. The lock must be
            // off as soon as stop() returns, since no events run before the check below.
            EXPECT_TRUE(lock->on);
            engine.stop();
        } else {
            while (completed.isEmpty()) {
                // Between two sentences nothing plays and nothing has completed, so the loop waits
                // for whichever comes next. The lock has to stay on across that gap.
                ASSERT_TRUE(waitForSpeech([&] { return player->playing || !completed.isEmpty(); }));
                EXPECT_TRUE(lock->on);
                if (player->playing) player->endClip();
                QCoreApplication::processEvents();
            }
        }
        EXPECT_FALSE(lock->on);
        // One enable for a stream of two sentences shows that the lock belongs to the utterance
        // and is not taken again for each clip.
        EXPECT_EQ(lock->enables, 1);
        EXPECT_EQ(lock->disables, 1);
        EXPECT_EQ(SpeechWakeLock::holders(), 0);
    }
}

TEST_F(SpeechWakeLockTest, TheSystemVoiceHoldsTheScreenWhileItIsHeard)
{
    auto *player = new FakePcmPlayer;
    TtsService tts{std::unique_ptr<PcmPlayer>(player)};
    ASSERT_TRUE(TestUtil::await(tts.initialize()));
    QSignalSpy completed(&tts, &SpeechEngine::completed);
    ASSERT_NE(tts.speak(QStringLiteral("Hello there, my good friend")), 0u);
    // At this point the voice has handed over all its samples but the test has not yet played
    // them. The lock must follow what is heard and not what has been synthesised.
    ASSERT_TRUE(waitForSpeech([&] { return player->finishing; }));
    EXPECT_TRUE(lock->on);
    // The test moves the playback on in steps of 50 ms until the player has played everything and
    // closes.
    while (player->open)
        player->advance(50);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_FALSE(lock->on);

    ASSERT_NE(tts.speak(QStringLiteral("Stopped in the middle of a long sentence")), 0u);
    ASSERT_TRUE(waitForSpeech([&] { return player->open; }));
    EXPECT_TRUE(lock->on);
    tts.stop();
    EXPECT_FALSE(lock->on);
    // The lock was given back between the two utterances, so each one counts its own enable and
    // disable.
    EXPECT_EQ(lock->enables, 2);
    EXPECT_EQ(lock->disables, 2);
}

// A voice that ends while another still speaks leaves the screen on.
TEST_F(SpeechWakeLockTest, TheLastVoiceToEndGivesTheLockBack)
{
    QTemporaryDir dir;
    ScriptedStreamSpeech first(new FakeClipPlayer, dir.path());
    ScriptedStreamSpeech second(new FakeClipPlayer, dir.path());
    first.startStreaming();
    second.startStreaming();
    // Holders counts the speaking voices, while the lock itself is switched only at the first and
    // the last. Two holders therefore still mean a single enable at the end.
    EXPECT_EQ(SpeechWakeLock::holders(), 2);
    first.stop();
    EXPECT_TRUE(lock->on);
    second.stop();
    EXPECT_FALSE(lock->on);
    EXPECT_EQ(lock->enables, 1);
}
