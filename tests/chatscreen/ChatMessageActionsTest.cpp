/*
 * Checks what can be done with a chat message, in two layers. The plain tests feed tables of
 * inputs to the rules for actions, swipes, transcripts, editing and statistics, which need no
 * engine. The fixture tests store a chat, open a real screen model on it and run actions, with a
 * local HTTP server answering the requests for a reply. Their results are then read from up to
 * four places: the screen's signals, its rows, the database and the requests the server received.
 * As much of this work ends later than the call that starts it, the tests wait for a state before
 * they check it.
 */
#include "ChatScreenFixture.h"

#include "providers/chat/ChatProvider.h"
#include "providers/chat/MessageListModel.h"
#include "screens/chat/ChatMessageRows.h"
#include "screens/chat/ChatScreenModel.h"
#include "screens/chat/MessageActions.h"
#include "screens/chat/MessageEditModel.h"
#include "screens/chat/MessageStatChips.h"
#include "screens/chat/TranscriptShare.h"
#include "support/SettingsProviderTestPeer.h"
#include "utils/JsonObject.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

namespace
{

// One text field of each item, in order.
template <typename T> QStringList fieldOf(const QList<T> &items, QString T::*field)
{
    // The member pointer picks the field, so one helper serves actions and chips alike and a
    // failed comparison prints plain strings.
    QStringList out;
    for (const T &item : items)
        out.append(item.*field);
    return out;
}

QStringList actionValues(const QList<MessageActions::Action> &actions)
{
    return fieldOf(actions, &MessageActions::Action::value);
}

// Compares the whole list for each case, so the order of the actions counts as much as which ones
// are offered.
TEST(MessageActionsRule, OffersWhatTheMessageAndTheChatAllow)
{
    using I = MessageActions::Inputs;
    struct Case {
        const char *name;
        I in;
        QStringList want;
    };
    // The full set for a reply in a one-to-one chat. Cases build on it, for instance by putting
    // "share" in front for a transcription.
    const QStringList all{QStringLiteral("regenerate"), QStringLiteral("edit"), QStringLiteral("branch"),
                          QStringLiteral("delete")};
    const QStringList noRegenerate{QStringLiteral("edit"), QStringLiteral("branch"), QStringLiteral("delete")};
    // Fields left out of the designated initialisers keep their defaults, so I{} is an older,
    // finished assistant reply in an ordinary chat. While a reply is being written the list
    // shrinks to nothing, except for "share", which changes no message.
    for (const Case &c : {
             Case{"latest reply", I{.isLatestTurn = true}, all},
             Case{"older reply", I{}, noRegenerate},
             Case{"user message is never regenerated", I{.isUser = true, .isLatestTurn = true}, noRegenerate},
             Case{"reply being written", I{.isStreaming = true, .isLatestTurn = true, .sending = true}, {}},
             Case{"another reply is being written", I{.isLatestTurn = true, .sending = true}, {}},
             Case{"transcription reply: its transcript can be shared", I{.isLatestTurn = true, .transcription = true},
                  QStringList{QStringLiteral("share")} + all},
             Case{"a transcript is shared even while another reply is written",
                  I{.sending = true, .transcription = true},
                  {QStringLiteral("share")}},
             Case{"group chat: a reply of the latest turn is regenerated, never branched",
                  I{.isLatestTurn = true, .groupChat = true},
                  {QStringLiteral("regenerate"), QStringLiteral("edit"), QStringLiteral("delete")}},
             Case{"group chat: an older reply is not regenerated",
                  I{.groupChat = true},
                  {QStringLiteral("edit"), QStringLiteral("delete")}},
         })
        EXPECT_EQ(actionValues(MessageActions::forMessage(c.in)), c.want) << c.name;
    // The latest reply yields regenerate, edit, branch, delete, so index 2 is the branch action
    // and the last one is the deletion marked as destructive.
    const QList<MessageActions::Action> actions = MessageActions::forMessage({.isLatestTurn = true});
    EXPECT_TRUE(actions.last().destructive);
    EXPECT_EQ(actions[2].textKey, QStringLiteral("branchFromHere"));
}

// A negative velocity asks for the next higher index and a positive one for the next lower; -1
// means that no version is to be selected.
TEST(MessageActionsRule, FastSwipesStepThroughVersionsWithinBounds)
{
    struct Case {
        double velocity;
        int current, count, want;
    };
    // The speed must exceed 300 in either direction: -301 from version 1 of 4 gives 2, while
    // exactly -300 gives -1. The target must also lie between 0 and count - 1, which a count of 0
    // or 1 can never satisfy.
    for (const Case &c : {
             Case{-301, 3, 4, -1}, // the newest of four: nothing further to the left
             Case{301, 3, 4, 2},   // to the right: the previous one
             Case{-301, 1, 4, 2},
             Case{301, 0, 4, -1},
             Case{-300, 1, 4, -1}, // not faster than 300
             Case{250, 2, 4, -1},
             Case{-900, 0, 0, -1}, // no versions
             Case{-900, 0, 1, -1},
         })
        EXPECT_EQ(MessageActions::versionForSwipe(c.velocity, c.current, c.count), c.want)
            << c.velocity << " from " << c.current << " of " << c.count;
}

TEST(TranscriptShareRule, TheJobsSrtTextFirstThenItsPlainTextThenTheChatsLatest)
{
    // The list mixes usable jobs with a string entry and a numeric jobId, neither of which may
    // stop the search for the others.
    const auto settings = nlohmann::ordered_json::parse(R"({
        "transcriptions": ["not a map",
                           {"jobId": "job1", "srtText": "  1\n00:00 --> 00:01\nHi  ", "plainText": "Hi"},
                           {"jobId": "job2", "srtText": "", "plainText": " Plain two "},
                           {"jobId": 7, "plainText": "Numbered"}],
        "transcriptionSrtText": "latest srt",
        "transcriptionPlainText": "latest plain"})");
    struct Case {
        const char *id;
        QString want;
    };
    // The job id is the message id without its "_assistant" ending, so "job1" alone matches no job
    // and gets the chat's latest text. The order of the fallbacks matters for job2: its SRT text
    // is empty, and the chat's latest SRT comes before the job's own plain text. The number 7 does
    // not match the id "7". Blanks around a text are trimmed.
    for (const Case &c :
         {Case{"job1_assistant", QStringLiteral("1\n00:00 --> 00:01\nHi")},
          Case{"job2_assistant", QStringLiteral("latest srt")}, // an empty SRT falls back
          Case{"7_assistant", QStringLiteral("latest srt")}, Case{"other_assistant", QStringLiteral("latest srt")},
          Case{"job1", QStringLiteral("latest srt")}})
        EXPECT_EQ(TranscriptShare::textFor(QString::fromLatin1(c.id), settings), c.want) << c.id;
    // Without the chat's latest texts a job's plain text is shared; nothing at all shares nothing.
    const auto jobsOnly =
        nlohmann::ordered_json::parse(R"({"transcriptions": [{"jobId": "job2", "plainText": " P "}]})");
    EXPECT_EQ(TranscriptShare::textFor(QStringLiteral("job2_assistant"), jobsOnly), QStringLiteral("P"));
    EXPECT_TRUE(TranscriptShare::textFor(QStringLiteral("x_assistant"), jobsOnly).isEmpty());
    // Both conditions are needed: the heading at the start of the text and the assistant role. A
    // user who types the same heading does not get a transcription reply.
    EXPECT_TRUE(
        TranscriptShare::isTranscriptionReply(QStringLiteral("assistant"), QStringLiteral("## Transcription\n")));
    EXPECT_FALSE(TranscriptShare::isTranscriptionReply(QStringLiteral("user"), QStringLiteral("## Transcription")));
}

