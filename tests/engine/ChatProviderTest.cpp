/*
 * Tests run a chat provider against a database and check what it holds in memory beside the rows
 * that were stored. A helper seeds a chat by writing rows straight to the database, then has the
 * provider reload and reopen it, so both sides agree before a case begins. Replies are mostly
 * simulated: a test registers a reply session, sets its text or the open chat's flags by hand, and
 * ends the session itself. The last test sends real requests to a local fake server that plays
 * back a recorded stream. The cases share the fixture's provider, database and adjustable clock,
 * and asynchronous calls must be awaited before their effects are checked.
 */
#include "providers/chat/ChatProvider.h"
#include "ChatProviderFixture.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/FailedMessages.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/ChatProviderTestAccess.h"
#include "support/FakeHttpServer.h"
#include "support/FakeLoadPresenter.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{

// The two readers query the database directly and so bypass the provider's memory. A check through
// them proves that a change was written, not just shown.
class ChatProviderTest : public ChatProviderFixture
{
protected:
    QList<ChatMessage> stored(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }
    QList<ChatConversation> storedConversations() { return TestUtil::await(db.getAllConversations()); }

    // Opens a new chat holding the given messages.
    QString openChatWith(const QList<ChatMessage> &messages)
    {
        // The provider may hand back an existing empty draft here, so a test that needs two
        // separate chats must put a message in the first one.
        TestUtil::await(provider.createNewConversation());
        const QString id = provider.currentConversationId();
        for (const ChatMessage &m : messages) {
            // Cases reuse message ids; a message belongs to one chat, so an
            // earlier case's copy goes first.
            TestUtil::await(db.deleteMessage(m.id));
            // This insert goes past the provider, which therefore knows nothing of the new rows
            // until the list is reloaded and the chat is selected again below.
            TestUtil::await(db.insertMessage(m, id));
        }
        TestUtil::await(provider.loadConversations());
        // Reopen so the messages are loaded.
        provider.openChat().setConversation(std::nullopt);
        TestUtil::await(provider.selectConversation(id));
        return id;
    }
};

TEST_F(ChatProviderTest, FreshProviderIsIdle)
{
    // Nothing may be open, loading or scheduled before the first call; later tests start from this
    // state.
    EXPECT_FALSE(provider.currentConversation());
    EXPECT_TRUE(provider.currentMessages().isEmpty());
    EXPECT_FALSE(provider.isLoading());
    EXPECT_FALSE(provider.isSendingMessage());
    EXPECT_FALSE(provider.error());
    EXPECT_TRUE(provider.streamingPhaseLog().isEmpty());
    EXPECT_FALSE(provider.openChat().isPartialSaveTimerActive());
}

TEST_F(ChatProviderTest, TwoQuickCreatesGiveOneDraft)
{
    // Both tasks are started before either is awaited, because a QCoro task runs as soon as it is
    // called. The second create therefore arrives while the first may still be unfinished, which
    // awaiting them one by one would not exercise.
    auto first = provider.createNewConversation();
    auto second = provider.createNewConversation({.systemPromptId = QStringLiteral("persona-1")});
    TestUtil::await(std::move(first));
    TestUtil::await(std::move(second));

    const QList<ChatConversation> all = storedConversations();
    ASSERT_EQ(all.size(), 1);
    ASSERT_TRUE(provider.currentConversation());
    EXPECT_EQ(provider.currentConversation()->id, all.first().id);
    EXPECT_EQ(provider.currentConversation()->title, QStringLiteral("New Chat"));
    // The single row carries the second call's persona, so that call adjusted the draft instead of
    // being dropped. The json alias is ordered_json, which compares objects in key order, so
    // isDraft has to come before systemPromptId.
    EXPECT_EQ(all.first().settings.json(), json({{"isDraft", true}, {"systemPromptId", "persona-1"}}));
    // Drafts are not listed.
    EXPECT_TRUE(provider.listedConversations().isEmpty());
}

TEST_F(ChatProviderTest, NewChatWithoutPersonaHasOnlyTheDraftFlag)
{
    TestUtil::await(provider.createNewConversation({.title = QStringLiteral("Notes")}));
    ASSERT_TRUE(provider.currentConversation());
    EXPECT_EQ(provider.currentConversation()->settings.json(), json({{"isDraft", true}}));
    EXPECT_EQ(provider.currentConversation()->title, QStringLiteral("Notes"));
    // The settings are not empty here, yet the draft flag alone does not count as an override by
    // the user.
    EXPECT_FALSE(provider.hasSettingOverrides());
}

