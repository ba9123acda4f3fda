/*
 * Checks reading aloud by a tapped button and by the automatic reader, and how a voice is
 * resolved, without a server or a screen. Rigs place a conversation and its messages straight into
 * the chat provider, and the tests then toggle a button or step the reader. Recording engines keep
 * the text, voices and stops they receive, and the tests play, finish or fail them by hand to
 * drive the button's state. Settings are written to the provider's record for buttons but handed
 * directly to the automatic reader.
 */
#include "support/FakeSpeechEngine.h"

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/SystemPrompt.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chat/AutoReadAloud.h"
#include "screens/chat/ReadAloudButtonModel.h"
#include "services/speech/KokoroSpeakerResolver.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

// Without a participant the message names no group speaker; with one, the id is looked up among
// the conversation's participants.
ChatMessage voiceMessage(const QString &id, const QString &role, const QString &content,
                         std::optional<QString> participant = std::nullopt)
{
    ChatMessage m;
    m.id = id;
    m.role = role;
    m.content = content;
    m.participantId = std::move(participant);
    return m;
}

// Ada carries voice values of her own and Bob none, so a message from p-ada should give speaker 7
// at speed 1.4 whatever the settings say.
ChatConversation groupConversation()
{
    ChatConversation c;
    c.id = QStringLiteral("chat-1");
    c.settings = JsonObject(nlohmann::ordered_json{
        {"participants",
         nlohmann::ordered_json::array({{{"id", "p-ada"},
                                         {"modelId", "m"},
                                         {"displayName", "Ada"},
                                         {"kokoroSpeakerId", 7},
                                         {"kokoroSpeed", 1.4},
                                         {"elevenLabsVoiceId", "voice-ada"}},
                                        {{"id", "p-bob"}, {"modelId", "m"}, {"displayName", "Bob"}}})}});
    return c;
}

// Members are built in the order written and destroyed in reverse, so the engines are in place
// before the providers and outlive them. Buttons receive plain pointers to the providers, so a
// button must not outlive its rig; declaring it after the rig ensures that.
struct ReadAloudRig {
    // The engines these tests ask for; the others stay the registry's own.
    ScopedSpeechEngines engines{{QStringLiteral("native"), QStringLiteral("kokoro"), QStringLiteral("elevenlabs")}};
    ChatProvider chat;
    SettingsProvider settings;
    ReadAloudRig(QList<ChatMessage> messages, std::optional<ChatConversation> conversation = std::nullopt)
    {
        // Tests that don't care about the conversation get a plain one without participants, so
        // the chat is never left without one.
        if (!conversation) {
            conversation = ChatConversation{};
            conversation->id = QStringLiteral("chat-1");
        }
        chat.openChat().setConversation(conversation);
        chat.openChat().setMessages(std::move(messages));
    }
    // The caller owns the button. Several buttons from one rig share its chat, settings and
    // engines, which lets a test play them against each other.
    std::unique_ptr<ReadAloudButtonModel> button(const QString &messageId)
    {
        auto b = std::make_unique<ReadAloudButtonModel>();
        b->setChatProvider(&chat);
        b->setSettingsProvider(&settings);
        b->setProperty("messageId", messageId);
        return b;
    }
};

} // namespace