TEST(MessageEditRules, SaveNeedsAChangedTextAndSaveAndRegenerateOnlyANonBlankOne)
{
    // One model serves all the cases, since textToSave() is given the edited text and compares it
    // with the original set here.
    MessageEditModel edit;
    edit.setOriginalText(QStringLiteral("Hello"));
    struct Case {
        QString text;
        bool andRegenerate;
        QString want;
    };
    // An empty result means there is nothing to save. Both sides are compared without the blanks
    // around them, so "  Hello \n" counts as unchanged. Regenerating accepts the unchanged text,
    // because a new reply is wanted even then, but a blank text is refused either way.
    for (const Case &c : {
             Case{QStringLiteral("Hello"), false, QString()},
             Case{QStringLiteral("  Hello \n"), false, QString()}, // only blanks around it changed
             Case{QStringLiteral("Hello"), true, QStringLiteral("Hello")},
             Case{QStringLiteral(" Hi there "), false, QStringLiteral("Hi there")},
             Case{QStringLiteral("   \n "), false, QString()},
             Case{QStringLiteral("   \n "), true, QString()},
         })
        EXPECT_EQ(edit.textToSave(c.text, c.andRegenerate), c.want)
            << c.text.toStdString() << " regenerate=" << c.andRegenerate;
}