TEST_F(ChatProviderTest, DraftInAnotherFolderIsReplaced)
{
    TestUtil::await(provider.createNewConversation({.folderId = QStringLiteral("A")}));
    const QString first = provider.currentConversationId();
    // The open draft is empty but sits in folder A, so it cannot serve a request for folder B. A
    // new id and a single remaining row together show that the old draft was deleted, not moved or
    // left behind.
    TestUtil::await(provider.createNewConversation({.folderId = QStringLiteral("B")}));
    EXPECT_NE(provider.currentConversationId(), first);
    const QList<ChatConversation> all = storedConversations();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().folderId, QStringLiteral("B"));
}

TEST_F(ChatProviderTest, OpeningLoadsMessagesAndMissingIdLeavesNothingOpen)
{
    const QString id =
        openChatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("hi"), 1000),
                      message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("hello"), 2000)});
    ASSERT_EQ(provider.currentConversationId(), id);
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].content, QStringLiteral("hello"));

    // An unknown id closes the open chat instead of keeping the previous one. It counts as an
    // empty result: no error is set, and the loading flag must be down again.
    TestUtil::await(provider.selectConversation(QStringLiteral("no-such-chat")));
    EXPECT_FALSE(provider.currentConversation());
    EXPECT_TRUE(provider.currentMessages().isEmpty());
    EXPECT_FALSE(provider.error());
    EXPECT_FALSE(provider.isLoading());
}

TEST_F(ChatProviderTest, UpdatedAtNeverMovesBack)
{
    TestUtil::await(provider.createNewConversation());
    const Timestamp created = provider.currentConversation()->updatedAt;
    clockMs -= 60'000; // the clock jumps back a minute
    ChatConversation changed = *provider.currentConversation();
    changed.title = QStringLiteral("Renamed");
    TestUtil::await(provider.updateConversation(changed));
    // With creation at time T the clock now reads T - 60000, so copying the clock would fail this
    // check. Equality is allowed: keeping T is enough.
    EXPECT_GE(provider.currentConversation()->updatedAt, created);
    // Settings are saved through another method than the title, so the rule is checked for that
    // path too.
    TestUtil::await(provider.updateChatSettings(json({{"temperature", 0.5}})));
    EXPECT_GE(provider.currentConversation()->updatedAt, created);
    EXPECT_EQ(storedConversations().first().title, QStringLiteral("Renamed"));
}

TEST_F(ChatProviderTest, InstructionChangesMakeTheSessionCold)
{
    TestUtil::await(provider.createNewConversation());
    ChatConversation withSession = *provider.currentConversation();
    withSession.lastResponseId = QStringLiteral("resp-1");
    TestUtil::await(provider.updateConversation(withSession));
    // No server has answered in this test, so the warm state is set by hand to match the stored
    // response id.
    provider.openChat().setSessionWarm(true);

    // Only the temperature is new here. It does not alter the instructions the session was started
    // with, so the response id and the warm flag both survive.
    TestUtil::await(provider.updateChatSettings(json({{"isDraft", true}, {"temperature", 0.2}})));
    EXPECT_EQ(provider.currentConversation()->lastResponseId, QStringLiteral("resp-1"));
    EXPECT_TRUE(provider.openChat().sessionWarm());

    // The temperature keeps its 0.2, so it cannot be the cause of the reset. A new systemPromptId
    // means the earlier response was built on other instructions, and continuing from it would
    // carry the old persona along.
    TestUtil::await(provider.updateChatSettings(json({{"temperature", 0.2}, {"systemPromptId", "p2"}})));
    EXPECT_FALSE(provider.currentConversation()->lastResponseId);
    EXPECT_FALSE(provider.openChat().sessionWarm());
    EXPECT_TRUE(provider.hasSettingOverrides());
}

