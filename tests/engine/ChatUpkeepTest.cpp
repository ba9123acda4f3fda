// Editing, regeneration, reply versions and branches, end to end on a real
// temporary chat_app.db with replies from a scripted server on 127.0.0.1.
#include "ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "services/branching/BranchingService.h"
#include "services/storage/SqliteDatabase.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

// Joins a real provider and database with a scripted HTTP server. The tests compare three places:
// the stored rows, the messages the provider shows, and the image files on disk.
class ChatUpkeepTest : public ChatProviderFixture
{
protected:
    // The server has to listen before a test asks for its address, and a default answer is in
    // place so that a test needs to script only what differs. If listening fails, the ASSERT keeps
    // the test body from running.
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        ASSERT_TRUE(server.listen());
        replyWith("Fresh reply");
    }

    // Sets the answer for the chat completions that follow. Any status other than 200 gives an
    // error body instead, and the text is then ignored.
    void replyWith(const QByteArray &text, int status = 200)
    {
        if (status != 200) {
            server.route("POST", "/v1/chat/completions",
                         FakeHttpServer::Response::json(R"({"error":{"message":"model crashed"}})", status));
            return;
        }
        server.route("POST", "/v1/chat/completions", sseReply(text));
    }

    // Settings the readiness check refuses: no model chosen.
    AppSettings refusedSettings()
    {
        // This changes the provider as well as building settings. Tests that want a working send
        // afterwards call routeToServer again.
        provider.setCloudProvidersSource({});
        AppSettings s;
        s.activeProviderKind = QStringLiteral("lmStudio");
        return s;
    }

    // Opens a new chat holding `messages` (stored first).
    QString chatWith(const QList<ChatMessage> &messages)
    {
        TestUtil::await(provider.createNewConversation());
        const QString id = provider.currentConversationId();
        for (const ChatMessage &m : messages) {
            // Cases reuse message ids; a message belongs to one chat, so an
            // earlier case's copy goes first.
            TestUtil::await(db.deleteMessage(m.id));
            TestUtil::await(db.insertMessage(m, id));
        }
        // The rows were written to the database behind the provider's back. The conversation list
        // is loaded again first, then the messages of the open chat, so that memory and storage
        // agree before the test acts.
        TestUtil::await(provider.loadConversations(true));
        TestUtil::await(provider.refreshOpenChatFromStore());
        return id;
    }

    // Creates a small file in the generated images folder and returns its canonical path. The file
    // is written before the path is asked for, because Qt returns an empty canonical path for a
    // file that does not exist. The content is no real picture; the tests look only at whether the
    // file exists.
    QString imageFile(const QString &name)
    {
        QDir().mkpath(AppPaths::generatedImagesDir());
        const QString path = QDir(AppPaths::generatedImagesDir()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("png");
        return QFileInfo(path).canonicalFilePath();
    }

    // An assistant message whose response id is derived from its own: "a1" gets "resp_a1". That
    // makes it easy to tell which reply a session resumes from.
    ChatMessage reply(const QString &id, const QString &content, qint64 at)
    {
        ChatMessage m = message(id, QStringLiteral("assistant"), content, at);
        m.responseId = QStringLiteral("resp_") + id;
        return m;
    }

    // Returns the rows from the database, so the checks see what would survive a restart.
    QList<ChatMessage> stored(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }

    FakeHttpServer server;
    // A fixed start in milliseconds. The messages are placed at t0, t0 + 1 and so on, which gives
    // them a definite order that does not depend on the real time.
    const qint64 t0 = 1'600'000'000'000;
};

