// The voice conversation loop against a scripted recogniser, chat and speech
// engines on a clock moved by hand.
#include "VoiceLoopFakes.h"
#include "support/FakeSpeechEngine.h"

#include "support/FakeSettingsServices.h"
#include "support/TestUtil.h"

#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/voice/VoiceInputPanelModel.h"
#include "services/speech/CallService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

namespace
{

using State = VoiceInputPanelModel::State;

// Compared word for word once the third start in a row has failed, so rewording the notice in the
// panel means changing this text too.
const QString kGaveUpNotice =
    QStringLiteral("Could not start listening. Check Microphone and Speech Recognition in Settings → Privacy.");

// Owns the scripted chat, recogniser, clock and engines and hands the panel plain pointers to the
// first three, so they must outlive it. A test that loops over cases builds a new panel for each
// pass but keeps the same fakes, and so has to clear whatever it counts or compares from the pass
// before.
class VoiceLoop : public ::testing::Test
{
protected:
    // The baseline is on-device Whisper for listening, the system voice for speaking and
    // continuous conversation on. Tests call change() for what differs, before open() unless the
    // switch itself is under test.
    void SetUp() override
    {
        settings = std::make_unique<SettingsProvider>(quietSettingsServices());
        change([](AppSettings &s) {
            s.voiceSttProvider = QStringLiteral("whisper");
            s.whisperModelId = QStringLiteral("tiny");
            s.voiceTtsProvider = QStringLiteral("native");
            s.voiceContinuousConversation = true;
        });
    }
    // The panel still points at the settings provider, so it goes first. Its destructor also ends
    // speech and clears flags, which needs the provider and the fakes alive.
    void TearDown() override
    {
        panel.reset();
        settings.reset();
    }
    // Edits a copy of the current settings and writes the whole set back, so fields the edit
    // leaves alone keep their values. Waiting for the update means the next line of a test already
    // sees the new settings.
    void change(const std::function<void(AppSettings &)> &edit)
    {
        AppSettings s = settings->settings();
        edit(s);
        TestUtil::await(settings->updateSettings(s));
    }
    // The fakes go in before setUp(), which is where the panel starts to use them. Loops reset the
    // old panel before they come back here: assigning over a live one would construct the new
    // panel first and destroy the old one after it, while both share the same chat and recogniser.
    void open()
    {
        panel = std::make_unique<VoiceInputPanelModel>();
        panel->setChatForTesting(&chat);
        panel->setRecognizerForTesting(&recognizer);
        panel->setSchedulerForTesting(&clock);
        panel->setSettingsProvider(settings.get());
        panel->setUp();
        // A failed ASSERT in a helper returns from the helper only; the test that called it
        // carries on, so later failures in the same test may only be consequences of this one.
        ASSERT_TRUE(panel->initialized());
    }
    // Opens the panel, starts listening and says a phrase: the turn is sent.
    void sendTurn(const QString &words = QStringLiteral("Hello there"))
    {
        // Tests that need something done between opening and speaking call open() themselves; the
        // others can rely on this.
        if (!panel) open();
        panel->orbTapped();
        ASSERT_EQ(panel->state(), State::Listening);
        recognizer.hear(words, true);
        ASSERT_EQ(panel->state(), State::Thinking);
    }
    // Moves the clock by whole poll intervals, so the panel looks at the chat as many times as
    // asked while it is following a reply. When it is not polling, this is just time passing.
    void tick(int count = 1) { clock.advance(qint64(VoiceInputPanelModel::kReplyPollMs) * count); }
    // Makes the chat a group. A speaker's order is its position in the list, and the number beside
    // its id is the Kokoro voice its replies should be spoken with. The group flag is never
    // cleared here, so a test covering both kinds of chat must run the plain one first.
    void setParticipants(const QList<std::pair<QString, int>> &speakers)
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        int order = 0;
        for (const auto &[id, speaker] : speakers)
            list.push_back({{"id", id.toStdString()},
                            {"modelId", "m"},
                            {"displayName", id.toStdString()},
                            {"order", order++},
                            {"kokoroSpeakerId", speaker}});
        chat.chat.settings = JsonObject(nlohmann::ordered_json{{"participants", list}});
        chat.group = true;
    }

    // Declared before the recogniser, which is constructed with a reference to it; members are
    // built in this order and destroyed in reverse.
    ManualScheduler clock;
    ScriptedRecognizer recognizer{clock};
    ScriptedChat chat;
    ScopedSpeechEngines engines;
    std::unique_ptr<SettingsProvider> settings;
    // Last, so that even without TearDown it would be destroyed before the things it points to.
    std::unique_ptr<VoiceInputPanelModel> panel;
};