TEST_F(ChatProviderTest, PartialSavesNeverOverlapAndLeaveNoRow)
{
    const QString id = openChatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("q"), 1000)});
    const auto reply = ChatProviderTestAccess::beginReply(provider);

    // Nothing streamed yet: nothing saved.
    TestUtil::await(provider.liveReply().savePartialResponse(reply));
    // An empty reply must not get an id, since a set partialMessageId means that a row exists for
    // it.
    EXPECT_FALSE(reply->partialMessageId);

    reply->setReplyText(QStringLiteral("Once upon"));
    // Two ticks at once: the second waits for the first instead of inserting again.
    auto tick1 = provider.liveReply().savePartialResponse(reply);
    // This starts before the first save is awaited. If both inserted, the chat would end up with
    // two partial rows for one reply.
    auto tick2 = provider.liveReply().savePartialResponse(reply);
    TestUtil::await(std::move(tick1));
    TestUtil::await(std::move(tick2));
    ASSERT_TRUE(reply->partialMessageId);
    // The id is built from the clock at the first save. The clock stands still during both ticks,
    // so this shows the form of the id; the row count further down shows that there was just one
    // insert.
    EXPECT_EQ(*reply->partialMessageId, QStringLiteral("partial_") + QString::number(clockMs));

    // The user opens another chat: the reply's saves still go to its own chat.
    TestUtil::await(provider.createNewConversation({.title = QStringLiteral("Other")}));
    // Moving the clock makes a second insert visible: a newly built id would end in a number 3000
    // higher and add a third row. The count stays at 2, the user message and one partial row, so
    // the save updated the existing row.
    clockMs += 3000;
    reply->setReplyText(QStringLiteral("Once upon a time"));
    TestUtil::await(provider.liveReply().savePartialResponse(reply));
    QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].id, *reply->partialMessageId);
    EXPECT_EQ(rows[1].content, QStringLiteral("Once upon a time"));
    // The chat now open must not receive the reply's text, because the save goes by the chat id
    // held in the reply.
    EXPECT_TRUE(stored(provider.currentConversationId()).isEmpty());

    // The end of the send waits for a save in flight, then deletes the row.
    reply->setReplyText(QStringLiteral("Once upon a time there"));
    // The save is left running on purpose while the timer is stopped. If the delete ran before
    // this save finished, the save could write the row back and two rows would remain.
    auto late = provider.liveReply().savePartialResponse(reply);
    TestUtil::await(provider.liveReply().stopPartialSaveTimer(reply));
    TestUtil::await(std::move(late));
    // Clearing the id together with the row keeps the reply from pointing at a row that no longer
    // exists.
    EXPECT_FALSE(reply->partialMessageId);
    rows = stored(id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, QStringLiteral("u1"));
    ChatProviderTestAccess::endReply(provider, reply);
}

TEST_F(ChatProviderTest, ASendWaitsOnlyForAnEarlierReplyOfItsOwnChat)
{
    // A chat with a turn, so a new chat is not this one reused as an empty draft.
    openChatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("q"), 1000)});
    // The reference stays usable after another chat is opened, since the provider keeps one
    // OpenChat object and changes its contents. The test relies on this further down.
    OpenChat &open = provider.openChat();
    const auto earlier = ChatProviderTestAccess::beginReply(provider);
    const auto later = ChatProviderTestAccess::beginReply(provider);
    bool resumed = false;
    // The lambda is a coroutine that captures by reference, and its captures live in the closure
    // object, not in the coroutine frame. It must be a named local that outlives the task; calling
    // a temporary lambda would leave the resumed code with dangling captures.
    const auto waitForEarlier = [&]() -> QCoro::Task<> {
        co_await open.waitForEarlierReplies(later);
        resumed = true;
    };
    QCoro::Task<> waiting = waitForEarlier();
    // The task has already run up to its co_await, so a false flag shows that it is really
    // suspended behind the earlier reply.
    EXPECT_FALSE(resumed);
    EXPECT_EQ(provider.streamingStatus().value_or(QString()), QStringLiteral("Waiting for the previous reply…"));
    ChatProviderTestAccess::endReply(provider, earlier);
    // The waiting coroutine is resumed through the event loop, so the test has to keep that loop
    // running. The limit of 5000 ms turns a missed wake-up into a failure instead of a hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumed; }, 5000));
    TestUtil::await(std::move(waiting));
    // Ending a reply removes only that one from the running list; the one that waited is still
    // registered.
    EXPECT_EQ(open.runningReplies(), QList<ChatProviderTestAccess::Reply>{later});

    // A reply of another chat, or one already asked to stop, never waits for it.
    TestUtil::await(provider.createNewConversation({.title = QStringLiteral("Other")}));
    const auto elsewhere = ChatProviderTestAccess::beginReply(provider);
    ASSERT_NE(elsewhere->conversationId(), later->conversationId());
    // The reply named later is still running and nothing ends it during this await, so the call
    // can finish only if replies of other chats are ignored.
    TestUtil::await(open.waitForEarlierReplies(elsewhere));
    // This session has the same chat id as the running reply, so the chat check alone would make
    // it wait. The cancel request is what lets it pass, and a stopped send does not hang behind
    // another reply.
    const auto stopped = std::make_shared<ReplySession>(later->conversationId(), QStringLiteral("stopped"));
    stopped->requestCancel();
    TestUtil::await(open.waitForEarlierReplies(stopped));
    ChatProviderTestAccess::endReply(provider, elsewhere);
    ChatProviderTestAccess::endReply(provider, later);
    EXPECT_TRUE(open.runningReplies().isEmpty());
}