// The system voice: a tap speaks the answer (no reasoning, no code) and shows
// stop at once; the end of speech brings the speaker back; a second tap stops.
TEST(ReadAloud, SystemVoiceSpeaksTheAnswerAndATapStops)
{
    // One message holds the three things to clean: reasoning, bold marks and a fenced block. The
    // checks look for fragments, so the white space left by cleaning is not fixed.
    ReadAloudRig rig(
        {voiceMessage("u1", "user", "Hi"),
         voiceMessage("a1", "assistant", "<think>hidden plan</think>The **answer** is here.\n```\ncode()\n```")});
    auto button = rig.button("a1");
    TestUtil::await(button->toggleAsync());
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Speaking);
    ASSERT_EQ(rig.engines.native.spoken.size(), 1);
    EXPECT_FALSE(rig.engines.native.spoken.first().contains("hidden"));
    EXPECT_FALSE(rig.engines.native.spoken.first().contains("code()"));
    EXPECT_TRUE(rig.engines.native.spoken.first().contains("answer is here"));
    rig.engines.native.finish();
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Idle);

    // The same button must work again after a finished speech: this tap starts a new one and the
    // next tap ends it without the engine finishing.
    TestUtil::await(button->toggleAsync());
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Speaking);
    TestUtil::await(button->toggleAsync());
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Idle);
    // A lower bound, since only the fact of a stop matters and not how often the engine is told.
    EXPECT_GE(rig.engines.native.stops, 1);
    EXPECT_GE(rig.engines.kokoro.stops, 1); // every engine is stopped
}

// Both texts are empty once cleaned. The tap must then leave the button idle, as no end of speech
// would ever come to bring it back. A new rig for each text keeps the records apart.
TEST(ReadAloud, AReplyOfOnlyCodeOrEmojiSpeaksNothing)
{
    for (const QString &content : {QStringLiteral("```python\nprint(1)\n```"), QStringLiteral("😀🎉")}) {
        ReadAloudRig rig({voiceMessage("a1", "assistant", content)});
        auto button = rig.button("a1");
        TestUtil::await(button->toggleAsync());
        EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Idle);
        EXPECT_TRUE(rig.engines.native.spoken.isEmpty()) << rig.engines.native.spoken.join('|').toStdString();
    }
}

// Two buttons share the engine: the newer speech stops the older, whose
// button returns to the speaker; the newer one's end is not the older's.
TEST(ReadAloud, EachButtonFollowsOnlyItsOwnUtterance)
{
    // The settings stay at their defaults, under which the system voice speaks both replies.
    ReadAloudRig rig({voiceMessage("a1", "assistant", "First reply."), voiceMessage("a2", "assistant", "Second.")});
    auto first = rig.button("a1");
    auto second = rig.button("a2");
    TestUtil::await(first->toggleAsync());
    TestUtil::await(second->toggleAsync());
    // The first button went idle without a call to finish(): starting the second speech was
    // enough.
    EXPECT_EQ(first->state(), ReadAloudButtonModel::State::Idle);
    EXPECT_EQ(second->state(), ReadAloudButtonModel::State::Speaking);
    rig.engines.native.finish();
    EXPECT_EQ(second->state(), ReadAloudButtonModel::State::Idle);
    // An error of the engine ends the owner's speaking state too.
    TestUtil::await(first->toggleAsync());
    rig.engines.native.fail();
    EXPECT_EQ(first->state(), ReadAloudButtonModel::State::Idle);
}