// Reduces the suggestion maps to their names, in the order in which the list would show them.
QStringList suggestionNames(const MessageEditModel &edit)
{
    QStringList names;
    for (const QVariant &s : edit.suggestions())
        names.append(s.toMap().value(QStringLiteral("name")).toString());
    return names;
}

TEST(MessageEditRules, MentionsCompleteParticipantsTypedAfterAnAtSign)
{
    // Starts without participants, which is what an ordinary chat looks like to the model.
    MessageEditModel edit;
    // Outside group chats an at sign does nothing.
    edit.textEdited(QStringLiteral("@al"), 3);
    EXPECT_FALSE(edit.mentionActive());

    // The first colour goes in as a 64-bit integer because 0xFF112266 does not fit a signed 32-bit
    // one. Albert has none, which the colour checks at the end rely on.
    edit.setParticipants({QVariantMap{{"name", "Alice"}, {"color", qint64(0xFF112266)}},
                          QVariantMap{{"name", "Albert"}}, QVariantMap{{"name", "Mary Ann"}}});
    struct Case {
        QString text;
        int caret;
        QStringList want;
    };
    // Only the text before the caret is looked at: in "@al and more" with the caret at 3 the word
    // is "al". A blank after the at sign ends the mention, so "@Mary A" finds nobody although
    // "Mary Ann" would match, and a caret of -1 gives no list. The inner parentheses below make
    // the comma an operator: the edit is applied first, then the suggestions are read from the
    // same model.
    for (const Case &c : {
             Case{QStringLiteral("Hi @al"), 6, {QStringLiteral("Alice"), QStringLiteral("Albert")}},
             Case{QStringLiteral("@"),
                  1,
                  {QStringLiteral("Alice"), QStringLiteral("Albert"), QStringLiteral("Mary Ann")}},
             Case{QStringLiteral("mail me@ma"), 10, {QStringLiteral("Mary Ann")}}, // inside a word too
             Case{QStringLiteral("@Mary A"), 7, {}},                               // past the first word
             Case{QStringLiteral("@al and more"), 3, {QStringLiteral("Alice"), QStringLiteral("Albert")}},
             Case{QStringLiteral("@zz"), 3, {}},
             Case{QStringLiteral("@al"), -1, {}},
         })
        EXPECT_EQ(suggestionNames((edit.textEdited(c.text, c.caret), edit)), c.want) << c.text.toStdString();

    // Choosing Alice replaces the typed word; the caret goes after the blank.
    edit.textEdited(QStringLiteral("Hi @al, see"), 6);
    ASSERT_TRUE(edit.mentionActive());
    // The at sign stands at 3 and the caret at 6, so "@al" is replaced by "@Alice " with its
    // blank. That is seven characters, which puts the caret at 3 + 7 = 10, and the comma that
    // followed the caret stays behind it.
    const QVariantMap done = edit.completeMention(QStringLiteral("Hi @al, see"), 6, QStringLiteral("Alice"));
    EXPECT_EQ(done.value("text").toString(), QStringLiteral("Hi @Alice , see"));
    EXPECT_EQ(done.value("caret").toInt(), 10);
    EXPECT_FALSE(edit.mentionActive());
    // Typing a letter after the completion does not reopen the list.
    edit.textEdited(QStringLiteral("Hi @Alice x, see"), 11);
    // The blank that completion put in keeps the list shut: before the caret at 11 the text ends
    // in "@Alice x", which is already past the first word.
    EXPECT_FALSE(edit.mentionActive());

    // The initial reads on the participant's colour; no colour is light grey.
    edit.textEdited(QStringLiteral("@"), 1);
    // A lone at sign matches all three participants, so the rows keep the order in which they were
    // set: Alice at 0, Albert at 1.
    const QVariantList rows = edit.suggestions();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value("initial").toString(), QStringLiteral("A"));
    // The initial contrasts with its background: white on the dark 0xFF112266, black on the light
    // grey used when no colour is given.
    EXPECT_EQ(rows[0].toMap().value("initialColor").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(rows[1].toMap().value("color").value<QColor>(), QColor::fromRgba(0xFFEEEEEE));
    EXPECT_EQ(rows[1].toMap().value("initialColor").value<QColor>(), QColor(Qt::black));
}