TEST_F(ChatProviderTest, PartialSaveTimerRunsEveryThreeSeconds)
{
    openChatWith({});
    const auto reply = ChatProviderTestAccess::beginReply(provider);
    provider.liveReply().startPartialSaveTimer(*reply);
    EXPECT_TRUE(provider.openChat().isPartialSaveTimerActive());
    // The timer belongs to the reply, while the open chat only reports whether it is active. The
    // interval is compared with the constant and no tick is awaited, which keeps the test fast.
    EXPECT_EQ(reply->partialSaveTimer().interval(), ChatLiveReply::kPartialSaveMs);
    TestUtil::await(provider.liveReply().stopPartialSaveTimer(reply));
    EXPECT_FALSE(provider.openChat().isPartialSaveTimerActive());
    ChatProviderTestAccess::endReply(provider, reply);
}

TEST_F(ChatProviderTest, LeftoverPartialRowsAreCleanedWhenTheChatLoads)
{
    const QString id = openChatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("q"), 1000)});
    // A crash left two rows of one reply behind.
    TestUtil::await(db.insertMessage(
        message(QStringLiteral("partial_2000"), QStringLiteral("assistant"), QStringLiteral("An"), 2000), id));
    // Both rows carry the partial_ prefix that marks an unfinished save, and the second holds the
    // longer text.
    TestUtil::await(db.insertMessage(
        message(QStringLiteral("partial_2001"), QStringLiteral("assistant"), QStringLiteral("An answer"), 2001), id));
    // Closing the chat first forces a real load, and the cleanup happens as part of loading.
    provider.openChat().setConversation(std::nullopt);
    TestUtil::await(provider.selectConversation(id));

    const QList<ChatMessage> shown = provider.currentMessages();
    // Three rows went in and two remain: the user message and the later partial row with "An
    // answer". The shorter "An" is dropped, so the reply does not appear twice.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].content, QStringLiteral("An answer"));
    // The kept text gets an ordinary id. If it kept the prefix, the next load would treat it as a
    // leftover again.
    EXPECT_FALSE(shown[1].id.startsWith(QLatin1String("partial_")));
    const QList<ChatMessage> rows = stored(id);
    ASSERT_EQ(rows.size(), 2);
    // The new id must be the same in the database and in memory, or later edits and deletes by id
    // would miss the row.
    EXPECT_EQ(rows[1].id, shown[1].id);
}

TEST_F(ChatProviderTest, StreamErrorKeepsWhatArrived)
{
    const QString id = openChatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("q"), 1000)});
    QList<ChatMessage> shown = provider.currentMessages();
    // The temp_ message exists only in memory, as the bubble shown while a reply streams in. It
    // lags behind the received text: it has "Half an", while the call below passes "Half an
    // answer".
    shown.append(message(QStringLiteral("temp_5"), QStringLiteral("assistant"), QStringLiteral("Half an"), 5));
    provider.openChat().setMessages(shown);
    TestUtil::await(provider.liveReply().keepPartialReplyAfterError(id, QStringLiteral("Half an answer")));
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].content, QStringLiteral("Half an answer"));
    // The bubble is replaced by a message with a lasting id, and the row count below shows that it
    // was stored too. The list stays at two messages, so the text is not shown twice.
    EXPECT_FALSE(provider.currentMessages()[1].id.startsWith(QLatin1String("temp_")));
    EXPECT_EQ(stored(id).size(), 2);
}