// Takes one reply through two regenerations, a switch back to the oldest version and a final
// deletion, and watches its picture all the way. The picture must live as long as any version
// refers to it.
TEST_F(ChatUpkeepTest, RegenerationKeepsEveryVersionAndItsImagesAndDropsToolTraces)
{
    ChatMessage old = reply(QStringLiteral("a1"), QStringLiteral("Old answer"), t0 + 2);
    const QString picture = imageFile(QStringLiteral("old.png"));
    old.generatedImagePaths = QStringList{picture};
    const QString id = chatWith(
        {reply(QStringLiteral("a0"), QStringLiteral("Earlier"), t0),
         message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Draw"), t0 + 1), old,
         message(QStringLiteral("t1"), QStringLiteral("assistant"), QStringLiteral("Tool call: search"), t0 + 3)});

    TestUtil::await(provider.editing().regenerateLastResponse(
        routeToServer(server.baseUrlString(), QStringLiteral("m1")), nullptr, nullptr));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    QList<ChatMessage> rows = stored(id);
    // Four rows went in. The old answer is replaced by the new one and the tool trace behind it is
    // dropped, which leaves "a0", "u1" and the fresh reply.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].id, QStringLiteral("u1"));
    const ChatMessage first = rows[2];
    EXPECT_EQ(first.content, QStringLiteral("Fresh reply"));
    ASSERT_TRUE(first.alternatives);
    ASSERT_EQ(first.alternatives->size(), 1);
    EXPECT_EQ(first.alternatives->at(0).content, QStringLiteral("Old answer"));
    // The old answer takes slot 0 and the new one slot 1. The shown version is not repeated in the
    // list, so one alternative means two versions.
    EXPECT_EQ(first.alternatives->at(0).alternativeIndex, 0);
    EXPECT_EQ(first.alternativeIndex, 1);
    // The old reply still shows its picture as a version.
    EXPECT_TRUE(QFileInfo::exists(picture));
    // The turn was sent again with the history up to it; the session resumes
    // from the last kept reply before the turn.
    EXPECT_TRUE(server.lastRequest().body.contains("Draw"));
    ASSERT_TRUE(provider.currentConversation());
    EXPECT_EQ(provider.currentMessages().size(), 3);

    // A second regeneration: three versions, the new one on the highest slot.
    replyWith("Third");
    TestUtil::await(provider.editing().regenerateLastResponse(
        routeToServer(server.baseUrlString(), QStringLiteral("m1")), nullptr, nullptr));
    rows = stored(id);
    ASSERT_EQ(rows.size(), 3);
    ASSERT_TRUE(rows[2].alternatives);
    // Two alternatives and the shown reply make three versions, and the newest has slot 2.
    EXPECT_EQ(rows[2].alternatives->size(), 2);
    EXPECT_EQ(rows[2].alternativeIndex, 2);

    // Showing the oldest version keeps the row id; the switch is stored.
    const QString rowId = rows[2].id;
    // Switching swaps contents inside the same row: the oldest version moves into it and the one
    // shown until now joins the alternatives, so their number stays at two.
    TestUtil::await(provider.editing().setActiveAlternative(rowId, 0));
    rows = stored(id);
    EXPECT_EQ(rows[2].id, rowId);
    EXPECT_EQ(rows[2].content, QStringLiteral("Old answer"));
    EXPECT_EQ(rows[2].alternativeIndex, 0);
    EXPECT_EQ(rows[2].alternatives->size(), 2);
    EXPECT_EQ(provider.currentMessages()[2].content, QStringLiteral("Old answer"));

    // Deleting the reply with all its versions finally takes the picture.
    TestUtil::await(provider.editing().deleteSingleMessage(rowId));
    EXPECT_FALSE(QFileInfo::exists(picture));
}

TEST_F(ChatUpkeepTest, ARefusedRegenerationChangesNothingAndLeavesNoVersionsForAnotherChat)
{
    const QString picture = imageFile(QStringLiteral("kept.png"));
    ChatMessage old = reply(QStringLiteral("a1"), QStringLiteral("Old answer"), t0 + 1);
    old.generatedImagePaths = QStringList{picture};
    const QString id = chatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), t0), old});

    // The refusal comes before any request, so the old reply must not have been removed or turned
    // into a version by then.
    TestUtil::await(provider.editing().regenerateLastResponse(refusedSettings(), nullptr, nullptr));
    EXPECT_TRUE(provider.error());
    EXPECT_FALSE(provider.isSendingMessage());
    QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].content, QStringLiteral("Old answer"));
    EXPECT_TRUE(QFileInfo::exists(picture));

    // The next reply, in another chat, is an ordinary reply without versions.
    const QString other = chatWith({});
    // The versions gathered for a regeneration wait for the next reply. If the refusal left them
    // behind, they would be attached to this unrelated answer in another chat.
    TestUtil::await(provider.sendMessage(
        QStringLiteral("Next"), routeToServer(server.baseUrlString(), QStringLiteral("m1")), nullptr, nullptr));
    rows = stored(other);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[1].alternatives);
    EXPECT_FALSE(rows[1].alternativeIndex);
}