TEST_F(VoiceLoop, WhisperSendsEachFinalPhraseAndIgnoresBlankOnes)
{
    open();
    EXPECT_TRUE(chat.voiceActive);
    panel->orbTapped();
    EXPECT_EQ(panel->state(), State::Listening);
    EXPECT_EQ(recognizer.initializedWith, QStringList{QStringLiteral("whisper")});
    // A final phrase of only spaces is no phrase: nothing is sent and the session stays open.
    // Sending is decided on the trimmed text, which is also why " Hello there " below reaches the
    // chat without its outer spaces.
    recognizer.hear(QStringLiteral("   "), true);
    EXPECT_TRUE(chat.sent.isEmpty());
    EXPECT_EQ(panel->state(), State::Listening);
    // A partial result is only shown. The later final one replaces it rather than being appended,
    // otherwise the words would be sent twice.
    recognizer.hear(QStringLiteral("Hello the"), false);
    EXPECT_EQ(panel->transcript(), QStringLiteral("Hello the"));
    EXPECT_EQ(panel->userTextShown(), QStringLiteral("Hello the"));
    recognizer.hear(QStringLiteral(" Hello there "), true);
    EXPECT_EQ(chat.sent, QStringList{QStringLiteral("Hello there")});
    EXPECT_EQ(panel->state(), State::Thinking);
    // The position in the chat's list from which the reply is looked for. The list was empty, so
    // it is 0; with one earlier message it would be 1, and that message would not be taken for the
    // answer.
    EXPECT_EQ(panel->replyStartIndex(), 0);
    EXPECT_GE(recognizer.cancels, 1);
    EXPECT_TRUE(panel->transcript().isEmpty());
    EXPECT_TRUE(panel->isPolling());
}

TEST_F(VoiceLoop, FailedStartsRetryAfterOneThenTwoSecondsThenGiveUp)
{
    // One scripted failure for each start the panel is expected to make: the tap and two retries.
    recognizer.startResults = {false, false, false};
    open();
    panel->orbTapped();
    // A failed start does not leave Listening while a retry is due; only the notice, the spinner
    // and capturing() tell it apart from a microphone that is really open.
    EXPECT_EQ(panel->state(), State::Listening);
    EXPECT_EQ(panel->notice(), QStringLiteral("Retrying microphone…"));
    EXPECT_TRUE(panel->orbBusy()); // the spinner while waiting for the restart
    EXPECT_FALSE(panel->capturing());
    // The restart fires after 1 s; the safe restart pauses 200 ms before starting.
    clock.advance(1199);
    EXPECT_EQ(recognizer.startTimes.size(), 1);
    clock.advance(1);
    ASSERT_EQ(recognizer.startTimes.size(), 2);
    EXPECT_EQ(recognizer.startTimes.at(1), 1200);
    // The second wait is 2000 ms plus the same 200 ms pause, counted from the failed start at
    // 1200, so the third start falls at 3400. Stopping 1 ms short and then adding it pins the
    // delay exactly.
    clock.advance(2199);
    EXPECT_EQ(recognizer.startTimes.size(), 2);
    clock.advance(1);
    ASSERT_EQ(recognizer.startTimes.size(), 3);
    EXPECT_EQ(recognizer.startTimes.at(2), 3400);
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_EQ(panel->notice(), kGaveUpNotice);
    // A minute later there is still no fourth start, so giving up leaves no retry behind on the
    // clock.
    clock.advance(60000);
    EXPECT_EQ(recognizer.startTimes.size(), 3);
}

TEST_F(VoiceLoop, ASpokenReplyListensAgainAfter400msOnlyWithContinuousConversation)
{
    for (const bool continuous : {true, false}) {
        SCOPED_TRACE(continuous);
        change([&](AppSettings &s) { s.voiceContinuousConversation = continuous; });
        // The chat, recogniser and engine live through both passes; without clearing them the
        // second pass would find the first one's reply and its start times.
        chat.list.clear();
        recognizer.startTimes.clear();
        engines.native.spoken.clear();
        open();
        sendTurn();
        // The Markdown marks must be gone both from the text on show and from what is spoken.
        chat.reply(QStringLiteral("a1"), QStringLiteral("Hello **there**"));
        tick();
        EXPECT_EQ(panel->state(), State::Responding);
        EXPECT_EQ(panel->responseText(), QStringLiteral("Hello there"));
        EXPECT_TRUE(engines.native.spoken.isEmpty()); // nothing while the reply is written
        chat.finish();
        // The system voice gets the reply in one piece, so it has to wait for a poll that finds
        // the chat finished.
        tick();
        EXPECT_EQ(engines.native.spoken, QStringList{QStringLiteral("Hello there")});
        EXPECT_EQ(panel->state(), State::Speaking);
        EXPECT_TRUE(panel->hintKey().isEmpty());
        EXPECT_EQ(panel->accentRole(), VoiceInputPanelModel::Accent::Secondary);
        engines.native.finish();
        EXPECT_EQ(panel->state(), State::Idle);
        // The wait counts from the end of the speech. One start is already recorded from
        // sendTurn(), so the count goes from 1 to 2 at 400 ms with continuous conversation and
        // stays at 1 without it.
        clock.advance(399);
        EXPECT_EQ(recognizer.startTimes.size(), 1);
        clock.advance(1);
        EXPECT_EQ(recognizer.startTimes.size(), continuous ? 2 : 1);
        EXPECT_EQ(panel->state(), continuous ? State::Listening : State::Idle);
        panel.reset();
    }
}