TEST_F(ChatProviderTest, StopClearsStateAndCancelledFadesAfterItsDelay)
{
    QSignalSpy changed(&provider, &ChatProvider::changed);
    provider.stopGeneration();
    EXPECT_EQ(changed.count(), 0); // nothing runs: nothing happens

    openChatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("q"), 1000)});
    QList<ChatMessage> shown = provider.currentMessages();
    shown.append(message(QStringLiteral("temp_9"), QStringLiteral("assistant"), QStringLiteral("partial"), 9));
    provider.openChat().setMessages(shown);
    // These flags and the registered reply stand in for a send in progress, so the stop has
    // something to clear without any network traffic.
    provider.openChat().setSendingMessage(true);
    provider.openChat().setSendingConversationId(provider.currentConversationId());
    const auto reply = ChatProviderTestAccess::beginReply(provider);
    provider.openChat().setStreamingStatus(QStringLiteral("Thinking..."));
    EXPECT_EQ(provider.streamingStatus(), QStringLiteral("Thinking..."));
    // Open reply streams of the LM Studio and the Ollama clients.
    const auto client = TestUtil::await(LMStudioService::_beginStreamClient());
    const auto ollamaClient = OllamaService::_beginClient(false);
    // The counts are kept per service class, not per provider. They must be exactly 1 here, so a
    // stream left open by another test would show up at this point.
    ASSERT_EQ(LMStudioService::activeStreamClientCount(), 1);
    ASSERT_EQ(OllamaService::activeStreamClientCount(), 1);
    // The setup itself emitted signals; clearing the spy makes the later count belong to the stop
    // alone.
    changed.clear();

    provider.stopGeneration();
    // Both client handles are still in scope, so a count of 0 comes from the stop closing the
    // streams and not from the handles being destroyed.
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    EXPECT_EQ(OllamaService::activeStreamClientCount(), 0);
    EXPECT_FALSE(provider.isSendingMessage());
    // Stopping only asks the reply to cancel. The session stays registered until its owner ends
    // it, which this test does by hand below.
    EXPECT_TRUE(reply->cancelRequested());
    EXPECT_FALSE(provider.openChat().sendingConversationId());
    EXPECT_EQ(provider.streamingStatus(), QStringLiteral("Cancelled"));
    // The temp_ bubble is removed by the stop, which leaves the stored user message.
    EXPECT_EQ(provider.currentMessages().size(), 1);
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(provider.error());
    ChatProviderTestAccess::endReply(provider, reply);

    // The status is cleared later from the event loop, so kCancelledStatusMs has to stay below
    // this limit of 3000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.streamingStatus(); }, 3000));
}

TEST_F(ChatProviderTest, ANewStatusSurvivesTheCancelledClear)
{
    openChatWith({});
    provider.openChat().setSendingMessage(true);
    provider.stopGeneration();
    provider.openChat().setStreamingStatus(QStringLiteral("Starting chat..."));
    // The wait goes 100 ms beyond the delayed clear. That clear must act only while the status is
    // still the cancelled one, or it would wipe the text of a send started in the meantime.
    QTest::qWait(ChatProvider::kCancelledStatusMs + 100);
    EXPECT_EQ(provider.streamingStatus(), QStringLiteral("Starting chat..."));
}

TEST_F(ChatProviderTest, StopWhileCompactingKeepsSendsOutUntilTheRequestEnds)
{
    openChatWith({});
    provider.openChat().setSendingMessage(true);
    provider.openChat().setCompacting(true);
    // Two flags are involved: one is what the user sees, the other says that the request itself is
    // still open. A stop drops the first at once, but only the end of the request drops the second
    // and permits a new send.
    provider.openChat().setCompactionInFlight(true);
    provider.stopGeneration();
    EXPECT_FALSE(provider.isCompacting());
    EXPECT_FALSE(provider.canStartSend());
    provider.openChat().setCompactionInFlight(false);
    EXPECT_TRUE(provider.canStartSend());
}

TEST_F(ChatProviderTest, TranscriptionResultGoesToTheChatThatStartedTheJob)
{
    const auto jobChat = TestUtil::await(
        provider.transcriptions().ensureConversation(QStringLiteral("job-1"), QStringLiteral("Transcription: memo")));
    ASSERT_TRUE(jobChat);
    EXPECT_EQ(provider.currentConversation()->title, QStringLiteral("Transcription: memo"));
    // A chat made for a job is not a draft, so it is neither hidden from the list nor reused as an
    // empty chat.
    EXPECT_FALSE(K::containsKey(provider.currentConversation()->settings.json(), K::isDraft));
    // This records the job with the status running, under the same path and job id that the result
    // will carry later.
    TestUtil::await(provider.transcriptions().upsertJobMeta(QStringLiteral("/a.m4a"), QStringLiteral("job-1"),
                                                            json::object(), QStringLiteral("running"),
                                                            QStringLiteral("memo")));

    // The user opens another chat before the job ends.
    provider.openChat().setConversation(std::nullopt);
    TestUtil::await(provider.createNewConversation({.title = QStringLiteral("Other")}));
    const QString other = provider.currentConversationId();
    ASSERT_NE(other, *jobChat);

    TestUtil::await(provider.transcriptions().appendResult(QStringLiteral("/a.m4a"), 4200, QStringLiteral("job-1"),
                                                           json::object(), QStringLiteral("Hello world"), std::nullopt,
                                                           QStringLiteral("complete"), QStringLiteral("memo")));
    // The open chat must stay untouched: the result is routed by its job id, not by what is on
    // screen.
    EXPECT_FALSE(K::containsKey(provider.currentConversation()->settings.json(), K::transcriptions));

    const std::optional<ChatConversation> job = provider.conversationById(*jobChat);
    ASSERT_TRUE(job);
    const QList<json> entries = ChatTranscriptions::readEntries(job->settings.json());
    // One entry, not two: the result updated the running entry of job-1 in place, changing its
    // status to complete and adding the text and the duration of 4200.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["status"], "complete");
    EXPECT_EQ(entries[0]["plainText"], "Hello world");
    EXPECT_EQ(entries[0]["durationMs"], 4200);
}