// The screen's message actions against the real engine and a local server
// that answers every chat request.
class ChatMessageActionsTest : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        // A failed ASSERT in the base SetUp() leaves only that function. Without this check the
        // lines below would go on with a fixture that is only half built.
        if (HasFatalFailure()) return;
        clockMs += 60'000; // replies are stored after the chat's messages
        const AppSettings routed =
            openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
        // Only the three fields that choose the provider, its address and the model are copied, so
        // the rest of the fixture's settings stay as they are.
        SettingsProviderTestPeer::record(*settings).activeProviderKind = routed.activeProviderKind;
        SettingsProviderTestPeer::record(*settings).serverUrl = routed.serverUrl;
        SettingsProviderTestPeer::record(*settings).selectedModel = routed.selectedModel;
        replyWith("Fresh reply");
    }
    // Sets the answer for later reply requests; a test can call it again to have the server say
    // something else.
    void replyWith(const QByteArray &text) { server.route("POST", "/v1/chat/completions", sseReply(text)); }

    std::unique_ptr<ChatScreenModel> openScreen(const QString &conversationId)
    {
        // Services, providers and the conversation id are all in place before open(), which starts
        // from them.
        auto screen = std::make_unique<ChatScreenModel>();
        screen->setServices(screenServices.get());
        screen->setChatProvider(&chat);
        screen->setSettingsProvider(settings.get());
        screen->setConversationId(conversationId);
        screen->open();
        // Waits for the screen to show the chat and for the engine to have the same one open,
        // since the tests use both. It is an EXPECT because an ASSERT cannot be used in a function
        // that returns a value; after a timeout the screen is still handed back.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return screen->bodyState() == ChatScreenModel::BodyState::Chat &&
                       chat.currentConversationId() == conversationId;
            },
            5000));
        return screen;
    }
    QList<ChatMessage> stored(const QString &conversationId)
    {
        // Reads the database again on every call, so it can be polled and shows what was really
        // saved rather than what the screen holds.
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }
    QString storeChat()
    {
        // Two turns, u1 and a1, then u2 and a2, with rising positions from 1 to 4. The tests count
        // on this order, both in the stored list and, reversed, in the screen's rows.
        return storeConversation(
            QStringLiteral("c1"),
            {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("First"), 1),
             message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("One"), 2),
             message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("Second"), 3),
             message(QStringLiteral("a2"), QStringLiteral("assistant"), QStringLiteral("Two"), 4)});
    }
    // Also true before a reply has begun, so a wait for the end of one must ask for a request as
    // well.
    bool idle() const { return !chat.isSendingMessage(); }
    // Requests for a reply (the screen also asks the server for its models).
    qsizetype replyRequests() const
    {
        qsizetype n = 0;
        for (const FakeHttpServer::Request &r : server.requests())
            n += r.path.endsWith(QLatin1String("/chat/completions")) ? 1 : 0;
        return n;
    }
    // The newest request for a reply: the model list can be asked for after it.
    FakeHttpServer::Request lastReplyRequest() const
    {
        // Kept in a local list so that both reverse iterators belong to the same container. If no
        // reply was requested the result is an empty request, whose body contains nothing.
        const QList<FakeHttpServer::Request> all = server.requests();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->path.endsWith(QLatin1String("/chat/completions"))) return *it;
        return {};
    }
};