// A sentence engine: prepared, the whole text streamed, speaking once audio
// starts, with the participant's own voice in a group chat. When it cannot be
// prepared (no key) the system voice speaks and the button shows stop at once.
TEST(ReadAloud, SentenceEnginesStreamWithTheParticipantsVoiceOrFallBack)
{
    ReadAloudRig rig({voiceMessage("a1", "assistant", "One. Two.", QStringLiteral("p-ada"))}, groupConversation());
    AppSettings s;
    s.voiceTtsProvider = QStringLiteral("kokoro");
    SettingsProviderTestPeer::record(rig.settings) = s;
    auto button = rig.button("a1");
    TestUtil::await(button->toggleAsync());
    // Still preparing, although the text has been handed over: the engine reports audio only when
    // play() is called below.
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Preparing);
    // The reply is already complete, so it goes in as one piece and the stream is closed right
    // away.
    EXPECT_EQ(rig.engines.kokoro.fed, QStringList{"One. Two."});
    EXPECT_EQ(rig.engines.kokoro.finishedStreams, 1);
    ASSERT_GE(rig.engines.kokoro.voicesApplied, 1);
    // Speaker and speed are Ada's from the conversation, since the settings assigned above name
    // only the engine.
    EXPECT_EQ(rig.engines.kokoro.lastVoice.speakerId, 7);
    EXPECT_DOUBLE_EQ(rig.engines.kokoro.lastVoice.speed, 1.4);
    rig.engines.kokoro.play();
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Speaking);
    rig.engines.kokoro.finish();
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Idle);

    s.voiceTtsProvider = QStringLiteral("elevenlabs");
    // The record changes without a notification, so the same button has to pick the engine from
    // the settings at the time of the tap.
    SettingsProviderTestPeer::record(rig.settings) = s;
    TestUtil::await(button->toggleAsync());
    ASSERT_TRUE(rig.engines.eleven.lastSetup.has_value());
    EXPECT_EQ(rig.engines.eleven.lastSetup->voiceId, QStringLiteral("voice-ada"));
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Preparing);
    // A tap while preparing cancels; it does not start a second stream.
    TestUtil::await(button->toggleAsync());
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Idle);
    EXPECT_FALSE(rig.engines.eleven.streamOpen); // the stream being prepared was stopped

    // Makes the engine refuse its preparation, which sends the text to the system voice.
    rig.engines.eleven.initializeAnswer = false;
    TestUtil::await(button->toggleAsync());
    EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Speaking);
    // Comparing the whole list also shows that the two earlier rounds never fell back to the
    // system voice.
    EXPECT_EQ(rig.engines.native.spoken, QStringList{"One. Two."});
}

// A missing engine (this build has no such engine) speaks with the system voice.
TEST(ReadAloud, AnUnknownOrMissingEngineSpeaksWithTheSystemVoice)
{
    for (const QString &id : {QStringLiteral("grok"), QStringLiteral("something")}) {
        ReadAloudRig rig({voiceMessage("a1", "assistant", "Hello.")});
        AppSettings s;
        s.voiceTtsProvider = id;
        // An unusual rate, so the check below can tell that the fallback still takes its voice
        // from the settings.
        s.voiceSpeechRate = 0.7;
        SettingsProviderTestPeer::record(rig.settings) = s;
        auto button = rig.button("a1");
        TestUtil::await(button->toggleAsync());
        EXPECT_EQ(button->state(), ReadAloudButtonModel::State::Speaking);
        EXPECT_EQ(rig.engines.native.spoken, QStringList{"Hello."});
        // Checked first, so that lastVoice is known to come from a real call and not from its
        // initial value.
        ASSERT_GE(rig.engines.native.voicesApplied, 1);
        EXPECT_DOUBLE_EQ(rig.engines.native.lastVoice.speechRate, 0.7);
    }
}