TEST_F(ChatProviderTest, OlderSingleTranscriptFormReadsAsOneEntry)
{
    // This older form keeps one transcript in flat keys and has no title, so the reader supplies
    // "Transcript" itself.
    const json chat = {{"transcriptionPlainText", "Text"}, {"transcriptionJobId", "j"}};
    const QList<json> entries = ChatTranscriptions::readEntries(chat);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["title"], "Transcript");
    EXPECT_EQ(entries[0]["plainText"], "Text");
    // Non-map list elements are skipped.
    EXPECT_EQ(ChatTranscriptions::readEntries(json({{"transcriptions", json::array({1, "x"})}})).size(), 0);
}

TEST_F(ChatProviderTest, TranscriptWarningBudget)
{
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    EXPECT_EQ(ChatTranscriptions::effectiveContextTokens(settings), 8192);
    settings.activeProviderKind = QStringLiteral("lmStudio");
    settings.contextWindow = 4096;
    EXPECT_EQ(ChatTranscriptions::effectiveContextTokens(settings), 4096);

    openChatWith({});
    TestUtil::await(
        provider.patchCurrentConversationSettings(json({{"transcriptionPlainText", std::string(7373, 'x')}})));
    // For a window of 4096 tokens the limit lies between 7373 and 7374 characters, about 1.8
    // characters per token. The two lengths differ by one, so a change in rounding or comparison
    // will show here.
    provider.transcriptions().maybeWarnContext(settings);
    EXPECT_FALSE(provider.openChat().takePendingToast());
    TestUtil::await(
        provider.patchCurrentConversationSettings(json({{"transcriptionPlainText", std::string(7374, 'x')}})));
    provider.transcriptions().maybeWarnContext(settings);
    EXPECT_EQ(provider.openChat().takePendingToast(), ChatToast::transcriptionContextLarge);
    // Taking the toast also removes it, so one warning is shown only once.
    EXPECT_FALSE(provider.openChat().takePendingToast());
}

TEST_F(ChatProviderTest, FailedMessageBookkeeping)
{
    const QString id = openChatWith({message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("a"), 1000),
                                     message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("b"), 2000)});
    // Recording an outcome takes no success flag; it looks at the error currently set on the open
    // chat. The error must therefore be set before the calls below for them to count as failures.
    provider.openChat().setError(QStringLiteral("Boom"));
    TestUtil::await(provider.failedTurns().recordSendOutcome(id, QStringLiteral("u1")));
    TestUtil::await(provider.failedTurns().recordSendOutcome(id, QStringLiteral("u2")));
    EXPECT_EQ(provider.failedTurns().failedMessageIds(), (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));

    // A stop without an error changes nothing.
    provider.openChat().setError(std::nullopt);
    TestUtil::await(provider.failedTurns().recordSendOutcome(id, QStringLiteral("u2")));
    EXPECT_EQ(provider.failedTurns().failedMessageIds().size(), 2);

    // A reply after u2 delivers both.
    TestUtil::await(
        db.insertMessage(message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("ok"), 3000), id));
    // The reply is added to the list in memory as well, since the direct insert above does not
    // reach the provider.
    QList<ChatMessage> shown = provider.currentMessages();
    shown.append(message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("ok"), 3000));
    provider.openChat().setMessages(shown);
    // This is the same call as the one that changed nothing before. The difference is the
    // assistant message behind u2: it also comes after u1, so both ids leave the list.
    TestUtil::await(provider.failedTurns().recordSendOutcome(id, QStringLiteral("u2")));
    EXPECT_TRUE(provider.failedTurns().failedMessageIds().isEmpty());
    // The key is removed from the stored settings, not left behind as an empty list.
    EXPECT_FALSE(K::containsKey(storedConversations().first().settings.json(), K::failedMessageIds));
}