TEST_F(ChatMessageActionsTest, EditAsksWithTheStoredTextThenSavesOrSendsAgain)
{
    const QString id = storeChat();
    auto screen = openScreen(id);
    QSignalSpy edits(screen.get(), &ChatScreenModel::editDialogRequested);
    QSignalSpy deletes(screen.get(), &ChatScreenModel::deleteDialogRequested);
    // Four calls but three dialogs: the id "gone" belongs to no message and must pass without a
    // signal.
    screen->runMessageAction(QStringLiteral("edit"), QStringLiteral("u1"));
    screen->runMessageAction(QStringLiteral("edit"), QStringLiteral("a2"));
    screen->runMessageAction(QStringLiteral("delete"), QStringLiteral("a1"));
    screen->runMessageAction(QStringLiteral("edit"), QStringLiteral("gone"));
    ASSERT_EQ(edits.count(), 2);
    // The last argument tells a user message from a reply: true for u1, false for a2.
    EXPECT_EQ(edits[0], (QVariantList{QStringLiteral("u1"), QStringLiteral("First"), true}));
    EXPECT_EQ(edits[1], (QVariantList{QStringLiteral("a2"), QStringLiteral("Two"), false}));
    ASSERT_EQ(deletes.count(), 1);
    EXPECT_EQ(deletes[0].first().toString(), QStringLiteral("a1"));

    // "Save" changes the text only: the rest of the chat stays, nothing is sent.
    screen->editMessage(QStringLiteral("a1"), QStringLiteral("One, corrected"), false);
    // The save finishes after the call returns, so the database is polled; index 1 is a1, the
    // second stored message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(id).at(1).content == QLatin1String("One, corrected"); }, 5000));
    EXPECT_EQ(stored(id).size(), 4);
    EXPECT_EQ(replyRequests(), 0);
    ChatMessageRows *rows = screen->rows();
    // The rows run from newest to oldest: a2 is row 0, u2 row 1 and a1 row 2. They are waited for
    // separately, as they may catch up later than the database.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rows->data(rows->index(2), ChatMessageRows::AnswerRole).toString() == "One, corrected"; }, 2000));

    // "Save & Regenerate" on the first user message: what followed goes, a new reply comes.
    screen->editMessage(QStringLiteral("u1"), QStringLiteral("First, rephrased"), true);
    // The request count was 0 until now, so a count above 0 together with idle means that the
    // reply was asked for and has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replyRequests() > 0 && idle(); }, 10000));
    ASSERT_FALSE(chat.error()) << chat.error()->toStdString();
    const QList<ChatMessage> after = stored(id);
    // Of the four messages only u1 survives, with its new text and the new reply after it; a1, u2
    // and a2 are gone.
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].content, QStringLiteral("First, rephrased"));
    EXPECT_EQ(after[1].content, QStringLiteral("Fresh reply"));
    EXPECT_TRUE(lastReplyRequest().body.contains("First, rephrased"));
    // The dropped turn must not reach the server either, or the new reply would still be based on
    // it.
    EXPECT_FALSE(lastReplyRequest().body.contains("Second"));
}

TEST_F(ChatMessageActionsTest, RegenerateKeepsVersionsThatTheSwitcherShowsAndStores)
{
    const QString id = storeChat();
    auto screen = openScreen(id);
    ChatMessageRows *rows = screen->rows();
    // Row 0 is the newest message, here the reply under test. The lambda reads the row anew each
    // time, so it can be used inside a wait.
    const auto at = [&](int role) { return rows->data(rows->index(0), role); };
    // A reply that was never regenerated reports 0 versions, not 1.
    EXPECT_EQ(at(ChatMessageRows::VersionCountRole).toInt(), 0);

    const QVariantList offered = screen->messageActions(QStringLiteral("assistant"), QStringLiteral("Two"), false, true,
                                                        false, screen->isGroupChat());
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered.first().toMap().value("label").toString(), QStringLiteral("Regenerate"));

    screen->runMessageAction(QStringLiteral("regenerate"), QStringLiteral("a2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return replyRequests() > 0 && idle(); }, 10000));
    ASSERT_FALSE(chat.error()) << chat.error()->toStdString();
    // The stored reply replaces the one that streamed (which carried the versions too).
    ASSERT_TRUE(QTest::qWaitFor([&] { return at(ChatMessageRows::AnswerRole).toString() == "Fresh reply"; }, 2000));
    // The old text "Two" is version 0 and "Fresh reply" version 1, so the count goes from 0
    // straight to 2 and the newest is the one shown.
    EXPECT_EQ(at(ChatMessageRows::VersionCountRole).toInt(), 2);
    EXPECT_EQ(at(ChatMessageRows::VersionIndexRole).toInt(), 1);
    // Taken only now, from the row of the new reply, because the versions are selected on that
    // message.
    const QString replyId = at(MessageListModel::IdRole).toString();

    // The first version again: shown in the row and stored.
    screen->selectVersion(replyId, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return at(ChatMessageRows::AnswerRole).toString() == "Two"; }, 5000));
    EXPECT_EQ(at(ChatMessageRows::VersionIndexRole).toInt(), 0);
    EXPECT_EQ(at(ChatMessageRows::VersionCountRole).toInt(), 2);
    // The row is checked first and the database after it, each with its own wait, since showing a
    // version and storing it need not happen at the same moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(id).last().content == QLatin1String("Two"); }, 5000));
    EXPECT_EQ(stored(id).last().id, replyId) << "the row keeps its id";
    // A swipe past the last version selects nothing.
    EXPECT_EQ(screen->versionForSwipe(400, 0, 2), -1);
    // The swipe to the left from version 0 of 2 leads to version 1, while the one to the right
    // above has no version before 0 to go to.
    EXPECT_EQ(screen->versionForSwipe(-400, 0, 2), 1);
}