TEST_F(VoiceLoop, ToolTracesAreNeverSpoken)
{
    // The plain chat must come first, because setParticipants() leaves the chat a group for good.
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group);
        chat.list.clear();
        engines.native.spoken.clear();
        if (group) setParticipants({{QStringLiteral("p1"), 1}, {QStringLiteral("p2"), 2}});
        open();
        sendTurn();
        chat.reply(QStringLiteral("t1"), QStringLiteral("Tool call: web_search {\"q\": \"x\"}"), QStringLiteral("p1"));
        chat.reply(QStringLiteral("a1"), QStringLiteral("First answer."), QStringLiteral("p1"));
        chat.reply(QStringLiteral("t2"), QStringLiteral("🔧 MCP call: fetch"), QStringLiteral("p2"));
        // In the plain chat the list now ends with two traces, so taking simply the last message
        // as the reply would speak "MCP call: time". The answer before them has to be found
        // instead.
        chat.reply(QStringLiteral("t3"), QStringLiteral("MCP call: time"), QStringLiteral("p2"));
        if (group) chat.reply(QStringLiteral("a2"), QStringLiteral("Second answer."), QStringLiteral("p2"));
        chat.finish();
        // Finishing an utterance as soon as it is seen lets a group move on to its next reply.
        // Twenty ticks is a fixed limit, so a panel that never speaks fails the comparison below
        // instead of hanging the test.
        for (int i = 0; i < 20; ++i) {
            tick();
            if (engines.native.isSpeaking()) engines.native.finish();
        }
        const QStringList expected =
            group ? QStringList{QStringLiteral("First answer."), QStringLiteral("Second answer.")}
                  : QStringList{QStringLiteral("First answer.")};
        EXPECT_EQ(engines.native.spoken, expected);
        panel.reset();
    }
}