TEST_F(ChatProviderTest, ReplayDeletesLaterMessagesAndResumesFromTheLastGoodReply)
{
    // This reply carries the response id that the session should go back to when the turn after it
    // is replayed.
    ChatMessage good = message(QStringLiteral("a0"), QStringLiteral("assistant"), QStringLiteral("fine"), 1500);
    good.responseId = QStringLiteral("resp-good");
    const QString id = openChatWith(
        {message(QStringLiteral("u0"), QStringLiteral("user"), QStringLiteral("x"), 1000), good,
         message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("y"), 2000),
         message(QStringLiteral("t1"), QStringLiteral("assistant"), QStringLiteral("Tool call: search"), 2500)});
    ASSERT_EQ(FailedMessages::retryPlan(provider.currentMessages(), QStringLiteral("u1")),
              FailedRetryPlan::replayInPlace);
    const auto reply = ChatProviderTestAccess::beginReply(provider);
    // Index 2 is u1. Only the tool record t1 follows it, so that row is deleted, and u0, a0 and u1
    // remain both in memory and in the database.
    TestUtil::await(provider.failedTurns().prepareReplayTurn(provider.currentMessages()[2], reply));
    ChatProviderTestAccess::endReply(provider, reply);
    EXPECT_EQ(provider.currentMessages().size(), 3);
    EXPECT_EQ(stored(id).size(), 3);
    EXPECT_EQ(provider.currentConversation()->lastResponseId, QStringLiteral("resp-good"));
}

// One row of the retry table. The rows are filled by position and three bools stand side by side,
// so reordering or inserting a field would silently shift the meaning of the rows.
struct RetryCase {
    const char *name;
    QList<ChatMessage> messages;
    QStringList failed; // recorded as failed before the retry
    QString retryId;
    bool sending = false; // a reply runs when the retry comes
    // True means exactly one chat request has to reach the server; false means none may.
    bool expectSend = false;
    // True means the turn keeps its message id; false with a send means a new message takes its
    // place at the end.
    bool expectReplay = false;
    QStringList idsAfter; // the open chat's messages after the retry (stored alike)
    QStringList failedAfter;
};