TEST_F(ChatMessageActionsTest, BranchOpensTheNewChatAndTheScreenFollowsIt)
{
    const QString id = storeChat();
    auto screen = openScreen(id);
    // Both spies are attached after the screen is open, so signals from opening the source chat
    // are not counted.
    QSignalSpy changed(screen.get(), &ChatScreenModel::conversationChanged);
    QSignalSpy toasts(screen.get(), &ChatScreenModel::toastRequested);
    screen->runMessageAction(QStringLiteral("branch"), QStringLiteral("a1"));
    // The new chat's id is not known beforehand; it comes as the signal's first argument.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
    const QString branch = changed.first().first().toString();
    EXPECT_NE(branch, id);
    EXPECT_EQ(screen->conversationId(), branch);
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.first().first().toString(), QStringLiteral("🔀 Branch created"));
    // The screen stays on the branch: it does not pull its old chat back.
    QTest::qWait(200); // nothing-happens wait
    EXPECT_EQ(chat.currentConversationId(), branch);
    EXPECT_EQ(screen->bodyState(), ChatScreenModel::BodyState::Chat);
    // Branching from a1 copies the chat up to and including that reply: u1 and a1, without the
    // second turn.
    ASSERT_EQ(chat.currentMessages().size(), 2);
    EXPECT_EQ(chat.currentMessages().last().content, QStringLiteral("One"));
    EXPECT_EQ(stored(id).size(), 4) << "the source chat is untouched";
}

TEST_F(ChatMessageActionsTest, SharingATranscriptCopiesItWithANotice)
{
    // The message ids carry the job id "job1" in front, which is how the transcript is found later
    // on.
    storeConversation(QStringLiteral("t1"),
                      {message(QStringLiteral("job1_user"), QStringLiteral("user"), QStringLiteral("Audio: a.m4a"), 1),
                       message(QStringLiteral("job1_assistant"), QStringLiteral("assistant"),
                               QStringLiteral("## Transcription\nHello"), 2)});
    auto screen = openScreen(QStringLiteral("t1"));
    QSignalSpy toasts(screen.get(), &ChatScreenModel::toastRequested);
    screen->runMessageAction(QStringLiteral("share"), QStringLiteral("job1_assistant"));
    EXPECT_EQ(toasts.count(), 0) << "no transcript stored yet: nothing is shared";

    // Works on a copy of the open conversation, so that only its settings differ when it is
    // written back. The update is awaited, because the second share must already find the
    // transcript.
    ChatConversation conversation = *chat.currentConversation();
    conversation.settings = JsonObject(nlohmann::ordered_json::parse(
        R"({"transcriptions": [{"jobId": "job1", "srtText": "1\n00:00:00,000 --> 00:00:01,000\nHello"}]})"));
    TestUtil::await(chat.updateConversation(conversation));
    screen->runMessageAction(QStringLiteral("share"), QStringLiteral("job1_assistant"));
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.first().first().toString(), QStringLiteral("Copied to clipboard"));
    // The clipboard gets the job's SRT text from the settings, not the text of the message that
    // was shared.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nHello"));
}