// Speaker and speed are resolved separately, each from the first source that has it: participant,
// participant's or given persona, selected prompt, settings. The result is then clamped, so
// speaker 14 becomes 10 and speed 2.5 becomes 2.0.
TEST(KokoroSpeaker, ResolvesFromParticipantToPersonaToSettings)
{
    AppSettings s;
    SystemPrompt persona;
    persona.id = QStringLiteral("persona-1");
    persona.kokoroSpeakerId = 3;
    persona.kokoroSpeed = 0.8;
    // Has a speaker but no speed, so a case that lands here must still take its speed from the
    // settings.
    SystemPrompt selected;
    selected.id = QStringLiteral("persona-2");
    selected.kokoroSpeakerId = 5;
    s.savedSystemPrompts = QList<SystemPrompt>{persona, selected};
    s.voiceKokoroSpeakerId = 14;
    s.voiceKokoroSpeed = 1.0;

    // The persona id is passed to the resolver as an argument, while the selected id is written
    // into the settings; the text in what names the failing row.
    struct Case {
        const char *what;
        std::optional<GroupChatParticipant> participant;
        std::optional<QString> personaId;
        std::optional<QString> selectedId;
        int speaker;
        double speed;
    };
    // Sets a speed but no speaker: with persona-1 given, the speaker is the persona's 3 while the
    // speed stays the participant's 2.5, cut to 2.0.
    GroupChatParticipant fast =
        GroupChatParticipant::fromJson({{"id", "p"}, {"modelId", "m"}, {"displayName", "P"}, {"kokoroSpeed", 2.5}});
    // Names its persona itself, so its row passes no persona id and still gets 3 and 0.8.
    GroupChatParticipant withPersona = GroupChatParticipant::fromJson(
        {{"id", "q"}, {"modelId", "m"}, {"displayName", "Q"}, {"personaId", "persona-1"}});
    const Case cases[] = {
        {"settings, clamped", std::nullopt, std::nullopt, std::nullopt, 10, 1.0},
        {"participant speed wins, clamped", fast, QStringLiteral("persona-1"), std::nullopt, 3, 2.0},
        {"participant's persona", withPersona, std::nullopt, std::nullopt, 3, 0.8},
        {"unknown persona: selected", std::nullopt, QStringLiteral("nope"), QStringLiteral("persona-2"), 5, 1.0},
    };
    for (const Case &c : cases) {
        // A fresh copy for each row, so a selected prompt does not carry over to the next.
        AppSettings settings = s;
        settings.selectedSystemPromptId = c.selectedId;
        const KokoroVoiceSettings v = KokoroSpeakerResolver::resolveVoice(settings, c.participant, c.personaId);
        EXPECT_EQ(v.speakerId, c.speaker) << c.what;
        EXPECT_DOUBLE_EQ(v.speed, c.speed) << c.what;
    }
    // The label clamps as well: 0.3 is shown as 0.5 and 3 as 2.0, with one decimal even for whole
    // numbers.
    EXPECT_EQ(KokoroSpeakerResolver::speedLabel(0.3), "0.5x");
    EXPECT_EQ(KokoroSpeakerResolver::speedLabel(3), "2.0x");
    EXPECT_EQ(KokoroSpeakerResolver::speedLabel(1), "1.0x");

    // A participant id missing from the chat's list: as if there were none.
    const ChatConversation chat = groupConversation();
    // With no participant, persona or selected prompt to use, the settings' speaker 14 remains and
    // is clamped to 10.
    const KokoroVoiceSettings missing = KokoroSpeakerResolver::resolveVoiceForMessage(
        &chat, voiceMessage("m", "assistant", "x", QStringLiteral("p-gone")), s);
    EXPECT_EQ(missing.speakerId, 10);
    const KokoroVoiceSettings ada = KokoroSpeakerResolver::resolveVoiceForMessage(
        &chat, voiceMessage("m", "assistant", "x", QStringLiteral("p-ada")), s);
    EXPECT_EQ(ada.speakerId, 7);
}

namespace
{

// Steps the automatic reader by hand. The chat starts with an old reply, so a reading at the wrong
// moment shows up in the engine's record.
struct AutoReadRig : ReadAloudRig {
    AutoReadAloud autoRead;
    AppSettings settingsValue;
    bool wasBusy = false;
    AutoReadRig() : ReadAloudRig({voiceMessage("u0", "user", "Earlier"), voiceMessage("a0", "assistant", "Old reply.")})
    {
        settingsValue.voiceAutoRead = true;
    }
    // Hands the reader the busy value of the pass before and stores the new one only afterwards,
    // so the change from busy to idle is seen in exactly one pass. The settings come from
    // settingsValue, not from the provider, so tests must change that one.
    void pass(bool busy)
    {
        autoRead.step(chat, settingsValue, busy, wasBusy, false);
        wasBusy = busy;
    }
    void setMessages(QList<ChatMessage> m) { chat.openChat().setMessages(std::move(m)); }
    // Separate from the busy flag of pass(), so a test can be busy without a send.
    void setSending(bool on) { chat.openChat().setSendingMessage(on); }
};

} // namespace

