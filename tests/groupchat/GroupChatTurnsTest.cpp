// The pure rules of a group chat: routing, name labels, history, sessions,
// mentions, the input each participant receives, who answers and the cycle.
#include "providers/chat/group/GroupChatTurns.h"

#include <gtest/gtest.h>

namespace
{

// Builds a message from the few fields these tests vary; userMsg and replyOf both go through it.
// Participant and response id stay unset unless given, which the rules treat differently from a
// value. The optionals are taken by value so they can be moved into the message.
ChatMessage turnsMsg(const QString &id, const QString &role, const QString &content = QStringLiteral("x"),
                     std::optional<QString> participant = std::nullopt,
                     std::optional<QString> responseId = std::nullopt)
{
    ChatMessage m;
    m.id = id;
    m.role = role;
    m.content = content;
    m.participantId = std::move(participant);
    m.responseId = std::move(responseId);
    return m;
}

ChatMessage userMsg(const QString &id, const QString &text = QStringLiteral("hi"))
{
    return turnsMsg(id, QStringLiteral("user"), text);
}

ChatMessage replyOf(const QString &id, const QString &participant, const QString &text = QStringLiteral("x"),
                    std::optional<QString> responseId = std::nullopt)
{
    return turnsMsg(id, QStringLiteral("assistant"), text, participant, std::move(responseId));
}

// The order defaults to 0 for every member, so a test that depends on turn order should pass it,
// as the responder test does.
GroupChatParticipant member(const QString &id, const QString &name, int order = 0)
{
    GroupChatParticipant p;
    p.id = id;
    p.displayName = name;
    p.modelId = QStringLiteral("m-") + id;
    p.order = order;
    return p;
}

// Ids are kept in list order, so comparing the result checks both which messages were chosen and
// their sequence.
QStringList idsOf(const QList<ChatMessage> &messages)
{
    QStringList ids;
    for (const ChatMessage &m : messages)
        ids.append(m.id);
    return ids;
}

QStringList participantIdsOf(const QList<GroupChatParticipant> &participants)
{
    QStringList ids;
    for (const GroupChatParticipant &p : participants)
        ids.append(p.id);
    return ids;
}

TEST(GroupChatTurns, RoutesAndKinds)
{
    // The group flag is decided before the provider kind: an on-device kind still takes the group
    // route.
    EXPECT_EQ(GroupChatTurns::replyRoute(true, QStringLiteral("onDeviceGguf")), ChatReplyRoute::group);
    EXPECT_EQ(GroupChatTurns::replyRoute(false, QStringLiteral("appleIntelligence")), ChatReplyRoute::onDevice);
    EXPECT_EQ(GroupChatTurns::replyRoute(false, QStringLiteral("ollama")), ChatReplyRoute::network);
    EXPECT_TRUE(GroupChatTurns::usesOnDeviceWeights(QStringLiteral("onDeviceMlx")));
    // Apple Intelligence is routed as on-device, yet does not count as using on-device weights.
    EXPECT_FALSE(GroupChatTurns::usesOnDeviceWeights(QStringLiteral("appleIntelligence")));

    // Replies must run one after another once two participants are on-device. One Gguf beside two
    // network kinds may run in parallel, while Mlx with Apple Intelligence may not. The same kind
    // listed twice counts twice, and an empty list needs no sequence.
    const struct {
        QStringList kinds;
        bool sequential;
    } rows[] = {
        {{QStringLiteral("onDeviceGguf"), QStringLiteral("cloud"), QStringLiteral("lmStudio")}, false},
        {{QStringLiteral("onDeviceMlx"), QStringLiteral("appleIntelligence")}, true},
        {{}, false},
        {{QStringLiteral("onDeviceGguf"), QStringLiteral("onDeviceGguf"), QStringLiteral("cloud")}, true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(GroupChatTurns::mustRunSequentially(row.kinds), row.sequential) << row.kinds.join(',').toStdString();
}

TEST(GroupChatTurns, StripOwnNamePrefix)
{
    // The label is removed only in square brackets, in any letter case, with the bold marks
    // closing before or after the colon. A plain "Alice:" stays. Names are matched literally, so
    // the "+" and "." in "C++ Bot.v2" do not act as pattern characters, and a blank name strips
    // nothing. A closed think block is kept and the label after it removed; inside an unclosed
    // block the label is left alone. Spaces, tabs and newlines may come before the block, but a
    // no-break space may not.
    const struct {
        QString text, name, expected;
    } rows[] = {
        {"**[Alice]:** Hello", "Alice", "Hello"},
        {"**[alice]:** Hello", "ALICE", "Hello"},
        {"[Alice] : Hello", "Alice", "Hello"},
        {"**[Alice]**: Hello", "Alice", "Hello"},
        {"Alice: Hello", "Alice", "Alice: Hello"},
        {"<think>plan</think>\n[Alice]: Hello", "Alice", "<think>plan</think>\nHello"},
        {"<think>plan [Alice]: Hello", "Alice", "<think>plan [Alice]: Hello"},
        {"[C++ Bot.v2]: done", "C++ Bot.v2", "done"},
        {"[CCC Bot-v2]: kept", "C++ Bot.v2", "[CCC Bot-v2]: kept"},
        {"[Alice]: Hello", "  ", "[Alice]: Hello"},
        {"", "Alice", ""},
        {" \t\n<think>plan</think>\n[Alice]: Hi", "Alice", " \t\n<think>plan</think>\nHi"},
        {u"\u00A0<think>plan</think>\n[Alice]: Hi"_qs, "Alice", u"\u00A0<think>plan</think>\n[Alice]: Hi"_qs},
    };
    for (const auto &row : rows)
        EXPECT_EQ(GroupChatTurns::stripOwnNamePrefix(row.text, row.name), row.expected) << row.text.toStdString();
    // A turn makes the rule once and strips every refresh of its reply with it.
    for (const auto &row : rows) {
        const GroupChatTurns::OwnNamePrefix prefix(row.name);
        // Both passes start from the same raw text, so strip must not carry anything over from an
        // earlier call.
        for (int refresh = 0; refresh < 2; ++refresh)
            EXPECT_EQ(prefix.strip(row.text), row.expected) << row.text.toStdString();
    }
}

TEST(GroupChatTurns, HistoryAndCounts)
{
    // Packed history is what came before the last user message, so a first turn has none. With u1,
    // a1, u2 it is u1 and a1.
    EXPECT_TRUE(GroupChatTurns::packedHistory({userMsg("u1"), replyOf("a1", "a")}).isEmpty());
    EXPECT_EQ(idsOf(GroupChatTurns::packedHistory({userMsg("u1"), replyOf("a1", "a"), userMsg("u2")})),
              (QStringList{"u1", "a1"}));
    // Replies whose id starts with "temp_" are left out of the history.
    EXPECT_EQ(idsOf(GroupChatTurns::packedHistory(
                  {userMsg("u1"), replyOf("temp_a_1", "a"), replyOf("b1", "b"), userMsg("u2")})),
              (QStringList{"u1", "b1"}));

    // With the flag set, a participant gets every reply of the turn, its own included. Without it,
    // a gets only what followed its own reply, B, while c has not spoken yet and gets both.
    const QList<ChatMessage> turn = {userMsg("u"), replyOf("A", "a"), replyOf("B", "b")};
    EXPECT_EQ(idsOf(GroupChatTurns::contextReplies(turn, "a", true)), (QStringList{"A", "B"}));
    EXPECT_EQ(idsOf(GroupChatTurns::contextReplies(turn, "a", false)), (QStringList{"B"}));
    EXPECT_EQ(idsOf(GroupChatTurns::contextReplies(turn, "c", false)), (QStringList{"A", "B"}));

    // Only A and B count: the system message and the temp_ reply are skipped.
    EXPECT_EQ(GroupChatTurns::repliesSinceLastUser({userMsg("u"), replyOf("A", "a"), turnsMsg("s", "system"),
                                                    replyOf("B", "b"), replyOf("temp_C", "c")}),
              2);
    EXPECT_EQ(GroupChatTurns::repliesSinceLastUser({}), 0);
}

TEST(GroupChatTurns, SessionsAndRegeneration)
{
    // There is one head for each distinct participant, in the order first asked for, holding the
    // response id of its latest finished reply. For a, r2 replaces r1 and the temp_ reply with r3
    // is ignored. Both b, whose reply has no response id, and c, which never replied, get an unset
    // one.
    const auto heads = GroupChatTurns::sessionHeads({replyOf("1", "a", "x", QStringLiteral("r1")), replyOf("2", "b"),
                                                     replyOf("3", "a", "x", QStringLiteral("r2")),
                                                     replyOf("temp_4", "a", "x", QStringLiteral("r3"))},
                                                    {"a", "b", "a", "c"});
    // This must be an ASSERT, since the lines below index the list.
    ASSERT_EQ(heads.size(), 3);
    EXPECT_EQ(heads[0], (std::pair<QString, std::optional<QString>>{"a", QStringLiteral("r2")}));
    EXPECT_EQ(heads[1], (std::pair<QString, std::optional<QString>>{"b", std::nullopt}));
    EXPECT_EQ(heads[2], (std::pair<QString, std::optional<QString>>{"c", std::nullopt}));

    const QList<ChatMessage> chat = {userMsg("u1"),      replyOf("A", "a"), replyOf("B", "b"),
                                     replyOf("A2", "a"), userMsg("u2"),     replyOf("C", "c")};
    // Collects the distinct speakers from the given index up to the next user message. From index
    // 1 that is A, B, A2, giving a and b; from index 2 it is B, A2, giving b and a. C belongs to
    // the next turn.
    EXPECT_EQ(GroupChatTurns::regenerateParticipantIds(chat, 1), (QStringList{"a", "b"}));
    EXPECT_EQ(GroupChatTurns::regenerateParticipantIds(chat, 2), (QStringList{"b", "a"}));

    GroupChatParticipant before = member("a", "Al");
    GroupChatParticipant after = before;
    // Neither the colour nor the last response id counts as a change to the session.
    after.color = 0xff00ff00;
    after.lastResponseId = QStringLiteral("r");
    EXPECT_FALSE(GroupChatTurns::sessionFieldsChanged(before, after));
    // A prompt that is set but empty differs from one that was never set, so this does count as a
    // change.
    after.systemPrompt = QString();
    EXPECT_TRUE(GroupChatTurns::sessionFieldsChanged(before, after));
}

TEST(GroupChatTurns, Mentions)
{
    // Al, Alice and Alexandra begin alike, which tests that the whole name is matched, and "C++
    // (x)" holds pattern characters and ends in one.
    const QList<GroupChatParticipant> cast = {member("al", "Al"), member("alice", "Alice"), member("bob", "Bob"),
                                              member("alex", "Alexandra"), member("rx", "C++ (x)")};
    // A name counts after "@" or in brackets, and bare only when plain is true. It must stand as a
    // whole word: "hal", "@bobby" and "@al_x" match nobody. A name mentioned twice is returned
    // once. The result need not follow the text: "@Bob and then @Alexandra" gives alex first.
    const struct {
        QString text;
        bool plain;
        QStringList expected;
    } rows[] = {
        {"@Alice what do you think?", false, {"alice"}},
        {"[Al] and nobody else", false, {"al"}},
        {"the hal of it", true, {}},
        {"@Bob and then @Alexandra", false, {"alex", "bob"}},
        {"Bob, what do you say?", false, {}},
        {"Bob, what do you say?", true, {"bob"}},
        {"@bobby is not here", false, {}},
        {"@al_x is not al", false, {}},
        {"hey @C++ (x), again", false, {"rx"}},
        {"C++ (x) needs no at", true, {"rx"}},
        {"@Al@Al", false, {"al"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(GroupChatTurns::parseMentions(row.text, cast, row.plain), row.expected) << row.text.toStdString();
}

TEST(GroupChatTurns, GroupChatInput)
{
    const QList<GroupChatParticipant> cast = {member("a", "Ann"), member("b", "Ben")};
    // Think blocks and the IMG_PROMPT and EXPRESSION tags are removed from the context. Reply C is
    // empty after that and is dropped altogether. D has a participant id that is not in the cast,
    // so it is labelled "[Assistant]".
    const QList<ChatMessage> chat = {userMsg("u", "Question?"), replyOf("A", "a", "<think>hm</think>Ann says hi"),
                                     replyOf("B", "b", "Ben agrees [IMG_PROMPT: a cat] [EXPRESSION: happy]"),
                                     replyOf("C", "gone", "[IMG_PROMPT: only a picture]"),
                                     replyOf("D", "gone", "I left the chat")};
    // Not packed: Ann sees what came after her own reply, never her own.
    EXPECT_EQ(GroupChatTurns::buildGroupChatInput(chat, "Question?", cast[0], cast, false, false),
              QStringLiteral("--- Other participants' responses for context ---\n[Ben]: Ben agrees\n\n"
                             "[Assistant]: I left the chat\n\n--- End of other responses ---\n\nQuestion?"));
    // Packed: every reply since the user's message, her own marked.
    EXPECT_EQ(GroupChatTurns::buildGroupChatInput(chat, "Question?", cast[0], cast, true, false),
              QStringLiteral("--- Replies so far (yours are marked \"(you)\") ---\n[Ann] (you): Ann says hi\n\n"
                             "[Ben]: Ben agrees\n\n[Assistant]: I left the chat\n\n--- End of other responses "
                             "---\n\nQuestion?"));
    // With the last flag set, the text goes through exactly as typed, with no context and no
    // trimming.
    EXPECT_EQ(GroupChatTurns::buildGroupChatInput(chat, "  Question?  ", cast[0], cast, true, true),
              QStringLiteral("  Question?  "));
    // With no replies to show there is no header either, only the trimmed text.
    EXPECT_EQ(GroupChatTurns::buildGroupChatInput({userMsg("u")}, "  Hi ", cast[0], cast, true, false),
              QStringLiteral("Hi"));

    // A saved response id makes the turn unpacked for the first two kinds below. The cloud kind is
    // packed even with an id, and lmStudio is packed when there is none.
    GroupChatParticipant withSession = cast[0];
    withSession.lastResponseId = QStringLiteral("r1");
    EXPECT_FALSE(GroupChatTurns::isPackedParticipantTurn(withSession, "lmStudio"));
    EXPECT_FALSE(GroupChatTurns::isPackedParticipantTurn(withSession, "parvelDesktop"));
    EXPECT_TRUE(GroupChatTurns::isPackedParticipantTurn(withSession, "cloud"));
    EXPECT_TRUE(GroupChatTurns::isPackedParticipantTurn(cast[0], "lmStudio"));
}

TEST(GroupChatTurns, MergeGroupError)
{
    // The first error stands alone, a different one goes on a new line below it, and an error
    // equal to the stored text is not repeated.
    EXPECT_EQ(GroupChatTurns::mergeGroupError(std::nullopt, "Ann: down"), "Ann: down");
    EXPECT_EQ(GroupChatTurns::mergeGroupError(QStringLiteral("Ben: x"), "Ann: down"), "Ben: x\nAnn: down");
    EXPECT_EQ(GroupChatTurns::mergeGroupError(QStringLiteral("Ann: down"), "Ann: down"), "Ann: down");
    EXPECT_EQ(GroupChatTurns::mergeGroupError(QStringLiteral("Ben: x\nAnn: down"), "Ann: down"), "Ann: down");
}

TEST(GroupChatTurns, RespondersByMentionAndMode)
{
    const QList<GroupChatParticipant> cast = {member("a", "Ann", 0), member("b", "Bob", 1), member("c", "Cy", 2)};
    // Stands in for the random choice so the result is fixed: for three participants it returns
    // index 2, which is Cy.
    const auto pickLast = [](int n) { return n - 1; };
    // Mentions are looked at before the mode, so "@Bob" is answered even in manual mode, and "@Cy
    // and @Ann" in random mode gets both, in cast order. A bare "Bob" is not a mention here. An
    // unknown mode acts like roundRobin, and the autonomous flag cuts that list down to the first
    // participant.
    const struct {
        QString text, mode;
        bool autonomous;
        QStringList expected;
    } rows[] = {
        {"@Bob hi", "manual", false, {"b"}},
        {"Bob hi", "manual", false, {}},
        {"@Cy and @Ann", "random", false, {"a", "c"}},
        {"hello", "random", false, {"c"}},
        {"hello", "roundRobin", false, {"a", "b", "c"}},
        {"hello", "somethingElse", false, {"a", "b", "c"}},
        {"hello", "roundRobin", true, {"a"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(participantIdsOf(GroupChatTurns::responders(row.text, cast, row.mode, row.autonomous, pickLast)),
                  row.expected)
            << row.text.toStdString() << " " << row.mode.toStdString();
    // An empty cast gives an empty list; for a count of 0 this picker would return -1, which is no
    // valid index.
    EXPECT_TRUE(GroupChatTurns::responders("hello", {}, "random", false, pickLast).isEmpty());
}

TEST(GroupChatTurns, CycleSteps)
{
    const QList<GroupChatParticipant> cast = {member("a", "Ann"), member("b", "Bobby"), member("c", "Bob")};
    using K = GroupChatTurns::CycleStep::Kind;
    // Between AI participants a bare name is enough to pass the turn. One participant is asked at
    // a time: here Bobby, although Bob comes first in the text.
    auto step = GroupChatTurns::nextCycleStep({userMsg("u"), replyOf("1", "a", "Bob and Bobby, thoughts?")}, cast);
    EXPECT_EQ(step.kind, K::ask);
    EXPECT_EQ(step.participantId, "b");
    // The speaker's own name does not count, so a reply cannot hand the turn back to its author.
    EXPECT_EQ(GroupChatTurns::nextCycleStep({userMsg("u"), replyOf("1", "a", "I, Ann, agree")}, cast).kind, K::end);
    // Only a reply can continue the cycle; a name in the user's message does not.
    EXPECT_EQ(GroupChatTurns::nextCycleStep({userMsg("u", "Ann?")}, cast).kind, K::end);

    // Each reply names both speakers, so whoever spoke last, there is someone else to ask. That
    // way only the number of replies can change the outcome.
    QList<ChatMessage> long_ = {userMsg("u")};
    for (int i = 0; i < 12; ++i)
        long_.append(replyOf(QString::number(i), i % 2 ? "a" : "b", "Ann, Bobby?"));
    // Twelve replies since the user's message reach the cap, which wins even though Bobby could
    // still be asked.
    EXPECT_EQ(GroupChatTurns::nextCycleStep(long_, cast).kind, K::capReached);
    // With eleven replies the last one is from b, so Ann is asked.
    long_.removeLast();
    EXPECT_EQ(GroupChatTurns::nextCycleStep(long_, cast).kind, K::ask);
}

TEST(GroupChatTurns, GroupSystemPrompt)
{
    // participantPrompt is left unset at first, so the fallback prompt is used and follows the
    // rules after a blank line.
    GroupChatTurns::PromptParts parts;
    parts.displayName = "Ann";
    parts.userName = "Sam";
    parts.fallbackPrompt = "Be kind.";
    const QString alone = GroupChatTurns::groupSystemPrompt(parts);
    EXPECT_TRUE(alone.startsWith("You are Ann in a group chat.\nThe human user you are talking to is named \"Sam\". "
                                 "When addressing or referring to the human user, ALWAYS use second person (\"you\"), "
                                 "never third person (\"Sam\"). Other AI participants: none.\nRules:\n"));
    EXPECT_TRUE(
        alone.contains("(e.g. \"[Other], I disagree...\") so Sam can tell who is being addressed.\n\nBe kind."));
    // Without a scenario the whole line is left out, not written with an empty value.
    EXPECT_FALSE(alone.contains("Context/scenario"));

    parts.otherNames = {"Ben", "Cy"};
    // The scenario is trimmed before it goes into the prompt.
    parts.scenario = "  A tavern.  ";
    parts.respondToUserOnly = true;
    // Set but empty means the participant deliberately has no prompt, so the fallback is not used.
    // The endsWith check below shows this: nothing follows the rules, not even "Be kind."
    parts.participantPrompt = QString();
    const QString prompt = GroupChatTurns::groupSystemPrompt(parts);
    EXPECT_TRUE(prompt.contains("Other AI participants: Ben, Cy.\nContext/scenario: A tavern.\nRules:\n"));
    // respondToUserOnly adds its rule as the last one, with the user's name filled in.
    EXPECT_TRUE(prompt.endsWith("- Reply ONLY to Sam. Never answer or argue with other AIs.\n\n"));
}

} // namespace