// Here the request does go out and the server answers with an error, so the old reply has to be
// put back with its id, text and earlier versions, both in the database and on screen.
TEST_F(ChatUpkeepTest, AFailedRegenerationPutsTheOldReplyBack)
{
    ChatMessage old = reply(QStringLiteral("a1"), QStringLiteral("Old answer"), t0 + 1);
    // The reply already has a version of its own, to show that earlier versions return with it.
    old.alternatives = QList<ChatMessage>{reply(QStringLiteral("a0"), QStringLiteral("Older"), t0)};
    old.alternativeIndex = 1;
    const QString id = chatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), t0), old});
    replyWith("", 500);

    TestUtil::await(provider.editing().regenerateLastResponse(
        routeToServer(server.baseUrlString(), QStringLiteral("m1")), nullptr, nullptr));
    ASSERT_TRUE(provider.error());
    EXPECT_FALSE(provider.isSendingMessage());
    // A failed attempt must also release the sending state, or the chat would accept no further
    // message.
    EXPECT_TRUE(provider.canStartSend());
    const QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].id, QStringLiteral("a1"));
    EXPECT_EQ(rows[1].content, QStringLiteral("Old answer"));
    ASSERT_TRUE(rows[1].alternatives);
    EXPECT_EQ(rows[1].alternatives->size(), 1);
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].id, QStringLiteral("a1"));
}

// In each case regeneration must do nothing at all: no request is sent and no row is lost.
TEST_F(ChatUpkeepTest, NoRegenerationWithoutAReplyOrWhileACompactionRuns)
{
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        bool compacting;
    };
    const QList<Case> cases = {
        {"only a user message",
         {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), t0)},
         false},
        {"only tool traces",
         {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), t0),
          message(QStringLiteral("t1"), QStringLiteral("assistant"), QStringLiteral("MCP call: x"), t0 + 1)},
         false},
        {"a compaction request still runs",
         {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), t0),
          reply(QStringLiteral("a1"), QStringLiteral("Answer"), t0 + 1)},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = chatWith(c.messages);
        // Set after the chat has been opened, so that the flag applies to the chat under test.
        provider.openChat().setCompactionInFlight(c.compacting);
        // The server keeps its requests across the cases, so each case compares with the count it
        // started from.
        const int before = server.requests().size();
        TestUtil::await(provider.editing().regenerateLastResponse(
            routeToServer(server.baseUrlString(), QStringLiteral("m1")), nullptr, nullptr));
        // Cleared before the next case, which would otherwise be refused because of the flag and
        // not for its own reason.
        provider.openChat().setCompactionInFlight(false);
        EXPECT_EQ(server.requests().size(), before);
        EXPECT_EQ(stored(id).size(), c.messages.size());
    }
}

// Edits the same user message twice, first with settings that are refused and then with working
// ones. The messages after it may be removed only in the second case, since after a refusal no new
// answer would take their place.
TEST_F(ChatUpkeepTest, EditingWithResendReplacesTheLaterMessagesOnlyOnceTheSendGoesAhead)
{
    const QString laterPicture = imageFile(QStringLiteral("later.png"));
    ChatMessage later = reply(QStringLiteral("a2"), QStringLiteral("Second answer"), t0 + 3);
    later.generatedImagePaths = QStringList{laterPicture};
    const QString id =
        chatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("First"), t0),
                  reply(QStringLiteral("a1"), QStringLiteral("First answer"), t0 + 1),
                  message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("Second"), t0 + 2), later});

    // Refused: the new text is kept, every later message stays.
    TestUtil::await(provider.editing().editMessage(QStringLiteral("u2"), QStringLiteral("Second, edited"),
                                                   refusedSettings(), true, nullptr, nullptr));
    QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 4);
    // The edit itself is saved even though the resend was refused.
    EXPECT_EQ(rows[2].content, QStringLiteral("Second, edited"));
    EXPECT_TRUE(QFileInfo::exists(laterPicture));

    // An assistant message with resend only changes its text.
    const int requests = server.requests().size();
    TestUtil::await(provider.editing().editMessage(QStringLiteral("a1"), QStringLiteral("Fixed answer"),
                                                   routeToServer(server.baseUrlString(), QStringLiteral("m1")), true,
                                                   nullptr, nullptr));
    // Resending applies to user messages only, so the flag is ignored here and no request leaves.
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_EQ(stored(id)[1].content, QStringLiteral("Fixed answer"));

    // The refused send left an error on the provider, which would otherwise make the check after
    // the next edit fail.
    provider.clearError();
    TestUtil::await(provider.editing().editMessage(QStringLiteral("u2"), QStringLiteral("Second, again"),
                                                   routeToServer(server.baseUrlString(), QStringLiteral("m1")), true,
                                                   nullptr, nullptr));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    rows = stored(id);
    // The later answer is removed and the new one takes its place, so the count is four again.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[2].content, QStringLiteral("Second, again"));
    EXPECT_EQ(rows[3].content, QStringLiteral("Fresh reply"));
    // Unlike a regeneration, an edit does not keep the old answer as a version, because that
    // answer belonged to a different question.
    EXPECT_FALSE(rows[3].alternatives);
    // The dropped reply's picture went with it; the request carried the new text.
    EXPECT_FALSE(QFileInfo::exists(laterPicture));
    EXPECT_TRUE(server.lastRequest().body.contains("Second, again"));
    // The session resumes from the last reply before the edited message.
    EXPECT_EQ(provider.currentConversation()->lastResponseId, QStringLiteral("resp_a1"));
}