// Opening a chat reads nothing; the reply of a send is read once it is done,
// without its reasoning.
TEST(AutoRead, OnlyTheReplyOfTheSendThatJustEndedIsRead)
{
    AutoReadRig rig;
    rig.pass(false);
    rig.pass(true); // loading the chat: busy without a send
    // Busy has ended, but no send was under way, so the old reply must stay unread.
    rig.pass(false);
    EXPECT_TRUE(rig.engines.native.spoken.isEmpty());

    // The order of a real send: the flag goes up, the reply arrives while busy, the flag goes
    // down, and the next idle pass reads it.
    rig.setSending(true);
    rig.pass(true);
    rig.setMessages({voiceMessage("u0", "user", "Earlier"), voiceMessage("a0", "assistant", "Old reply."),
                     voiceMessage("u1", "user", "Again"),
                     voiceMessage("a1", "assistant", "<think>secret</think>New reply.")});
    rig.pass(true);
    rig.setSending(false);
    rig.pass(false);
    EXPECT_EQ(rig.engines.native.spoken, QStringList{"New reply."});

    // A send that ended with an error and no reply reads no older reply.
    rig.setSending(true);
    rig.pass(true);
    // The list now ends with the user's message, yet an older reply is still in it; a reader that
    // just took the latest assistant message would speak that one.
    rig.setMessages({voiceMessage("a0", "assistant", "Old reply."), voiceMessage("u2", "user", "Fails")});
    rig.setSending(false);
    rig.pass(false);
    EXPECT_EQ(rig.engines.native.spoken.size(), 1);

    // Off, nothing is read.
    rig.settingsValue.voiceAutoRead = false;
    // The same steps as the successful send above, so the setting alone accounts for the silence.
    rig.setSending(true);
    rig.pass(true);
    rig.setMessages({voiceMessage("u3", "user", "Hi"), voiceMessage("a3", "assistant", "Hello.")});
    rig.setSending(false);
    rig.pass(false);
    EXPECT_EQ(rig.engines.native.spoken.size(), 1);
}

// A sentence engine gets the cleaned reply piece by piece while it streams,
// then the end of the stream.
TEST(AutoRead, SentenceEnginesAreFedWhileTheReplyStreams)
{
    AutoReadRig rig;
    rig.settingsValue.voiceTtsProvider = QStringLiteral("kokoro");
    rig.pass(false);
    rig.setSending(true);
    rig.pass(true); // starts the engine's preparation
    EXPECT_EQ(rig.engines.kokoro.initializeCalls, 1);
    // The old reply stays in front of the growing one, so feeding from the wrong message would
    // show in the record.
    QList<ChatMessage> base{voiceMessage("a0", "assistant", "Old reply."), voiceMessage("u1", "user", "Go")};
    rig.setMessages(base + QList<ChatMessage>{voiceMessage("a1", "assistant", "First sentence. ")});
    rig.pass(true);
    // Same id with longer content, as a streaming reply grows. Only the new part may be fed;
    // feeding the whole text again would repeat the first sentence in the joined result.
    rig.setMessages(base + QList<ChatMessage>{voiceMessage("a1", "assistant", "First sentence. Second `x` one.")});
    rig.pass(true);
    rig.setSending(false);
    // The pass after the send ends hands over whatever text is left and closes the stream, once.
    rig.pass(false);
    // The pieces are joined so that their cuts don't matter; the code span is gone, and "Second
    // `x` one." is fed as "Second one."
    EXPECT_EQ(rig.engines.kokoro.fed.join(QString()), "First sentence. Second one.");
    EXPECT_FALSE(rig.engines.kokoro.fed.join(QString()).contains("Old"));
    EXPECT_EQ(rig.engines.kokoro.finishedStreams, 1);
    // A reply already streamed to one engine must not be read a second time by the system voice
    // when the send ends.
    EXPECT_TRUE(rig.engines.native.spoken.isEmpty());
    EXPECT_FALSE(rig.autoRead.isStreaming());
}
