/*
 * These tests run the system voice on the real espeak-ng synthesiser, with a fake player in place
 * of the sound device. Text goes into the service, its samples collect in the player, and the test
 * moves the playback forward by hand, which brings out word progress and completion. Several tests
 * therefore first wait for samples and then advance the player. The later ones check text
 * clean-up, voice ranking and value mappings, mostly through static functions that need no
 * synthesiser.
 */
#include "support/FakePcmPlayer.h"

#include "services/speech/EspeakSynthesizer.h"
#include "services/speech/TtsService.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <optional>

namespace
{

// One progress report as a half-open range of characters in the spoken text. The word "Hello" at
// the beginning would be 0 to 5.
struct HeardWord {
    UtteranceToken token;
    int start;
    int end;
};

// Runs the event loop until the condition holds or ten seconds pass.
template <typename Condition> bool waitUntilVoice(Condition condition)
{
    // The condition is tested before the deadline, so one that is already true returns without
    // running any events. The synthesiser works on another thread, and its results reach this one
    // through the event loop.
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The service owns the player through the unique_ptr, and the raw pointer is kept only to steer
// it. The player must be declared first because the service's initialiser uses it. The connection
// captures this, so a rig has to stay where it was built.
struct SystemVoiceRig {
    FakePcmPlayer *player = new FakePcmPlayer;
    TtsService tts{std::unique_ptr<PcmPlayer>(player)};
    QList<HeardWord> words;
    SystemVoiceRig()
    {
        QObject::connect(&tts, &SpeechEngine::progress, &tts, [this](UtteranceToken t, int s, int e) {
            words.append({t, s, e});
        });
    }
};

// Leaves the result empty until initialize has finished, so a test can tell "not yet" from
// "failed". The coroutine keeps references, so the service and the result must outlive it.
QCoro::Task<void> initializeInto(TtsService &tts, std::optional<bool> &result)
{
    result = co_await tts.initialize();
}

} // namespace

// Starting espeak-ng runs on its worker thread: the caller gets control back
// at once, and an utterance asked for meanwhile is spoken once it has started.
TEST(SystemVoice, StartingTheSynthesiserLeavesTheCallerFree)
{
    SystemVoiceRig rig;
    std::optional<bool> first;
    std::optional<bool> second;
    // Both calls are made before any event has run, so the second arrives while the first start is
    // still under way. Both have to end with true.
    QCoro::Task<void> a = initializeInto(rig.tts, first);
    QCoro::Task<void> b = initializeInto(rig.tts, second);
    EXPECT_FALSE(first.has_value());
    EXPECT_FALSE(rig.tts.isInitialized());
    // A token is handed out and the voice counts as speaking although the synthesiser is not up
    // yet. The wait for written samples below shows that the utterance was kept and not dropped.
    const UtteranceToken token = rig.tts.speak(QStringLiteral("Hello there"));
    ASSERT_NE(token, 0u);
    EXPECT_TRUE(rig.tts.isSpeaking());
    ASSERT_TRUE(waitUntilVoice([&] { return first.has_value() && second.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_TRUE(rig.tts.isInitialized());
    ASSERT_TRUE(waitUntilVoice([&] { return rig.player->written > 0; }));
    // Started once: a later call ends without waiting.
    std::optional<bool> again;
    // No events run between this call and the check, so the coroutine must have run to its end
    // without suspending.
    QCoro::Task<void> c = initializeInto(rig.tts, again);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again);
}

// espeak-ng speaks to samples; the words are reported as the player reaches
// them, in order, ending at the end of the text.
TEST(SystemVoice, WordProgressRisesToTheEndOfTheText)
{
    SystemVoiceRig rig;
    ASSERT_TRUE(TestUtil::await(rig.tts.initialize()));
    QSignalSpy started(&rig.tts, &SpeechEngine::playbackStarted);
    QSignalSpy completed(&rig.tts, &SpeechEngine::completed);
    const QString text = QStringLiteral("Hello there, my good friend");
    const UtteranceToken token = rig.tts.speak(text);
    ASSERT_NE(token, 0u);
    // Finishing means that all samples have been written. None have been played yet, so completion
    // must still be outstanding a few lines below.
    ASSERT_TRUE(waitUntilVoice([&] { return rig.player->finishing; }));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).value<UtteranceToken>(), token);
    EXPECT_GT(rig.player->rate, 0);
    EXPECT_GT(rig.player->written, rig.player->rate / 2); // more than half a second of speech
    EXPECT_TRUE(completed.isEmpty());
    // Advancing in small steps makes the word reports come out as the playback passes them. The
    // player closes once everything has been heard.
    while (rig.player->open)
        rig.player->advance(50);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).value<UtteranceToken>(), token);
    // The text has five words, so at least five reports are due.
    ASSERT_GE(rig.words.size(), 5);
    // Starting at -1 lets the first word begin at 0. Equal starts are accepted, but a report must
    // not go backwards.
    int lastStart = -1;
    for (const HeardWord &w : rig.words) {
        EXPECT_EQ(w.token, token);
        EXPECT_GE(w.start, lastStart);
        EXPECT_LT(w.start, w.end);
        lastStart = w.start;
    }
    EXPECT_EQ(rig.words.first().start, 0);
    // The text is 27 characters long and its last word runs from 21 to 27, so the final report has
    // to end at 27.
    EXPECT_EQ(rig.words.last().end, text.size());
    EXPECT_FALSE(rig.tts.isSpeaking());
}

