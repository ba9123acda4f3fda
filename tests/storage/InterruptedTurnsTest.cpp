// At start-up the last turn of a chat that has no reply (it never came, or a
// crash left only the partial save) is marked not delivered; nothing else of
// the stored chats changes.
#include "StorageTestEnv.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/InterruptedTurns.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using TestUtil::await;

namespace
{

// One message of a test chat. The id is short and local to its table row; idIn() turns it into the
// stored id. The pointers refer to string literals, so copying a Turn is cheap and leaves nothing
// to free.
struct Turn {
    const char *id;
    const char *role;
    const char *content;
};

class InterruptedTurnsTest : public StorageTest
{
protected:
    // Writes a chat and its messages in one call and waits for the insert. Messages are stamped
    // 1000 ms apart in list order, 11000 for the first and 12000 for the second, so the last turn
    // of the list is also the latest by time.
    void store(const QString &conversationId, const QList<Turn> &turns, Json settings = Json::object())
    {
        QList<ChatMessage> messages;
        qint64 t = 10000;
        for (const Turn &turn : turns) {
            // Ids are unique across chats, as stored ids are.
            messages.append(ChatMessage{.id = idIn(conversationId, turn.id),
                                        .content = QString::fromUtf8(turn.content),
                                        .role = QString::fromLatin1(turn.role),
                                        .timestamp = Timestamp::fromMillisecondsSinceEpoch(t += 1000)});
        }
        const ChatConversation conversation{.id = conversationId,
                                            .title = QStringLiteral("Chat ") + conversationId,
                                            .createdAt = Timestamp::fromMillisecondsSinceEpoch(500),
                                            .updatedAt = Timestamp::fromMillisecondsSinceEpoch(7777),
                                            .messageIds = {},
                                            .settings = JsonObject(settings)};
        await(db.insertConversationWithMessages(conversation, messages));
    }
    // Builds the stored id from a short one: "u1" in chat "answered" becomes "answered-u1", while
    // "partial_" in "cut-by-crash" becomes "partial_cut-by-crash". The test body joins its
    // expected ids by hand in the first form, so the two must stay in step.
    static QString idIn(const QString &conversationId, const char *id)
    {
        const QString own = QString::fromLatin1(id);
        // A partial row keeps its prefix.
        return own.startsWith(QLatin1String("partial_")) ? QString(own + conversationId)
                                                         : QString(conversationId + u'-' + own);
    }
    // Reads the chats back from the database, so the checks see what was saved. An unknown id
    // records a failure without ending the test and yields an empty chat, whose title then fails
    // the caller's check too.
    ChatConversation stored(const QString &id)
    {
        for (const ChatConversation &c : await(db.getAllConversations()))
            if (c.id == id) return c;
        ADD_FAILURE() << "no conversation " << id.toStdString();
        return {};
    }

    DatabaseService db;
};

} // namespace

TEST_F(InterruptedTurnsTest, TheUnansweredLastTurnIsMarkedAndNothingElseChanges)
{
    // A partial save or a lone tool-call line after "u1" does not count as a reply, so the mark
    // goes to the user's message, not to the last row. A group chat is left alone even when
    // unanswered.
    const struct {
        const char *chat;
        QList<Turn> turns;
        Json settings;
        QString marked; // empty: no mark
    } cases[] = {
        {"answered", {{"u1", "user", "hi"}, {"a1", "assistant", "hello"}}, Json::object(), {}},
        {"never-arrived",
         {{"u1", "user", "hi"}, {"a1", "assistant", "hello"}, {"u2", "user", "more?"}},
         Json::object(),
         QStringLiteral("u2")},
        {"cut-by-crash",
         {{"u1", "user", "hi"}, {"partial_", "assistant", "half a rep"}},
         Json::object(),
         QStringLiteral("u1")},
        {"only-tool-traces",
         {{"u1", "user", "search"}, {"t1", "assistant", "Tool call: web_search"}},
         Json::object(),
         QStringLiteral("u1")},
        {"group-chat", {{"u1", "user", "all of you"}}, Json{{"isGroupChat", true}}, {}},
        {"already-marked", {{"u1", "user", "hi"}}, Json{{"failedMessageIds", {"already-marked-u1"}}}, {}},
        {"no-messages-from-user", {{"s1", "system", "be brief"}}, Json::object(), {}},
    };
    // Every chat is stored before the one marking call, so a single pass has to tell them apart.
    for (const auto &c : cases)
        store(QString::fromLatin1(c.chat), c.turns, c.settings);

    const QStringList marked = await(InterruptedTurns::markAtStart(db));
    QStringList expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chat);
        const QString id = QString::fromLatin1(c.chat);
        const ChatConversation after = stored(id);
        // The chat itself is as it was: title, time and messages.
        EXPECT_EQ(after.title, QStringLiteral("Chat ") + id);
        // 7777 is the time store() wrote; a mark that bumped it would show here.
        EXPECT_EQ(after.updatedAt.millisecondsSinceEpoch(), 7777);
        const QList<ChatMessage> messages = await(db.getMessagesForConversation(id));
        // Ends the test on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(messages.size(), c.turns.size());
        for (qsizetype i = 0; i < messages.size(); ++i)
            EXPECT_EQ(messages[i].content, QString::fromUtf8(c.turns[i].content));
        const QStringList failed = FailedMessages::read(after.settings.json());
        // Unmarked chats compare their whole settings, so in "already-marked" a second copy of the
        // id in failedMessageIds would fail.
        if (c.marked.isEmpty()) {
            EXPECT_EQ(after.settings.json(), c.settings);
            continue;
        }
        const QString markedId = id + u'-' + c.marked;
        expected.append(markedId);
        EXPECT_EQ(failed, QStringList{markedId});
        // Retry replays the turn in place, replacing what the crash left.
        EXPECT_EQ(FailedMessages::retryPlan(messages, markedId), FailedRetryPlan::replayInPlace);
    }
    // The order in which chats are marked is not checked, so both lists are sorted first.
    std::sort(expected.begin(), expected.end());
    QStringList got = marked;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    // The next start finds them marked already.
    EXPECT_TRUE(await(InterruptedTurns::markAtStart(db)).isEmpty());
}