TEST_F(ChatMessageActionsTest, NothingRunsWhileAReplyIsWritten)
{
    const QString id = storeChat();
    auto screen = openScreen(id);
    QSignalSpy edits(screen.get(), &ChatScreenModel::editDialogRequested);
    QSignalSpy changed(screen.get(), &ChatScreenModel::conversationChanged);
    // Sets the engine's flag by hand instead of starting a reply, so that the state lasts as long
    // as the test needs and no request of its own disturbs the count. Listeners are told
    // afterwards so that the screen can take the flag over.
    chat.openChat().setSendingMessage(true);
    chat.notifyListeners();
    EXPECT_TRUE(
        screen->messageActions(QStringLiteral("user"), QStringLiteral("First"), false, false, screen->sending(), false)
            .isEmpty());
    // These calls go straight to the screen, past the empty action list, so the screen itself has
    // to refuse them.
    screen->runMessageAction(QStringLiteral("edit"), QStringLiteral("u1"));
    screen->runMessageAction(QStringLiteral("branch"), QStringLiteral("a1"));
    screen->regenerate();
    screen->editMessage(QStringLiteral("u1"), QStringLiteral("changed"), true);
    // Gives work that was wrongly started time to show itself before the flag is cleared.
    QTest::qWait(100);
    chat.openChat().setSendingMessage(false);
    chat.notifyListeners();
    // Checked after the flag is cleared, so an action that had merely been put off until then and
    // ran at once would be noticed too.
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(replyRequests(), 0);
    EXPECT_EQ(stored(id).first().content, QStringLiteral("First"));
}

QStringList chipLabels(const QList<MessageStatChips::Chip> &chips)
{
    return fieldOf(chips, &MessageStatChips::Chip::label);
}

TEST(MessageStatChipsRule, StatisticsFirstTokenUsageOtherwise)
{
    // Neither usage nor statistics are set yet, and both rules must then return nothing rather
    // than zeros.
    ChatMessage reply{.id = QStringLiteral("a"), .role = QStringLiteral("assistant")};
    EXPECT_TRUE(MessageStatChips::statistics(reply).isEmpty());
    EXPECT_TRUE(MessageStatChips::tokenLine(reply).isEmpty());

    reply.usage = TokenUsage{.prompt_tokens = 100, .completion_tokens = 20, .total_tokens = 120};
    // With usage alone the chips show its three counts.
    EXPECT_EQ(chipLabels(MessageStatChips::statistics(reply)),
              (QStringList{QStringLiteral("100 in"), QStringLiteral("20 out"), QStringLiteral("120 total")}));
    EXPECT_EQ(MessageStatChips::tokenLine(reply), QStringLiteral("120 tokens (100 + 20)"));

    // Statistics win over usage; zero reasoning tokens and absent fields show nothing.
    reply.stats = MessageStats{.tokens_per_second = 42.26,
                               .time_to_first_token_seconds = 0.2504,
                               .input_tokens = 90,
                               .total_output_tokens = 30,
                               .reasoning_output_tokens = 0};
    // The rate is rounded to one decimal, 42.26 to 42.3, and the 0.2504 seconds are shown as 250
    // ms. "90 in" instead of "100 in" proves that the statistics were used, and the total is their
    // own sum, 90 + 30 = 120.
    EXPECT_EQ(chipLabels(MessageStatChips::statistics(reply)),
              (QStringList{QStringLiteral("42.3 t/s"), QStringLiteral("90 in"), QStringLiteral("30 out"),
                           QStringLiteral("250 ms"), QStringLiteral("120 total")}));
    reply.stats = MessageStats{.total_output_tokens = 30, .reasoning_output_tokens = 12};
    // Without input tokens there is no total, although the usage still holds one: the two sources
    // are not mixed. Reasoning tokens appear now that they are above zero.
    EXPECT_EQ(chipLabels(MessageStatChips::statistics(reply)),
              (QStringList{QStringLiteral("30 out"), QStringLiteral("12 reasoning")}));

    EXPECT_TRUE(MessageStatChips::modelAndRuntime(reply).isEmpty());
    reply.modelInfo = ModelInfo{.arch = QStringLiteral("qwen3"), .quant = QStringLiteral("Q4_K_M")};
    reply.runtimeInfo = RuntimeInfo{.name = QStringLiteral("llama.cpp-cuda")};
    const QList<MessageStatChips::Chip> info = MessageStatChips::modelAndRuntime(reply);
    // One chip for the model, its two parts joined by a dot, and one for the runtime.
    ASSERT_EQ(info.size(), 2);
    EXPECT_EQ(info[0].label, QStringLiteral("qwen3 • Q4_K_M"));
    // Compared with displayName() rather than a fixed text, so the chip has to follow whatever
    // that method makes of the name.
    EXPECT_EQ(info[1].label, reply.runtimeInfo->displayName());
}

} // namespace