// Stopping mid-sentence, or speaking something else, tells the owner of the
// old utterance that it was stopped; it never completes.
TEST(SystemVoice, StopAndReplacementReportStoppedToTheOwner)
{
    SystemVoiceRig rig;
    QSignalSpy stopped(&rig.tts, &SpeechEngine::stopped);
    QSignalSpy completed(&rig.tts, &SpeechEngine::completed);
    // No initialize call comes first, so speaking by itself has to get the synthesiser started.
    const UtteranceToken first = rig.tts.speak(QStringLiteral("One sentence that goes on for quite a while longer."));
    ASSERT_TRUE(waitUntilVoice([&] { return rig.player->written > 0; }));
    // Plays 200 ms, so the first utterance is replaced while it is being heard and not before its
    // audio exists.
    rig.player->advance(200);
    const UtteranceToken second = rig.tts.speak(QStringLiteral("Another one."));
    ASSERT_NE(first, second);
    // The stop is reported during the second speak call, with the token of the old utterance,
    // before any event is handled.
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).value<UtteranceToken>(), first);
    ASSERT_TRUE(waitUntilVoice([&] { return rig.player->written > 0 && rig.player->open; }));
    rig.tts.stop();
    ASSERT_EQ(stopped.count(), 2);
    EXPECT_EQ(stopped.at(1).at(0).value<UtteranceToken>(), second);
    // Late audio of the stopped utterances plays nothing and completes nothing.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    // Five more seconds would play out a short text if the player were still open, so a completion
    // that should not come would show up here.
    rig.player->advance(5000);
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_FALSE(rig.tts.isSpeaking());
    rig.tts.stop(); // idle: harmless
    EXPECT_EQ(stopped.count(), 2);
}

// A token of 0 means that nothing will be spoken. The tag and the inline code are not blank as
// given, but nothing remains of them once the markup is stripped.
TEST(SystemVoice, BlankTextSpeaksNothing)
{
    SystemVoiceRig rig;
    for (const QString &text : {QString(), QStringLiteral("   "), QStringLiteral("<br>"), QStringLiteral("`x`")})
        EXPECT_EQ(rig.tts.speak(text), 0u) << text.toStdString();
}

TEST(SystemVoice, VoicesComeFromEspeakWithLocaleTags)
{
    SystemVoiceRig rig;
    ASSERT_TRUE(TestUtil::await(rig.tts.initialize()));
    ASSERT_FALSE(rig.tts.voices().isEmpty());
    EXPECT_FALSE(rig.tts.getVoicesForLanguage(QStringLiteral("en")).isEmpty());
    // With no voice chosen, the American English voice is picked for en-US.
    ASSERT_TRUE(rig.tts.voiceName().has_value());
    // The iterators come from separate calls of voices(), which works only while it hands out the
    // same list. A fresh copy for each call would make the comparison with end() meaningless.
    const auto chosen = std::find_if(rig.tts.voices().begin(), rig.tts.voices().end(), [&](const auto &v) {
        return v.value(QStringLiteral("name")) == *rig.tts.voiceName();
    });
    ASSERT_NE(chosen, rig.tts.voices().end());
    EXPECT_EQ(chosen->value(QStringLiteral("locale")), QStringLiteral("en-US"));
}