// Calls the switching function directly on a message, without the database. It returns a changed
// copy, or nothing when there is nothing to switch to.
TEST_F(ChatUpkeepTest, ChoosingAVersion)
{
    // This reply has no alternativeIndex. Its two alternatives count as slots 0 and 1, and the
    // shown text takes the next one, slot 2.
    ChatMessage legacy = reply(QStringLiteral("a"), QStringLiteral("shown"), t0);
    legacy.participantId = QStringLiteral("p");
    legacy.alternatives = QList<ChatMessage>{reply(QStringLiteral("x"), QStringLiteral("v0"), t0),
                                             reply(QStringLiteral("y"), QStringLiteral("v1"), t0)};
    struct Case {
        int slot;
        std::optional<QString> shows; // none: nothing changes
    };
    // Slots of a legacy reply are the list positions; the shown one is slot 2.
    for (const Case &c :
         {Case{0, QStringLiteral("v0")}, Case{1, QStringLiteral("v1")}, Case{2, std::nullopt}, Case{7, std::nullopt}}) {
        SCOPED_TRACE(c.slot);
        const std::optional<ChatMessage> switched = ChatEditing::withActiveAlternative(legacy, c.slot);
        ASSERT_EQ(switched.has_value(), c.shows.has_value());
        if (!switched) continue;
        EXPECT_EQ(switched->content, *c.shows);
        // The row's own id and participant stay, and only the version inside it changes; "x" and
        // "y" must not replace the id "a".
        EXPECT_EQ(switched->id, QStringLiteral("a"));
        EXPECT_EQ(switched->participantId, QStringLiteral("p"));
        EXPECT_EQ(switched->alternativeIndex, c.slot);
        ASSERT_EQ(switched->alternatives->size(), 2);
        // Nothing is lost: switching back restores the original text.
        const std::optional<ChatMessage> back = ChatEditing::withActiveAlternative(*switched, 2);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->content, QStringLiteral("shown"));
    }
}

TEST_F(ChatUpkeepTest, AVersionSwitchThatCannotBeStoredIsReportedAndUndone)
{
    ChatMessage r = reply(QStringLiteral("a1"), QStringLiteral("New"), t0 + 1);
    r.alternatives = QList<ChatMessage>{reply(QStringLiteral("a0"), QStringLiteral("Old"), t0)};
    r.alternativeIndex = 1;
    chatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), t0), r});
    // The trigger makes each later update of a message fail with a known text. It is created after
    // the chat has been stored, so the setup is not affected.
    TestUtil::await(db.database())
        ->exec("CREATE TRIGGER no_updates BEFORE UPDATE ON messages BEGIN "
               "SELECT RAISE(ABORT, 'disk says no'); END");
    TestUtil::await(provider.editing().setActiveAlternative(QStringLiteral("a1"), 0));
    ASSERT_TRUE(provider.error());
    EXPECT_TRUE(provider.error()->contains(QLatin1String("disk says no")));
    // The message in memory must fall back to the version that is stored, or the screen would show
    // a choice that is gone after the next load.
    EXPECT_EQ(provider.currentMessages()[1].content, QStringLiteral("New"));
}