TEST_F(ChatProviderTest, RetryResendsTheFailedTurn)
{
    auto msg = [](const char *id, const char *role, const char *content, qint64 at) {
        return message(QString::fromLatin1(id), QString::fromLatin1(role), QString::fromUtf8(content), at);
    };
    ChatMessage good = msg("a0", "assistant", "fine", 1500);
    good.responseId = QStringLiteral("resp-good");
    // All rows that send retry this message. The checks on the request body and on the resent turn
    // use its text and image, so a new sending row has to retry it too.
    ChatMessage withImage = msg("u1", "user", "what is this?", 2000);
    withImage.imageUrls = QStringList{QStringLiteral("data:image/png;base64,AAAA")};
    withImage.fileAttachments = QList<FileAttachment>{FileAttachment{}};
    withImage.fileAttachments->first().fileName = QStringLiteral("notes.txt");

    const std::vector<RetryCase> cases = {
        {"nothing but a tool record after it: replayed in place",
         {msg("u0", "user", "x", 1000), good, withImage, msg("t1", "assistant", "Tool call: search", 2500)},
         {QStringLiteral("u1")},
         QStringLiteral("u1"),
         false,
         true,
         true,
         {QStringLiteral("u0"), QStringLiteral("a0"), QStringLiteral("u1"), QStringLiteral("t1")},
         {QStringLiteral("u1")}},
        {"a later user message: resent at the bottom",
         {msg("u0", "user", "x", 1000), withImage, msg("u2", "user", "later", 3000)},
         {QStringLiteral("u1"), QStringLiteral("u2")},
         QStringLiteral("u1"),
         false,
         true,
         false,
         {QStringLiteral("u0"), QStringLiteral("u2")},
         {QStringLiteral("u2")}},
        {"a real reply after it: resent at the bottom",
         {withImage, msg("a1", "assistant", "answer", 3000)},
         {QStringLiteral("u1")},
         QStringLiteral("u1"),
         false,
         true,
         false,
         {QStringLiteral("a1")},
         {}},
        {"an assistant message is not retried",
         {msg("u0", "user", "x", 1000), good},
         {},
         QStringLiteral("a0"),
         false,
         false,
         false,
         {QStringLiteral("u0"), QStringLiteral("a0")},
         {}},
        {"an id not in the chat is ignored",
         {msg("u0", "user", "x", 1000)},
         {},
         QStringLiteral("gone"),
         false,
         false,
         false,
         {QStringLiteral("u0")},
         {}},
        {"no retry while a reply is sent",
         {msg("u0", "user", "x", 1000)},
         {QStringLiteral("u0")},
         QStringLiteral("u0"),
         true,
         false,
         false,
         {QStringLiteral("u0")},
         {QStringLiteral("u0")}},
    };

    // An LM Studio server on this machine that answers every turn with a recorded reply.
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The route is registered once and serves every case, while the request log is emptied before
    // each retry.
    server.route(
        "POST", "/api/v1/chat",
        FakeHttpServer::Response::stream({TestUtil::fixture(QStringLiteral("streams/lmstudio_chat_full.sse"))}, 1));
    // This must match the end of the recorded stream, so the two have to change together.
    const QString answer = QStringLiteral("It is 5 °C in Oslo 🌨.");
    FakeLoadPresenter context;
    for (const RetryCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = openChatWith(c.messages);
        provider.openChat().setError(QStringLiteral("Boom"));
        // The error is set just for these calls, because without it the ids would not be recorded
        // as failed. It is cleared again before the retry so that a later error can only come from
        // the retry itself.
        for (const QString &failedId : c.failed)
            TestUtil::await(provider.failedTurns().recordSendOutcome(id, failedId));
        provider.openChat().setError(std::nullopt);
        provider.openChat().setSendingMessage(c.sending);
        server.clearRequests();

        AppSettings settings;
        settings.serverUrl = server.baseUrlString();
        settings.selectedModel = QStringLiteral("retry-model");
        TestUtil::await(provider.failedTurns().retryFailedMessage(c.retryId, settings, nullptr, &context));
        // In the case with a reply under way the flag was raised by hand and no send will lower
        // it, so it is reset before the next case.
        provider.openChat().setSendingMessage(false);

        QStringList shown, kept;
        for (const ChatMessage &m : provider.currentMessages())
            shown.append(m.id);
        for (const ChatMessage &m : stored(id))
            kept.append(m.id);
        // The order counts as well as the ids: what is shown must be what a reload would bring
        // back.
        EXPECT_EQ(shown, kept);
        EXPECT_FALSE(provider.isSendingMessage());
        ASSERT_EQ(server.requestCount(QStringLiteral("/api/v1/chat")), c.expectSend ? 1 : 0);
        // When nothing is sent, the retry must leave both the messages and the failed list as the
        // table gives them, and there is no reply to examine.
        if (!c.expectSend) {
            EXPECT_EQ(shown, c.idsAfter);
            EXPECT_EQ(provider.failedTurns().failedMessageIds(), c.failedAfter);
            continue;
        }
        // The turn went out with its text and image, and the reply follows it.
        // (Other requests, such as a title, may come after the chat's own.)
        QByteArray body;
        for (const FakeHttpServer::Request &r : server.requests())
            if (r.path == u"/api/v1/chat") body = r.body;
        EXPECT_TRUE(body.contains("what is this?")) << body.constData();
        EXPECT_TRUE(body.contains("data:image/png;base64,AAAA"));
        // The streamed part is evaluated only when the check fails, so the empty optional is not
        // dereferenced on success.
        EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
        const QList<ChatMessage> after = provider.currentMessages();
        // Stopping here with fewer than two messages protects the index after.size() - 2 below.
        ASSERT_GE(after.size(), 2);
        EXPECT_EQ(after.last().role, QStringLiteral("assistant"));
        // Only the end is compared, so text placed before the answer in the message does not
        // matter.
        EXPECT_TRUE(after.last().content.endsWith(answer)) << after.last().content.toStdString();
        const ChatMessage &turn = after[after.size() - 2];
        EXPECT_EQ(turn.content, withImage.content);
        EXPECT_EQ(turn.imageUrls, withImage.imageUrls);
        // Replayed in place it keeps its id; resent at the bottom it is a new message.
        EXPECT_EQ(turn.id == c.retryId, c.expectReplay);
        // For a resend this also shows that the old copy is gone: u1 must not remain higher up
        // beside its new copy at the end.
        EXPECT_EQ(std::count(shown.cbegin(), shown.cend(), c.retryId), c.expectReplay ? 1 : 0);
        // Neither the old id nor the id of the resent turn may still be marked as failed once the
        // reply has arrived.
        EXPECT_FALSE(provider.failedTurns().failedMessageIds().contains(c.retryId));
        EXPECT_FALSE(provider.failedTurns().failedMessageIds().contains(turn.id));
    }
}

} // namespace
