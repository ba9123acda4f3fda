/*
 * Checks how dictated speech becomes the text that is sent, mostly through tables of inputs and
 * expected results. The stabilizer cases cover string functions that remove repeated words and
 * sentences and judge whether a new interim text may replace the one shown. The send-logic cases
 * drive an object that merges interim and final results into a buffer, reports the text to one
 * callback and hands it to the other after a long enough silence. That silence needs a running Qt
 * event loop, so the test that waits for a send processes events itself. The buffer survives both
 * commitSession and the send, until reset clears it.
 */
#include "support/TestUtil.h"

#include "services/speech/VoiceSttSendLogic.h"
#include "services/speech/WhisperTranscriptStabilizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace WTS = WhisperTranscriptStabilizer;

struct TextCase {
    const char *input;
    const char *expected;
};

// A single word has to come three times in a row before it shrinks to one, so "yes yes" and "go
// go" stay, while a phrase of three words shrinks at its second time. Words are compared without
// case or punctuation and the first spelling is kept: "Hello, hello hello" becomes "Hello,".
TEST(WhisperTranscriptStabilizer, CollapseRepeats)
{
    const TextCase cases[] = {
        {"thank you thank you thank you so much", "thank you so much"},
        {"yes yes", "yes yes"},
        {"yes yes yes", "yes"},
        {"I think so. I think so. Maybe.", "I think so. Maybe."},
        {"Hello, hello hello world", "Hello, world"},
        {"  spaced    out   words ", "spaced out words"},
        {"", ""},
        {"   ", ""},
        {"one two three one two three four", "one two three four"},
        {"I want to go go to the park", "I want to go go to the park"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(WTS::collapseRepeats(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(WhisperTranscriptStabilizer, OneSentenceIsNeverChangedBySentenceCollapse)
{
    // A lone sentence comes back with its outer blanks and its repeated words, both of which
    // collapseRepeats would remove.
    EXPECT_EQ(WTS::collapseDuplicateSentences(QStringLiteral("  same same same  ")),
              QStringLiteral("  same same same  "));
    EXPECT_EQ(WTS::collapseDuplicateSentences(QStringLiteral("Hi! hi. Bye")), QStringLiteral("Hi! Bye"));
}

// The opening words decide: against "turn on the", "turn off the lights" agrees in one word of
// three and is refused, "turn on a light" agrees in two and is accepted. A text that is empty,
// shorter, or equal after trimming is refused as well, so the display doesn't shrink or repeat
// itself.
TEST(WhisperTranscriptStabilizer, ShouldAcceptInterimUpdate)
{
    struct Case {
        const char *previous;
        const char *next;
        bool accept;
    } cases[] = {
        {"turn on the", "turn off the lights", false},
        {"turn on the", "turn on a light", true},
        {"", "anything", true},
        {"something", "", false},
        {"same", " same ", false},
        {"hello", "hello world", true},
        {"one two three", "one two", false},
        {"Turn On the", "turn on a light", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WTS::shouldAcceptInterimUpdate(QString::fromUtf8(c.previous), QString::fromUtf8(c.next)), c.accept)
            << c.previous << " -> " << c.next;
}

// One shared word at the seam is no overlap, so both "go" stay, just as collapseRepeats leaves
// them. Where one phrase contains the other, the longer is kept, and a phrase that differs only in
// case and punctuation leaves the committed spelling as it was.
TEST(VoiceSttSendLogic, MergePhrase)
{
    const struct {
        const char *committed;
        const char *next;
        const char *merged;
    } cases[] = {
        {"I want to go", "go to the park", "I want to go go to the park"},
        {"hello there", "Hello there!", "hello there"},
        {"", "first", "first"},
        {"kept", "", "kept"},
        {"call the", "call the office", "call the office"},
        {"call the office", "the office", "call the office"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VoiceSttSendLogic::mergePhrase(QString::fromUtf8(c.committed), QString::fromUtf8(c.next)),
                  QString::fromUtf8(c.merged))
            << c.committed << " + " << c.next;
}

TEST(VoiceSttSendLogic, PauseIsClampedToOneToThreeHundredSeconds)
{
    // The argument is in seconds and the result in milliseconds: 0 is raised to 1 second, 600 is
    // cut to 300 seconds.
    EXPECT_EQ(VoiceSttSendLogic::clampedPauseMs(0), 1000);
    EXPECT_EQ(VoiceSttSendLogic::clampedPauseMs(600), 300000);
    EXPECT_EQ(VoiceSttSendLogic::clampedPauseMs(3), 3000);
    EXPECT_EQ(VoiceSttSendLogic::clampedPauseMs(-5), 1000);
}

TEST(VoiceSttSendLogic, AfterARestartAShortUnrelatedFinalIsDroppedButARelatedOneMerges)
{
    const QString committed = QStringLiteral("please remind me to call the office tomorrow morning");
    for (const auto &[finalText, kept] : {std::pair{"okay", false}, std::pair{"the office at nine", true}}) {
        QStringList sent;
        VoiceSttSendLogic logic([&](const QString &t) { sent << t; }, [](const QString &) {});
        logic.handleResult({QStringLiteral("please remind me to call the office"), true}, 3);
        logic.handleResult({QStringLiteral("please remind me to call the office tomorrow morning"), false}, 3);
        // Committing keeps the interim words "tomorrow morning" too, although no final result ever
        // confirmed them.
        logic.commitSession();
        EXPECT_EQ(logic.displayText(), committed);
        // "okay" has no word in common with the committed text and is dropped; "the office at
        // nine" shares "the office" and is merged.
        logic.handleResult({QString::fromUtf8(finalText), true}, 3);
        EXPECT_EQ(logic.displayText().contains(QString::fromUtf8(finalText)), kept) << finalText;
        // The timer has to run even after a dropped final, or the text committed before the
        // restart would wait without being sent.
        EXPECT_TRUE(logic.isSilenceTimerRunning());
    }
}

TEST(VoiceSttSendLogic, SendsTheMergedTextAfterThePauseAndShowsEachStep)
{
    // Both lists are declared before the logic because its callbacks hold references to them.
    QStringList sent;
    QStringList shown;
    VoiceSttSendLogic logic([&](const QString &t) { sent << t; }, [&](const QString &t) { shown << t; });
    logic.handleResult({QStringLiteral("hello"), false}, 1);
    logic.handleResult({QStringLiteral("hello world"), false}, 1);
    logic.handleResult({QStringLiteral("hello world."), true}, 1);
    logic.handleResult({QStringLiteral("how are"), false}, 1);
    // An interim replaces the interim before it, the final replaces the last interim, and the next
    // interim is appended to the final text.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("hello"), QStringLiteral("hello world"),
                                  QStringLiteral("hello world."), QStringLiteral("hello world. how are")}));
    QElapsedTimer clock;
    clock.start();
    // The pause is 1 second; the limit of 5 seconds ends the loop if nothing is ever sent.
    while (sent.isEmpty() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // This has to stop the test on failure, since first() must not be called on an empty list.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), QStringLiteral("hello world. how are"));
    // The buffer stays until the caller resets it after sending.
    EXPECT_TRUE(logic.hasBufferedSpeech());
    logic.reset();
    EXPECT_FALSE(logic.hasBufferedSpeech());
    EXPECT_EQ(shown.last(), QString());
}

TEST(VoiceSttSendLogic, SpeechActivityOnlyPostponesWhenSomethingIsBuffered)
{
    VoiceSttSendLogic logic([](const QString &) {}, [](const QString &) {});
    logic.notifySpeechActivity(3);
    EXPECT_FALSE(logic.isSilenceTimerRunning());
    logic.handleResult({QStringLiteral("words"), true}, 3);
    // Committing leaves the timer stopped but the words buffered, so the next speech activity
    // starts it again. With an empty buffer, as above, activity starts nothing.
    logic.commitSession();
    EXPECT_FALSE(logic.isSilenceTimerRunning());
    logic.notifySpeechActivity(3);
    EXPECT_TRUE(logic.isSilenceTimerRunning());
}