// Branches at the middle of three messages, so the copy ends with "a1" and leaves out "u2". Then
// both chats are deleted one after the other, to show that the image file stays until its last
// user is gone.
TEST_F(ChatUpkeepTest, ABranchCopiesTheChatUpToTheMessageAndSharesItsImages)
{
    const QString picture = imageFile(QStringLiteral("shared.png"));
    ChatMessage drawn = reply(QStringLiteral("a1"), QStringLiteral("Here it is"), t0 + 1);
    drawn.generatedImagePaths = QStringList{picture};
    const QString source =
        chatWith({message(QStringLiteral("u1"), QStringLiteral("user"),
                          QStringLiteral("Draw a cat\nwith a hat, please now"), t0),
                  drawn, message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("More"), t0 + 2)});
    ChatConversation named = *provider.currentConversation();
    TestUtil::await(provider.updateConversation(named));

    const std::optional<QString> branch = TestUtil::await(provider.editing().branchFromMessage(QStringLiteral("a1")));
    ASSERT_TRUE(branch);
    EXPECT_EQ(provider.currentConversationId(), *branch);
    const std::optional<ChatConversation> opened = provider.currentConversation();
    EXPECT_EQ(opened->parentConversationId, source);
    EXPECT_EQ(opened->title, QStringLiteral("Branch: Here it is") + QChar(0x2026));
    // The copied rows keep their response ids, but the branch itself starts without a server
    // session, so it does not continue the source's.
    EXPECT_FALSE(opened->lastResponseId);
    const QList<ChatMessage> rows = stored(*branch);
    ASSERT_EQ(rows.size(), 2);
    // Copied rows get the branch id as a prefix, since a message id belongs to one chat.
    EXPECT_EQ(rows[1].id, *branch + QStringLiteral("_a1"));
    EXPECT_EQ(rows[1].responseId, QStringLiteral("resp_a1"));
    EXPECT_EQ(provider.currentMessages().size(), 2);

    // Deleting the source keeps the picture the branch still shows.
    TestUtil::await(provider.deleteConversation(source));
    EXPECT_TRUE(QFileInfo::exists(picture));
    TestUtil::await(provider.deleteConversation(*branch));
    EXPECT_FALSE(QFileInfo::exists(picture));
}

TEST_F(ChatUpkeepTest, ABranchThatFailsOrHasNoStoredPointLeavesNothingBehind)
{
    // The ellipsis is added even when nothing was cut. Longer text is limited to its first 30
    // characters, as the case with 40 shows.
    EXPECT_EQ(BranchingService::branchTitle(QStringLiteral("Hello")), QStringLiteral("Branch: Hello") + QChar(0x2026));
    EXPECT_EQ(BranchingService::branchTitle(QString(40, u'x')),
              QStringLiteral("Branch: ") + QString(30, u'x') + QChar(0x2026));

    const QString source =
        chatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), t0),
                  message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("boom"), t0 + 1)});
    const qsizetype chats = TestUtil::await(db.getAllConversations()).size();
    // No stored message has this id, so there is no point to branch from; the result is empty and
    // no conversation is created.
    EXPECT_FALSE(TestUtil::await(provider.editing().branchFromMessage(QStringLiteral("greeting_preview"))));
    EXPECT_EQ(TestUtil::await(db.getAllConversations()).size(), chats);

    // The second copied row fails: the conversation and the first copy go too.
    TestUtil::await(db.database())
        ->exec("CREATE TRIGGER no_boom BEFORE INSERT ON messages WHEN NEW.content = 'boom' "
               "BEGIN SELECT RAISE(ABORT, 'boom'); END");
    EXPECT_FALSE(TestUtil::await(provider.editing().branchFromMessage(QStringLiteral("u2"))));
    // The count is back to the earlier one, so the half-made branch was removed again.
    EXPECT_EQ(TestUtil::await(db.getAllConversations()).size(), chats);
    // The source chat stays open after the failure, and the user is not left in a chat that does
    // not exist.
    EXPECT_EQ(provider.currentConversationId(), source);
}

} // namespace