// Code is left out and not read aloud: a fenced block is replaced by a short phrase, inline code
// disappears together with its surplus space. A link keeps its label, bracketed prompt and memory
// notes go even across a line break, and longer runs of blank lines shrink to one.
TEST(SystemVoice, StripsMarkdownAsTheVoiceSpeaksIt)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"**Hi** _there_", "Hi there"},
        {"```\ncode\n```", "code block omitted"},
        {"[see](x)", "see"},
        {"![cat](pic.png)", "!cat"},
        {"![](pic.png)tail", "tail"},
        {"# Title\n- one\n2. two", "Title\none\ntwo"},
        {"a `b` c", "a c"},
        {"x [IMG_PROMPT: a\nb] y [MEMORY: k] <b>z</b>", "x y z"},
        {"---\ntext", "text"},
        {"a\n\n\n\nb", "a\n\nb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TtsService::stripMarkdown(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST(SystemVoice, VoiceRankingAndQualityLabels)
{
    using V = TtsService::VoiceMap;
    // Quality counts before locale: both British voices come ahead of the American ones because
    // their names promise more. The input is not in the expected order, so a sort that did nothing
    // would fail.
    const QList<V> sorted = TtsService::sortedVoices({
        V{{"name", "Plain"}, {"locale", "en-US"}},
        V{{"name", "Small compact"}, {"locale", "en-US"}},
        V{{"name", "en-us-x-abc-local"}, {"locale", "en-US"}},
        V{{"name", "Nice Enhanced"}, {"locale", "en-GB"}},
        V{{"name", "Best Premium"}, {"locale", "en-GB"}},
    });
    QStringList names;
    for (const V &v : sorted)
        names.append(v.value("name"));
    EXPECT_EQ(names, (QStringList{"Best Premium", "Nice Enhanced", "en-us-x-abc-local", "Plain", "Small compact"}));
    // The label is derived from the name alone. A name with "-local" counts as Enhanced, and one
    // without any known mark is Standard.
    EXPECT_EQ(TtsService::getVoiceQualityLabel("x premium"), "Premium");
    EXPECT_EQ(TtsService::getVoiceQualityLabel("x-local"), "Enhanced");
    EXPECT_EQ(TtsService::getVoiceQualityLabel("x compact"), "Compact");
    EXPECT_EQ(TtsService::getVoiceQualityLabel("x"), "Standard");
}

TEST(SystemVoice, RatePitchAndLocaleMappings)
{
    struct Case {
        double rate;
        int wpm;
    };
    // Rates outside 0 to 1 are held at the ends, so 1.7 gives 450 and -1 gives 80. The middle is
    // 175 and not the mean of 265, so the mapping is not one straight line.
    for (const Case c : {Case{0.0, 80}, Case{0.5, 175}, Case{1.0, 450}, Case{1.7, 450}, Case{-1, 80}})
        EXPECT_EQ(EspeakSynthesizer::wordsPerMinute(c.rate), c.wpm) << c.rate;
    EXPECT_EQ(EspeakSynthesizer::espeakPitch(0.2), 0);
    EXPECT_EQ(EspeakSynthesizer::espeakPitch(1.0), 50);
    EXPECT_EQ(EspeakSynthesizer::espeakPitch(2.0), 100);
    EXPECT_EQ(EspeakSynthesizer::localeTag("en-gb"), "en-GB");
    // The parts of a tag are cased by kind: a two-letter region becomes upper case, the
    // four-letter script gets a capital, and the language and longer parts stay in lower case.
    EXPECT_EQ(EspeakSynthesizer::localeTag("cmn-latn-pinyin"), "cmn-Latn-pinyin");
    EXPECT_EQ(EspeakSynthesizer::localeTag("fr"), "fr");
    TtsService tts{std::make_unique<FakePcmPlayer>()};
    // The setters limit what they store: 1.7 is held at the upper rate of 1.0 and 0.2 is raised to
    // the lowest pitch of 0.5. No synthesiser has been started for this.
    tts.setSpeechRate(1.7);
    tts.setPitch(0.2);
    EXPECT_EQ(tts.speechRate(), 1.0);
    EXPECT_EQ(tts.pitch(), 0.5);
}

TEST(SystemVoice, SentenceEnginesAreTheStreamingOnes)
{
    for (const char *id : {"kokoro", "kokoro_remote", "elevenlabs", "grok"})
        EXPECT_TRUE(TtsEngine::usesSentenceStreaming(QString::fromLatin1(id))) << id;
    // An unknown id is treated like the system voice, so a new streaming engine has to be made
    // known to this function.
    for (const char *id : {"native", "", "other"})
        EXPECT_FALSE(TtsEngine::usesSentenceStreaming(QString::fromLatin1(id))) << id;
}