// A turn that produces nothing to say returns to idle with any engine: a reply
// of only code, a refused send, a failed reply.
TEST_F(VoiceLoop, ATurnWithNothingToSayEndsInIdle)
{
    // One row is one way for a turn to stay silent. Both a whole-text voice and a streaming one
    // are covered, since they take the reply by different paths.
    struct Case {
        const char *name;
        const char *engine;
        bool acceptsSends;
        const char *reply; // nullptr: no reply at all
    };
    const Case cases[] = {
        {"code only, system voice", "native", true, "```python\nprint(1)\n```"},
        {"code only, streaming voice", "kokoro", true, "```python\nprint(1)\n```"},
        {"send refused", "native", false, nullptr},
        {"reply failed", "native", true, nullptr},
        {"reply failed, streaming voice", "kokoro", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        change([&](AppSettings &s) { s.voiceTtsProvider = QString::fromLatin1(c.engine); });
        chat.list.clear();
        chat.acceptsSends = c.acceptsSends;
        open();
        // Holds for the refused send as well: the panel is in Thinking straight after the phrase,
        // and only what follows brings it back to Idle.
        sendTurn();
        if (c.reply) chat.reply(QStringLiteral("a1"), QString::fromUtf8(c.reply));
        // This poll sees the code block while the chat is still busy. A streaming voice could be
        // fed at this point, so the empty fed list below also proves that code is not let through
        // early.
        tick();
        chat.finish();
        tick(2);
        EXPECT_EQ(panel->state(), State::Idle);
        EXPECT_FALSE(panel->isPolling());
        EXPECT_FALSE(panel->awaitingReply());
        EXPECT_TRUE(engines.native.spoken.isEmpty());
        EXPECT_TRUE(engines.kokoro.spoken.isEmpty());
        EXPECT_TRUE(engines.kokoro.fed.isEmpty());
        panel.reset();
    }
}

TEST_F(VoiceLoop, AStreamingVoiceIsFedOnlyWhatEachTickAdded)
{
    change([](AppSettings &s) { s.voiceTtsProvider = QStringLiteral("kokoro"); });
    open();
    EXPECT_EQ(engines.kokoro.initializeCalls, 1); // prepared when the panel opened
    sendTurn();
    chat.reply(QStringLiteral("a1"), QStringLiteral("Hello there. How"));
    tick();
    EXPECT_EQ(panel->state(), State::Speaking);
    EXPECT_EQ(engines.kokoro.fed, QStringList{QStringLiteral("Hello there. How")});
    // The same message id grows, as it does while an answer is being written. What was fed is
    // compared with the cleaned text: "Hello there. How" is already out, so only " are you?"
    // follows, without the asterisks. The second tick finds nothing new and must feed nothing.
    chat.reply(QStringLiteral("a1"), QStringLiteral("Hello there. How are *you*?"));
    tick();
    tick();
    EXPECT_EQ(engines.kokoro.fed, (QStringList{QStringLiteral("Hello there. How"), QStringLiteral(" are you?")}));
    // The stream stays open while the chat is busy, even when a poll brings no new text, since
    // more may follow.
    EXPECT_EQ(engines.kokoro.finishedStreams, 0);
    chat.finish();
    tick();
    EXPECT_EQ(engines.kokoro.finishedStreams, 1);
    // Following the chat and speaking end separately: polling stops once the text is complete, but
    // the state stays Speaking until the engine reports that its audio is over.
    EXPECT_FALSE(panel->isPolling());
    EXPECT_EQ(panel->state(), State::Speaking);
    engines.kokoro.finish();
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_TRUE(engines.native.spoken.isEmpty());
}

TEST_F(VoiceLoop, AnEngineThatCannotSpeakFallsBackToTheSystemVoice)
{
    // The chosen engine refuses to initialise, so the whole reply must come from the system voice
    // and the turn must still end normally.
    change([](AppSettings &s) { s.voiceTtsProvider = QStringLiteral("elevenlabs"); });
    engines.eleven.initializeAnswer = false; // no key: never streams
    open();
    sendTurn();
    chat.reply(QStringLiteral("a1"), QStringLiteral("Spoken anyway."));
    chat.finish();
    tick();
    EXPECT_TRUE(engines.eleven.spoken.isEmpty());
    EXPECT_EQ(engines.native.spoken, QStringList{QStringLiteral("Spoken anyway.")});
    engines.native.fail(); // an engine error ends the utterance like its end
    EXPECT_EQ(panel->state(), State::Idle);
}

TEST_F(VoiceLoop, GroupRepliesAreSpokenInOrderEachWithItsOwnVoice)
{
    change([](AppSettings &s) { s.voiceTtsProvider = QStringLiteral("kokoro"); });
    setParticipants({{QStringLiteral("p1"), 3}, {QStringLiteral("p2"), 5}, {QStringLiteral("p3"), 7}});
    open();
    sendTurn();
    chat.reply(QStringLiteral("a"), QStringLiteral("First reply."), QStringLiteral("p1"));
    // With the chat busy, the last reply may still be growing, so five polls speak nothing.
    tick(5);
    // The last reply is never taken while the chat is busy.
    EXPECT_TRUE(engines.kokoro.spoken.isEmpty());
    EXPECT_EQ(panel->state(), State::Responding);
    // A newer reply shows that "a" is complete, which frees it to be spoken although the chat is
    // still busy.
    chat.reply(QStringLiteral("b"), QStringLiteral("Second reply."), QStringLiteral("p2"));
    tick(3);
    EXPECT_EQ(engines.kokoro.spoken, QStringList{QStringLiteral("First reply.")});
    EXPECT_EQ(panel->speakingGroupMessageId(), QStringLiteral("a"));
    // A reply of only code has nothing to say: skipped.
    chat.reply(QStringLiteral("c"), QStringLiteral("```python\nx = 1\n```"), QStringLiteral("p3"));
    tick(4);
    EXPECT_EQ(engines.kokoro.spoken.size(), 1); // the second waits for the first
    // The end of one utterance starts the next at once, without a tick. "b" is free by now because
    // "c" came after it.
    engines.kokoro.finish();
    EXPECT_EQ(engines.kokoro.spoken, (QStringList{QStringLiteral("First reply."), QStringLiteral("Second reply.")}));
    chat.reply(QStringLiteral("d"), QStringLiteral("Fourth reply."), QStringLiteral("p1"));
    // "c" has only code and is passed over, which leaves "d". It is the last reply of a busy chat
    // and so is held back just as "a" was, until chat.finish() below.
    engines.kokoro.finish();
    EXPECT_EQ(panel->state(), State::Responding); // "d" is last and the chat still busy
    tick(4);
    EXPECT_EQ(engines.kokoro.spoken.size(), 2);
    chat.finish();
    tick(4);
    EXPECT_EQ(engines.kokoro.spoken, (QStringList{QStringLiteral("First reply."), QStringLiteral("Second reply."),
                                                  QStringLiteral("Fourth reply.")}));
    // Voices follow the sender: "a" and "d" come from p1 with voice 3 and "b" from p2 with voice
    // 5. Voice 7 is missing because p3's only reply was skipped.
    EXPECT_EQ(engines.kokoro.voices, (QList<int>{3, 5, 3}));
    engines.kokoro.finish();
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_FALSE(panel->isPolling());
    EXPECT_TRUE(engines.native.spoken.isEmpty());
}

// A chosen voice that fails before any of a reply is heard (no pack, no audio
// came back) leaves that reply to the system voice, as one that refuses at
// once does; one that fails once its audio has started ends the utterance.
TEST_F(VoiceLoop, AReplyTheChosenVoiceCouldNotProduceIsSpokenByTheSystemVoice)
{
    change([](AppSettings &s) { s.voiceTtsProvider = QStringLiteral("kokoro"); });
    setParticipants({{QStringLiteral("p1"), 3}, {QStringLiteral("p2"), 5}});
    open();
    sendTurn();
    chat.reply(QStringLiteral("a"), QStringLiteral("First reply."), QStringLiteral("p1"));
    chat.reply(QStringLiteral("b"), QStringLiteral("Second reply."), QStringLiteral("p2"));
    chat.finish();
    tick(3);
    ASSERT_EQ(engines.kokoro.spoken, QStringList{QStringLiteral("First reply.")});
    // The same reply goes to the system voice at once, so the panel stays in Speaking and still
    // names "a" as the message being read.
    engines.kokoro.fail(); // nothing of it was heard
    EXPECT_EQ(engines.native.spoken, QStringList{QStringLiteral("First reply.")});
    EXPECT_EQ(panel->state(), State::Speaking);
    EXPECT_EQ(panel->speakingGroupMessageId(), QStringLiteral("a"));
    // The fallback covers that one reply only: the next goes to the chosen voice again.
    engines.native.finish();
    ASSERT_EQ(engines.kokoro.spoken, (QStringList{QStringLiteral("First reply."), QStringLiteral("Second reply.")}));
    // Marks the audio as started. From here a failure must not hand the reply over, or the
    // listener would hear its beginning twice; since "b" is the last reply, the turn simply ends.
    engines.kokoro.play();
    engines.kokoro.fail(); // failed while it was heard
    EXPECT_EQ(engines.native.spoken.size(), 1);
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_FALSE(panel->isPolling());
}

TEST_F(VoiceLoop, StoppingWhileAReplyIsFollowedStopsTheReply)
{
    // viaOrb picks the orb over the stop button, and longPress counts only when viaOrb is set.
    // replyText decides whether the stop comes in Thinking or in Responding.
    struct Case {
        const char *name;
        bool replyText;
        bool viaOrb;
        bool longPress;
    };
    const Case cases[] = {
        {"stop button, thinking", false, false, false}, {"stop button, responding", true, false, false},
        {"orb, thinking", false, true, false},          {"orb, responding", true, true, false},
        {"long press, responding", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chat.list.clear();
        chat.stops = 0;
        open();
        sendTurn();
        if (c.replyText) {
            chat.reply(QStringLiteral("a1"), QStringLiteral("Partial"));
            tick();
            ASSERT_EQ(panel->state(), State::Responding);
        }
        EXPECT_TRUE(panel->processing());
        EXPECT_EQ(panel->accentRole(), VoiceInputPanelModel::Accent::Tertiary);
        if (!c.viaOrb)
            panel->stopEverything();
        else if (c.longPress)
            panel->orbLongPressed();
        else
            panel->orbTapped();
        // While the reply is still being followed, a stop reaches the chat too, and exactly once
        // whichever control was used.
        EXPECT_EQ(chat.stops, 1);
        EXPECT_EQ(panel->state(), State::Idle);
        EXPECT_FALSE(panel->isPolling());
        EXPECT_TRUE(panel->responseText().isEmpty());
        // The partial text is still in the chat's list, so five more ticks would pick it up if
        // polling had survived the stop.
        tick(5);
        EXPECT_TRUE(engines.native.spoken.isEmpty());
        panel.reset();
    }
}

// Unlike a stop while the reply is being followed, a tap during speech silences the panel but lets
// the chat go on writing.
TEST_F(VoiceLoop, AnOrbTapWhileSpeakingEndsTheTurn)
{
    setParticipants({{QStringLiteral("p1"), 1}, {QStringLiteral("p2"), 2}, {QStringLiteral("p3"), 3}});
    open();
    sendTurn();
    chat.reply(QStringLiteral("a"), QStringLiteral("One."), QStringLiteral("p1"));
    // The second reply is what lets "One." be spoken while the chat is busy; it is also the one
    // waiting its turn, and the tap must drop it.
    chat.reply(QStringLiteral("b"), QStringLiteral("Two."), QStringLiteral("p2"));
    tick(3);
    ASSERT_EQ(panel->state(), State::Speaking);
    ASSERT_EQ(engines.native.spoken, QStringList{QStringLiteral("One.")});
    panel->orbTapped();
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_FALSE(panel->isPolling());
    EXPECT_FALSE(panel->speakingGroupMessageId());
    EXPECT_FALSE(engines.native.isSpeaking());
    EXPECT_EQ(chat.stops, 0); // the replies are still written into the chat
    // More replies arrive and the chat finishes: none of them is spoken.
    chat.reply(QStringLiteral("c"), QStringLiteral("Three."), QStringLiteral("p3"));
    tick(5);
    chat.finish();
    tick(5);
    EXPECT_EQ(engines.native.spoken, QStringList{QStringLiteral("One.")});
    EXPECT_EQ(panel->state(), State::Idle);
    // The only start is the one from sendTurn(): cutting the speech short does not reopen the
    // microphone, even though continuous conversation is on.
    EXPECT_EQ(recognizer.startTimes.size(), 1);
}

// Another speaker (a read-aloud button) replacing the panel's speech ends the
// turn instead of leaving the panel speaking forever.
TEST_F(VoiceLoop, SpeechReplacedByAnotherSpeakerEndsTheTurn)
{
    open();
    sendTurn();
    chat.reply(QStringLiteral("a1"), QStringLiteral("Long answer."));
    chat.finish();
    tick();
    ASSERT_EQ(panel->state(), State::Speaking);
    // Speaks on the engine directly, past the panel, so the panel's own utterance is displaced
    // without having finished.
    engines.native.speak(QStringLiteral("Someone else"));
    EXPECT_EQ(panel->state(), State::Idle);
    // Well past the 400 ms after which a reply heard to its end would reopen listening; here the
    // other speaker is talking and the microphone must stay closed.
    clock.advance(1000);
    EXPECT_EQ(recognizer.startTimes.size(), 1);
}

TEST_F(VoiceLoop, WithoutASystemRecognizerOnlyWhisperListens)
{
    struct Case {
        const char *name;
        const char *stored;
        bool systemAvailable;
        bool model;
        bool microphone;
        const char *notice; // nullptr: listening
        // Has a default so that only the last row needs to name it.
        bool microphoneMissing = false;
    };
    const Case cases[] = {
        {"system stored, none on this machine", "system", false, true, true, nullptr},
        {"system stored, no Whisper model", "system", false, false, true,
         "On-device listening requires a Whisper speech model. Open Voice Settings and download Tiny (or another) "
         "Whisper model, then try again."},
        {"Whisper chosen, no model", "whisper", true, false, true,
         "Download a Whisper speech model in Voice Settings to use on-device listening."},
        {"microphone refused", "whisper", false, true, false,
         "Microphone access is required. Check that a microphone is connected and not muted in your desktop's "
         "sound settings."},
        // Nothing to give access to: the notice says none was found.
        {"no microphone at all", "whisper", false, true, false,
         "No microphone was found. Connect one and check that it is not muted in your desktop's sound settings.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        change([&](AppSettings &s) { s.voiceSttProvider = QString::fromLatin1(c.stored); });
        recognizer.systemAvailable = c.systemAvailable;
        recognizer.whisperModel = c.model ? std::optional<QString>(QStringLiteral("tiny")) : std::nullopt;
        recognizer.microphone = c.microphone;
        recognizer.microphoneMissing = c.microphoneMissing;
        // The recogniser is shared by the rows, so a row that must not initialise it would
        // otherwise see the engine recorded by an earlier one.
        recognizer.initializedWith.clear();
        recognizer.initialized = false;
        open();
        panel->orbTapped();
        if (c.notice) {
            EXPECT_EQ(panel->state(), State::Idle);
            EXPECT_EQ(panel->notice(), QString::fromUtf8(c.notice));
            // What is missing is found out before any engine is initialised, so a refusal leaves
            // the recogniser untouched.
            EXPECT_TRUE(recognizer.initializedWith.isEmpty());
        } else {
            EXPECT_EQ(panel->state(), State::Listening);
            EXPECT_TRUE(panel->notice().isEmpty());
            EXPECT_EQ(recognizer.initializedWith, QStringList{QStringLiteral("whisper")});
        }
        // In the two rows that store "system", the saved choice itself is changed to "whisper",
        // even where the model is missing and listening cannot begin.
        if (!c.systemAvailable && c.microphone) {
            EXPECT_EQ(settings->settings().voiceSttProvider, QStringLiteral("whisper"));
        }
        panel.reset();
    }
}

TEST_F(VoiceLoop, TheMicrophoneStopsForReviewBeforeSending)
{
    open();
    panel->orbTapped();
    // With no words there is nothing to review, so the panel goes straight back to Idle.
    panel->pauseForReview(); // nothing heard
    EXPECT_EQ(panel->state(), State::Idle);
    panel->orbTapped();
    recognizer.hear(QStringLiteral("Book a table"), false);
    panel->orbTapped(); // the orb stops the microphone too
    EXPECT_EQ(panel->state(), State::Review);
    EXPECT_EQ(panel->userTextShown(), QStringLiteral("Book a table"));
    EXPECT_EQ(panel->hintKey(), QStringLiteral("voiceConvoHintIdle"));
    // A final phrase normally sends itself. Arriving after the stop it must neither be sent nor
    // replace the text under review.
    recognizer.hear(QStringLiteral("ignored after the stop"), true);
    EXPECT_TRUE(chat.sent.isEmpty());
    panel->discardReview();
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_TRUE(panel->transcript().isEmpty());
    panel->orbTapped();
    recognizer.hear(QStringLiteral("Book a table for two"), false);
    panel->pauseForReview();
    panel->sendReview();
    EXPECT_EQ(chat.sent, QStringList{QStringLiteral("Book a table for two")});
    EXPECT_EQ(panel->state(), State::Thinking);
}

TEST_F(VoiceLoop, RecognizerErrorsAndSessionEnds)
{
    open();
    panel->orbTapped();
    recognizer.sendStatus(QStringLiteral("listening"));
    EXPECT_TRUE(panel->capturing());
    EXPECT_EQ(panel->hintKey(), QStringLiteral("voiceConvoHintListening"));
    // A session the recogniser ended is reopened 300 ms later (+200 ms pause).
    recognizer.sendStatus(QStringLiteral("notListening"));
    EXPECT_FALSE(panel->capturing());
    // 300 ms plus the 200 ms pause makes 500, so at 499 the session must still be closed.
    clock.advance(499);
    EXPECT_EQ(recognizer.startTimes.size(), 1);
    clock.advance(1);
    EXPECT_EQ(recognizer.startTimes.size(), 2);
    // A benign error restarts after 400 ms.
    recognizer.sendError(QStringLiteral("error_no_match"));
    // 400 ms plus the 200 ms pause, the sum at which the third start is due.
    clock.advance(600);
    EXPECT_EQ(recognizer.startTimes.size(), 3);
    // Errors pile up to the limit.
    for (int i = 0; i < 5; ++i)
        recognizer.sendError(QStringLiteral("audio device lost"));
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_EQ(panel->notice(), QStringLiteral("Microphone unavailable. End call mode and try again."));
    // A microphone that gives no audio says so as it came.
    panel->orbTapped();
    EXPECT_TRUE(panel->notice().isEmpty());
    const QString silent = QStringLiteral("Microphone is open but no audio is arriving. Quit other apps.");
    // One such error is enough: it ends listening straight away, with no retry, and its own text
    // becomes the notice.
    recognizer.sendError(silent);
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_EQ(panel->notice(), silent);
    // Levels drive the orb; values outside 0..10 are the QML's to clamp.
    recognizer.sendLevel(0.7);
    EXPECT_DOUBLE_EQ(panel->soundLevel(), 0.7);
}

TEST_F(VoiceLoop, ClosingTheViewEndsOnlyItsOwnSpeechAndClearsTheVoiceFlag)
{
    change([](AppSettings &s) { s.voiceCallMode = true; });
    open();
    EXPECT_FALSE(settings->settings().voiceCallMode); // call mode is off while the panel is open
    sendTurn();
    chat.reply(QStringLiteral("a1"), QStringLiteral("Answer."));
    chat.finish();
    tick();
    ASSERT_TRUE(engines.native.isSpeaking());
    // Kokoro is not the chosen voice here, so the test marks it as ready itself before speaking on
    // it.
    engines.kokoro.initialized = true;
    const UtteranceToken other = engines.kokoro.speak(QStringLiteral("A read-aloud button"));
    panel.reset();
    EXPECT_FALSE(chat.voiceActive);
    EXPECT_FALSE(engines.native.isSpeaking());
    // The token identifies the utterance, so this shows that closing the panel left the other
    // speaker's speech running on its engine.
    EXPECT_EQ(engines.kokoro.current, other);
    // A callback still waiting on the clock would fire into a panel that no longer exists.
    EXPECT_EQ(clock.pending(), 0);
}

TEST_F(VoiceLoop, TheCloseButtonStopsEverythingThenAsksToClose)
{
    open();
    sendTurn();
    int closes = 0;
    QObject::connect(panel.get(), &VoiceInputPanelModel::closeRequested, [&] { ++closes; });
    // Closing only asks: the signal goes out and the panel object remains, so its state can still
    // be read below.
    panel->close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(chat.stops, 1);
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_GE(recognizer.stops, 1);
}

TEST_F(VoiceLoop, AGroupReplyStartedWithoutThePanelIsFollowed)
{
    setParticipants({{QStringLiteral("p1"), 1}});
    open();
    // A message from before the turn. It moves the start index to 1 and must not be read out with
    // the new reply.
    chat.list.append(ChatMessage{
        .id = QStringLiteral("old"), .content = QStringLiteral("Earlier."), .role = QStringLiteral("assistant")});
    // An autonomous turn begins while the panel is idle.
    chat.sending = true;
    // The fake's flag was set directly, so the change has to be announced by hand for the panel to
    // notice it.
    Q_EMIT chat.changed();
    EXPECT_EQ(panel->state(), State::Thinking);
    EXPECT_EQ(panel->replyStartIndex(), 1);
    chat.reply(QStringLiteral("a"), QStringLiteral("Unprompted."), QStringLiteral("p1"));
    chat.finish();
    tick(4);
    EXPECT_EQ(engines.native.spoken, QStringList{QStringLiteral("Unprompted.")});
    engines.native.finish();
    EXPECT_EQ(panel->state(), State::Idle);
}

TEST_F(VoiceLoop, TapsWaitForInitialisationAndTheForegroundReopensListening)
{
    // Built by hand instead of through open(), which would run setUp() before the first tap.
    panel = std::make_unique<VoiceInputPanelModel>();
    panel->setChatForTesting(&chat);
    panel->setRecognizerForTesting(&recognizer);
    panel->setSchedulerForTesting(&clock);
    panel->orbTapped(); // not set up yet: ignored
    EXPECT_EQ(panel->state(), State::Idle);
    EXPECT_TRUE(recognizer.startTimes.isEmpty());
    panel->setSettingsProvider(settings.get());
    panel->setUp();
    panel->orbTapped();
    recognizer.hear(QStringLiteral("half a"), false);
    // Back from another application: the session reopens after 600 ms (and the
    // 200 ms pause of a restart), the words heard so far kept.
    panel->applicationResumed();
    // 600 ms plus the 200 ms pause is 800, so nothing may start at 799.
    clock.advance(799);
    EXPECT_EQ(recognizer.startTimes.size(), 1);
    clock.advance(1);
    EXPECT_EQ(recognizer.startTimes.size(), 2);
    EXPECT_EQ(panel->state(), State::Listening);
}

} // namespace

// Call mode turned on while the panel is open: after a spoken reply the call's
// audio is made ready to record and listening starts without the pause, with
// or without continuous conversation; closing the panel ends the call.
TEST_F(VoiceLoop, InACallListeningFollowsTheSpokenReplyAtOnceAndClosingEndsTheCall)
{
    // Turned off so that only call mode can account for listening again after the reply.
    change([](AppSettings &s) { s.voiceContinuousConversation = false; });
    open();
    // Has to come after open(), because opening the panel switches call mode off.
    change([](AppSettings &s) { s.voiceCallMode = true; });
    sendTurn();
    chat.reply(QStringLiteral("a1"), QStringLiteral("Answer."));
    chat.finish();
    tick();
    ASSERT_TRUE(engines.native.isSpeaking());
    // Turning the setting on does not yet begin the call; that happens when the spoken reply ends.
    EXPECT_FALSE(CallService::instance().inCall());
    engines.native.finish();
    EXPECT_TRUE(CallService::instance().inCall());
    EXPECT_EQ(recognizer.startTimes.size(), 2) << "no pause before listening again in a call";
    EXPECT_EQ(panel->state(), State::Listening);
    panel.reset();
    // The call service is shared by the whole process, so a call left running would carry over
    // into later tests.
    EXPECT_FALSE(CallService::instance().inCall());
    EXPECT_FALSE(settings->settings().voiceCallMode);
}
