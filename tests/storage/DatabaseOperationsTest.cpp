/*
 * Exercises DatabaseService on a real SQLite store, mostly by writing small rows through it and
 * reading them back. The helpers build rows with small fixed millisecond stamps, so orders and
 * results can be spelled out exactly and a stamp taken from the current clock shows up as larger
 * than 1000. Where the service alone cannot reach a state, a test takes the SqliteDatabase from
 * m_db.database() to plant raw column texts, add triggers that refuse a write, or trace
 * statements. Expected failures are checked by exception type, usually followed by a read showing
 * what was left stored.
 */
#include "StorageTestEnv.h"

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "models/GeneratedImageLibraryItem.h"
#include "models/MessageStats.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteError.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SyncedDatabaseChanges.h"
#include "support/TestUtil.h"
#include "utils/JsonFormatError.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

using Json = nlohmann::ordered_json;
using TestUtil::await;

namespace
{

Timestamp at(qint64 ms)
{
    return Timestamp::fromMillisecondsSinceEpoch(ms);
}

// Only `updated` varies, because the order of chats and the rules for newer and older copies
// depend on it. The creation time is 500 for each chat and so cannot decide an order by accident.
ChatConversation conversation(const QString &id, qint64 updated = 1000)
{
    return ChatConversation{.id = id,
                            .title = "Chat " + id,
                            .createdAt = at(500),
                            .updatedAt = at(updated),
                            .messageIds = {},
                            .settings = JsonObject(Json{{"isGroupChat", false}})};
}

// Fields not named here stay unset, so a test that compares whole messages also checks that unset
// optionals come back unset.
ChatMessage message(const QString &id, qint64 time, const QString &content = "text", const QString &role = "user")
{
    return ChatMessage{.id = id, .content = content, .role = role, .timestamp = at(time)};
}

ChatFolder folder(const QString &id, const QString &name, int sortOrder = 0)
{
    return ChatFolder{.id = id,
                      .name = name,
                      .color = std::nullopt,
                      .createdAt = at(100),
                      .updatedAt = at(200),
                      .conversationIds = {},
                      .sortOrder = sortOrder};
}

QString touchFile(const QString &path)
{
    // QFile::open does not create missing directories, so the parent path has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("png");
    return path;
}

class DatabaseOperationsTest : public StorageTest
{
protected:
    // Reads the column directly, so the check does not depend on the service's own conversation
    // reader. A missing row gives -1, which no stamp used in these tests equals.
    qint64 storedUpdatedAt(const QString &id)
    {
        SqliteDatabase *db = await(m_db.database());
        auto stmt = db->prepare("SELECT updated_at FROM conversations WHERE id = ?1");
        stmt->bind(1, id);
        return stmt->step() ? stmt->int64(0) : -1;
    }
    qint64 count(const char *table)
    {
        SqliteDatabase *db = await(m_db.database());
        // A table name cannot be a bound parameter, so it is joined into the SQL text; callers
        // pass literals only.
        auto stmt = db->prepare(QByteArray("SELECT count(*) FROM ") + table);
        stmt->step();
        return stmt->int64(0);
    }

    DatabaseService m_db;
};

} // namespace

TEST_F(DatabaseOperationsTest, MessageRoundTripsWithEveryField)
{
    await(m_db.insertConversation(conversation("c1")));
    ChatMessage full = message("m1", 1700000000123, "Hello 😀", "assistant");
    full.model = "llama";
    full.stats = MessageStats{.tokens_per_second = 12.5, .stop_reason = QStringLiteral("eos")};
    full.usage = TokenUsage{.prompt_tokens = 1, .completion_tokens = 2, .total_tokens = 3};
    // Set but empty, which must stay distinct from unset: the second message below leaves this
    // field out and has to read back without a value.
    full.imageUrls = QStringList{};
    full.responseId = "r1";
    full.imagePrompt = "a cat";
    full.generatedImagePath = "/x/a.png";
    // The first entry equals generatedImagePath above. The two fields have to agree for the
    // message to come back equal, since a single path is itself stored as a one-entry list.
    full.generatedImagePaths = QStringList{"/x/a.png", "/x/b.png"};
    full.generatedImageInfo = "{\"seed\":1}";
    full.participantId = "p1";
    full.expression = "happy";
    // An alternative is a whole message nested inside this one, not a row of its own, so its id,
    // time and role have to survive the nesting.
    full.alternatives = QList<ChatMessage>{message("alt", 1700000000000, "older", "assistant")};
    full.alternativeIndex = 1;
    await(m_db.insertMessage(full, "c1"));

    const std::optional<ChatMessage> read = await(m_db.getMessage("m1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, full);
    EXPECT_EQ(read->imageUrls, QStringList{}); // an empty list stays a list

    // Only a single path: stored as a one-entry list, read back as both fields.
    ChatMessage single = message("m2", 5);
    single.generatedImagePath = "/x/only.png";
    await(m_db.insertMessage(single, "c1"));
    const ChatMessage back = *await(m_db.getMessage("m2"));
    EXPECT_EQ(back.generatedImagePaths, QStringList{"/x/only.png"});
    EXPECT_EQ(back.generatedImagePath, "/x/only.png");
    EXPECT_FALSE(back.imageUrls);
    EXPECT_FALSE(await(m_db.getMessage("missing")));
}

TEST_F(DatabaseOperationsTest, InsertTwiceKeepsSecondAndMessagesNeedTheirConversation)
{
    await(m_db.insertConversation(conversation("c1")));
    await(m_db.insertMessage(message("m1", 1, "first"), "c1"));
    // The same id in the same chat replaces the row instead of failing or adding a second one, so
    // the count stays 1 and the later content wins.
    await(m_db.insertMessage(message("m1", 2, "second"), "c1"));
    EXPECT_EQ(count("messages"), 1);
    EXPECT_EQ(await(m_db.getMessage("m1"))->content, "second");
    // The id m9 is new, so the failure can only come from the conversation that does not exist.
    EXPECT_TRUE(failsWith<SqliteError>(m_db.insertMessage(message("m9", 1), "no-such-conversation")));
}

// Ids are made on each device, so a chat synced from another may carry the
// id of a message of another chat here: that message is never moved into it
// or overwritten, however the message arrives.
TEST_F(DatabaseOperationsTest, AMessageIsNeverMovedOrOverwrittenAcrossChats)
{
    await(m_db.insertConversation(conversation("victim")));
    await(m_db.insertMessage(message("v-1", 1, "the victim's"), "victim"));
    await(m_db.insertConversation(conversation("thief", 500)));
    // The overwrite allowed within one chat must not work across chats: here the id belongs to
    // `victim`, so the insert has to fail instead of replacing the row.
    EXPECT_TRUE(failsWith<std::runtime_error>(m_db.insertMessage(message("v-1", 2, "taken"), "thief")));
    EXPECT_TRUE(failsWith<std::runtime_error>(
        m_db.insertConversationWithMessages(conversation("thief2"), {message("v-1", 2, "taken")})));

    using Mode = SyncedDatabaseChanges::Mode;
    // One round for each way a synced chat is written. `thief` is stored with stamp 500, so 3000
    // makes a newer copy and 100 an older one; the insert round needs an id not yet stored and
    // uses `thief3`.
    const struct {
        const char *what;
        Mode mode;
        qint64 updated;
    } writes[] = {
        {"new chat", Mode::insert, 2000}, {"newer copy", Mode::replace, 3000}, {"older copy", Mode::addMissing, 100}};
    int round = 0;
    for (const auto &w : writes) {
        // Message ids are shared by the whole store, so each round needs a fresh one: t-1, t-2,
        // t-3. Reusing one would make the thief's own message clash with that of an earlier round.
        const QString own = QStringLiteral("t-%1").arg(++round);
        SyncedDatabaseChanges changes;
        ChatConversation thief =
            conversation(w.mode == Mode::insert ? QStringLiteral("thief3") : QStringLiteral("thief"), w.updated);
        // The id arrives twice, as a message and as a noted deletion of the thief's chat. Neither
        // may touch the victim's row: the deletion counts only for the chat it came with.
        changes.conversations.append(SyncedDatabaseChanges::ConversationWrite{
            .conversation = thief,
            .messages = {message("v-1", 2, "taken"), message(own, 3, "its own")},
            .mode = w.mode,
            .deletedMessages = {DeletedMessage{QStringLiteral("v-1"), Timestamp::now()}}});
        await(m_db.applySyncedChanges(changes));
        const QList<ChatMessage> victim = await(m_db.getMessagesForConversation("victim"));
        ASSERT_EQ(victim.size(), 1) << w.what;
        EXPECT_EQ(victim.first().content, "the victim's") << w.what;
        QStringList thiefIds;
        for (const ChatMessage &m : await(m_db.getMessagesForConversation(thief.id)))
            thiefIds.append(m.id);
        // Unlike the direct inserts above, the synced write does not fail as a whole. The clashing
        // message is left out and the chat's other message is still stored, even when the incoming
        // copy is older.
        EXPECT_TRUE(thiefIds.contains(own) && !thiefIds.contains(QStringLiteral("v-1"))) << w.what;
    }
}

// Deleted messages are noted with their chat for home sync: by every way a
// message is deleted here, the latest ones of each chat kept, and forgotten
// with the chat or the whole store.
TEST_F(DatabaseOperationsTest, DeletedMessagesAreNotedWithTheirChat)
{
    await(m_db.insertConversation(conversation("c1")));
    await(m_db.insertConversation(conversation("c2")));
    for (const char *id : {"a", "b", "c"})
        await(m_db.insertMessage(message(id, 10), "c1"));
    await(m_db.insertMessage(message("x", 10), "c2"));
    // Taken before the first deletion as a lower bound. The check below allows equality, since a
    // deletion can fall in the same millisecond.
    const Timestamp before = Timestamp::now();
    await(m_db.deleteMessage("a"));
    // An id without a row leaves no note, which is why only a and b are expected below.
    await(m_db.deleteMessage("not-stored"));
    // With a already gone, only b is outside the list to keep, so one row is deleted. The bulk
    // path has to leave a note just as deleteMessage does.
    EXPECT_EQ(await(m_db.deleteMessagesNotIn("c1", {"c"})), 1);
    SqliteDatabase &db = *await(m_db.database());
    const QList<DeletedMessage> noted = DatabaseService::readDeletedMessages(db, "c1");
    QStringList ids;
    for (const DeletedMessage &d : noted) {
        ids.append(d.id);
        EXPECT_FALSE(d.deletedAt < before) << d.id.toStdString();
    }
    ids.sort();
    EXPECT_EQ(ids, QStringList({"a", "b"}));
    EXPECT_TRUE(DatabaseService::readDeletedMessages(db, "c2").isEmpty());

    // Many deletions in one chat: the latest are kept.
    for (int i = 0; i < DatabaseService::kMaxDeletedMessagesPerConversation + 5; ++i) {
        // Each message is inserted and deleted at once, so the ids m0, m1 and so on follow the
        // order of deletion. With five more than the limit, m0 to m4 are the notes to be dropped.
        const QString id = QStringLiteral("m%1").arg(i);
        await(m_db.insertMessage(message(id, 20 + i), "c2"));
        await(m_db.deleteMessage(id));
    }
    const QList<DeletedMessage> kept = DatabaseService::readDeletedMessages(db, "c2");
    EXPECT_EQ(kept.size(), DatabaseService::kMaxDeletedMessagesPerConversation);
    // The list comes newest first, so the last id of the loop, limit + 4, leads it. Deletions this
    // close together may share a millisecond and must still keep their order.
    EXPECT_EQ(kept.first().id, QStringLiteral("m%1").arg(DatabaseService::kMaxDeletedMessagesPerConversation + 4));

    await(m_db.deleteConversation("c2"));
    EXPECT_TRUE(DatabaseService::readDeletedMessages(db, "c2").isEmpty());
    await(m_db.clearAllData());
    // The notes of c1 were still stored up to here, as only c2 had been deleted, so the zero shows
    // that clearing removes them too.
    EXPECT_EQ(count("deleted_messages"), 0);
}

TEST_F(DatabaseOperationsTest, UpdateMessageKeepsIdentityColumnsAndTouchesConversation)
{
    await(m_db.insertConversation(conversation("c1", 1000)));
    ChatMessage original = message("m1", 10, "partial", "assistant");
    original.responseId = "r1";
    original.participantId = "p1";
    await(m_db.insertMessage(original, "c1"));

    // Differs from the stored row in the fields an update may change (content, model) and in those
    // it must leave alone (role, timestamp, responseId, participantId).
    ChatMessage changed = message("m1", 99999, "partial and more", "user");
    changed.responseId = "r2";
    changed.participantId = "p2";
    changed.model = "m";
    // With false the conversation's updated_at stays as it was, so the 1000 checked below must be
    // unchanged. The later call without the argument moves it to the current time.
    await(m_db.updateMessage(changed, false));
    ChatMessage read = *await(m_db.getMessage("m1"));
    EXPECT_EQ(read.content, "partial and more");
    EXPECT_EQ(read.model, "m");
    EXPECT_EQ(read.role, "assistant");
    EXPECT_EQ(read.timestamp, at(10));
    EXPECT_EQ(read.responseId, "r1");
    EXPECT_EQ(read.participantId, "p1");
    EXPECT_EQ(storedUpdatedAt("c1"), 1000);

    await(m_db.updateMessage(changed));
    EXPECT_GT(storedUpdatedAt("c1"), 1000);
    await(m_db.updateMessage(message("nobody", 1))); // no row: nothing happens
}

TEST_F(DatabaseOperationsTest, MessagesComeOldestFirstAndUnkeptOnesGo)
{
    await(m_db.insertConversation(conversation("c1")));
    await(m_db.insertConversation(conversation("c2")));
    // Inserted as b, a, c with times 20, 10, 30, so neither insertion order nor the order of rows
    // can pass for the order by time.
    await(m_db.insertMessage(message("b", 20), "c1"));
    await(m_db.insertMessage(message("a", 10), "c1"));
    await(m_db.insertMessage(message("c", 30), "c1"));
    await(m_db.insertMessage(message("other", 5), "c2"));
    QStringList ids;
    for (const ChatMessage &m : await(m_db.getMessagesForConversation("c1")))
        ids.append(m.id);
    EXPECT_EQ(ids, QStringList({"a", "b", "c"}));
    // Keeping b removes a and c. The message of c2 is not in the list either but belongs to
    // another chat, so two rows remain: b and other.
    EXPECT_EQ(await(m_db.deleteMessagesNotIn("c1", {"b"})), 2);
    EXPECT_EQ(count("messages"), 2);
}

TEST_F(DatabaseOperationsTest, UnreadableJsonColumnFailsTheRead)
{
    await(m_db.insertConversation(conversation("c1")));
    await(m_db.insertMessage(message("m1", 1), "c1"));
    // Written with raw SQL because the service itself stores JSON only. Both columns are broken at
    // once so that the two kinds of reader can be compared on the same row.
    await(m_db.database())->exec("UPDATE messages SET stats = 'not json', generated_image_paths = '{bad'");
    EXPECT_TRUE(failsWith<JsonFormatError>(m_db.getMessage("m1")));
    EXPECT_TRUE(failsWith<JsonFormatError>(m_db.getMessagesForConversation("c1")));
    // This reader answers an unreadable column with an empty list, while reading the message
    // fails. Callers therefore cannot tell broken paths from no paths here.
    EXPECT_EQ(await(m_db.getGeneratedImagePaths("m1")), QStringList());
}

TEST_F(DatabaseOperationsTest, FingerprintChangesWithLengthCountTimeAndAlternatives)
{
    await(m_db.insertConversation(conversation("c1")));
    await(m_db.insertMessage(message("m1", 100, "abc"), "c1"));
    auto fingerprint = [&] { return await(m_db.messageFingerprints()).value("c1"); };
    const QString base = fingerprint();
    // One message, latest time 100, content of three characters. The exact text is pinned, so a
    // change to the format shows up here and not only as a difference.
    EXPECT_EQ(base, "1|100|3|0|0|0|0");
    EXPECT_FALSE(await(m_db.messageFingerprints()).contains("c2"));

    // Only the length of the content counts, not its characters: xyz for abc gives the same
    // fingerprint. A caller that must notice such an edit needs something else.
    await(m_db.updateMessage(message("m1", 100, "xyz"), false));
    EXPECT_EQ(fingerprint(), base); // same length, nothing else: unchanged

    // The changes build on each other and each is compared with the fingerprint just before it, so
    // their order matters. The last two repeat the content abcd, and the final one repeats index 2
    // as well, so that only the field named in the entry differs from the step before.
    const struct {
        const char *name;
        std::function<void()> change;
    } changes[] = {
        {"longer content", [&] { await(m_db.updateMessage(message("m1", 100, "abcd"), false)); }},
        {"another message", [&] { await(m_db.insertMessage(message("m2", 50), "c1")); }},
        {"newer time", [&] { await(m_db.insertMessage(message("m3", 900), "c1")); }},
        {"alternative index",
         [&] {
             ChatMessage m = message("m1", 100, "abcd");
             m.alternativeIndex = 2;
             await(m_db.updateMessage(m, false));
         }},
        {"alternatives",
         [&] {
             ChatMessage m = message("m1", 100, "abcd");
             m.alternativeIndex = 2;
             m.alternatives = QList<ChatMessage>{message("old", 1)};
             await(m_db.updateMessage(m, false));
         }},
    };
    QString previous = base;
    // Each call writes to the store, so `previous` has to move along; comparing with `base` would
    // let a change without effect pass once an earlier one had taken effect.
    for (const auto &c : changes) {
        c.change();
        const QString now = fingerprint();
        EXPECT_NE(now, previous) << c.name;
        previous = now;
    }
}

TEST_F(DatabaseOperationsTest, PreviewOfLastAssistantReply)
{
    await(m_db.insertConversation(conversation("c1")));
    EXPECT_FALSE(await(m_db.getLastAssistantPreview("c1")));
    await(m_db.insertMessage(message("u", 1, "question"), "c1"));
    // A user message alone gives no preview; only assistant messages count.
    EXPECT_FALSE(await(m_db.getLastAssistantPreview("c1")));

    // Exactly 100 characters, the longest text shown whole. The spaces around it are trimmed
    // before measuring, otherwise its 104 characters would be cut.
    const QString hundred = QString(99, u'a') + u'b';
    await(m_db.insertMessage(message("a1", 2, "  " + hundred + "  ", "assistant"), "c1"));
    EXPECT_EQ(await(m_db.getLastAssistantPreview("c1")), hundred);

    // One character over: 99 a's, a space and b make 101. The cut after 100 leaves a trailing
    // space, which is removed before the ellipsis, so the result is the 99 a's and the ellipsis.
    await(m_db.insertMessage(message("a2", 3, QString(99, u'a') + " b", "assistant"), "c1"));
    EXPECT_EQ(await(m_db.getLastAssistantPreview("c1")), QString(99, u'a') + QChar(0x2026));

    await(m_db.insertMessage(message("a3", 4, "line one\n\n  line   two", "assistant"), "c1"));
    EXPECT_EQ(await(m_db.getLastAssistantPreview("c1")), "line one line two");

    // With the reasoning block removed nothing is left. The preview is then absent and does not
    // fall back to the earlier reply a3, because only the latest assistant message is looked at.
    await(m_db.insertMessage(message("a4", 5, "<think>only reasoning</think>", "assistant"), "c1"));
    EXPECT_FALSE(await(m_db.getLastAssistantPreview("c1")));

    await(m_db.insertMessage(message("a5", 6, "<think>plan</think>\nThe answer", "assistant"), "c1"));
    EXPECT_EQ(await(m_db.getLastAssistantPreview("c1")), "The answer");

    // Whitespace alone also counts as no preview, again without going back to the usable reply a5.
    await(m_db.insertMessage(message("a6", 7, "  \n ", "assistant"), "c1"));
    EXPECT_FALSE(await(m_db.getLastAssistantPreview("c1")));
}

TEST_F(DatabaseOperationsTest, PreviewsOfAListReadTogetherMatchOneByOne)
{
    await(m_db.insertConversation(conversation("c1")));
    await(m_db.insertConversation(conversation("c2")));
    await(m_db.insertConversation(conversation("c3")));
    await(m_db.insertMessage(message("a1", 1, "[IMG_PROMPT: fox] Here  it\nis", "assistant"), "c1"));
    await(m_db.insertMessage(message("u2", 2, "question"), "c2"));
    // c1 has a reply, c2 only a question, c3 no messages, and the last id no conversation at all.
    // Each requested id gets an entry, with an empty optional where there is no preview, hence the
    // size of 4.
    const QHash<QString, std::optional<QString>> previews =
        await(m_db.getLastAssistantPreviews({"c1", "c2", "c3", "missing"}));
    EXPECT_EQ(previews.size(), 4);
    for (const QString &id : {"c1", "c2", "c3", "missing"})
        EXPECT_EQ(previews.value(id), await(m_db.getLastAssistantPreview(id))) << id.toStdString();
    // The loop above would pass if both readers were wrong in the same way, so the text is pinned
    // once: the image marker goes and runs of whitespace become single spaces.
    EXPECT_EQ(previews.value("c1"), "Here it is");
}

// Statistics are read without a JSON tree when they have the form the app
// writes; every stored text must give what the full reader gives, or fail as it does.
TEST_F(DatabaseOperationsTest, StoredStatisticsReadAsTheFullReaderReadsThem)
{
    // Chosen for the places where a quick reader and a JSON parser could part: spaces between
    // tokens, -0 and exponents, fractions in integer fields, both ends of the signed 64-bit range
    // and one past its top, repeated and unknown keys, wrong types, numbers JSON forbids (01, 1.
    // and a lone minus), text after the closing brace, and a raw tab, which JSON strings must
    // escape. The first entry is one text joined from three literals.
    const char *const texts[] = {
        R"({"tokens_per_second":42.5,"time_to_first_token":null,"time_to_first_token_seconds":0.21,)"
        R"("generation_time":3.2,"stop_reason":"eosFound","input_tokens":812,"total_output_tokens":136,)"
        R"("reasoning_output_tokens":null,"model_load_time_seconds":null})",
        R"({})",
        R"( { "input_tokens" : -0 , "tokens_per_second" : 1e3 , "generation_time" : 0 } )",
        R"({"input_tokens":12.9,"total_output_tokens":1e2})",
        R"({"input_tokens":9223372036854775807,"reasoning_output_tokens":-9223372036854775808})",
        R"({"input_tokens":9223372036854775808})",
        R"({"tokens_per_second":"fast"})",
        R"({"stop_reason":5})",
        R"({"stop_reason":"café","extra":{"nested":[1,2]}})",
        R"({"stop_reason":"unterminated)",
        R"({"input_tokens":1,"input_tokens":2})",
        R"({"unknown":true,"other":"x","n":-1.5e-3,"z":null})",
        R"({"generation_time":01})",
        R"({"generation_time":1.})",
        R"({"generation_time":-})",
        R"({"tokens_per_second":2.5}trailing)",
        R"(null)",
        R"([1,2])",
        R"({"model_load_time_seconds":true})",
        R"({"stop_reason":"tab	inside"})",
    };
    await(m_db.insertConversation(conversation("c1")));
    await(m_db.insertMessage(message("m1", 1, "reply", "assistant"), "c1"));
    for (const char *text : texts) {
        SqliteStatement &update = await(m_db.database())->statement("UPDATE messages SET stats = ?1 WHERE id = 'm1'");
        // Bound as raw bytes, so the column holds exactly this text, spacing and errors included,
        // and not what the service's own writer would produce.
        update.bindUtf8(1, QByteArray(text));
        update.run();

        std::optional<std::optional<MessageStats>> expected; // empty: the full reader fails
        try {
            const Json parsed = Json::parse(text);
            // The conditional has the type std::optional<MessageStats>, so a stored null sets the
            // outer optional and leaves the inner one empty: a good read without statistics.
            // Assigning std::nullopt directly would clear the outer one and wrongly mean failure.
            expected = parsed.is_null() ? std::nullopt : std::optional(MessageStats::fromJson(parsed));
        } catch (const std::exception &) {
        }
        if (!expected) {
            // The full reader may fail while parsing or while converting a field; in both cases
            // the service has to report a JsonFormatError.
            EXPECT_TRUE(failsWith<JsonFormatError>(m_db.getMessagesForConversation("c1"))) << text;
            continue;
        }
        const QList<ChatMessage> read = await(m_db.getMessagesForConversation("c1"));
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read.first().stats, *expected) << text;
    }
}

TEST_F(DatabaseOperationsTest, StoredConversationColumnsReadAsTheFullReaderReadsThem)
{
    // message_ids and settings texts (both columns are NOT NULL).
    const std::pair<const char *, const char *> rows[] = {
        {R"([])", R"({})"},
        {R"(["m1","m2","m1"])", R"({})"},
        {R"( [ "a" , "b" ] )", R"( { } )"},
        {R"(["m1"])", R"({"isGroupChat":true,"model":"x"})"},
        {R"(["caf\u00e9","tab\tx","quote\"d"])", R"({})"},
        {"[\"café\"]", R"({})"},
        {R"(["m1",])", R"({})"},
        {R"(["m1" "m2"])", R"({})"},
        {R"(["unterminated)", R"({})"},
        {R"(["m1"]x)", R"({})"},
        {R"([1,2])", R"({})"},
        {R"({})", R"({})"},
        {R"("m1")", R"({})"},
        {R"(["m1"])", R"([])"},
        {R"(["m1"])", R"({}x)"},
        {R"(["m1"])", R"({)"},
        {R"(["m1"])", R"(null)"},
        {R"([1])", R"([])"},
    };
    await(m_db.insertConversation(conversation("c1")));
    for (const auto &[ids, settings] : rows) {
        const std::string label = std::string(ids) + " / " + settings;
        SqliteStatement &update =
            await(m_db.database())
                ->statement("UPDATE conversations SET message_ids = ?1, settings = ?2 WHERE id = 'c1'");
        update.reset();
        update.bindUtf8(1, QByteArray(ids));
        update.bindUtf8(2, QByteArray(settings));
        update.run();

        // What a JSON reader makes of the two columns; empty when it refuses them.
        std::optional<std::pair<QStringList, Json>> expected;
        try {
            const Json list = Json::parse(ids);
            const Json object = Json::parse(settings);
            // Turns false at the first item that is not a string: [1,2] stops counting as valid at
            // 1, while [] stays valid with no names. For a non-array the loop runs over an empty
            // array; that choice is made once, before the loop can change the flag.
            bool strings = list.is_array();
            QStringList names;
            for (const Json &item : strings ? list : Json::array()) {
                strings = strings && item.is_string();
                if (strings) names.append(QString::fromStdString(item.get<std::string>()));
            }
            if (strings && object.is_object()) expected = std::pair(names, object);
        } catch (const std::exception &) {
        }
        if (!expected) {
            // One unreadable row fails the whole list; the conversation is not skipped or given
            // default values.
            EXPECT_TRUE(failsWith<JsonFormatError>(m_db.getAllConversations())) << label;
            continue;
        }
        const QList<ChatConversation> read = await(m_db.getAllConversations());
        ASSERT_EQ(read.size(), 1) << label;
        EXPECT_EQ(read.first().messageIds, expected->first) << label;
        // The settings are compared as JSON and not as text, so the spaces inside { } make no
        // difference.
        EXPECT_EQ(read.first().settings.json(), expected->second) << label;
    }
}

TEST_F(DatabaseOperationsTest, DeletingRemovesOnlyImageFilesInsideTheImagesFolder)
{
    const QString images = AppPaths::generatedImagesDir();
    const QString inside = touchFile(images + "/img_1.png");
    const QString inside2 = touchFile(images + "/img_2.png");
    const QString outside = touchFile(root() + "/precious/notes.txt");
    // As text this path begins with the images folder, but its .. steps lead out of it. Comparing
    // prefixes without resolving the path would take it for an inside file.
    const QString sneaky = images + "/../../precious/notes.txt";
    // The link lies in the images folder while its target does not, so a delete that goes through
    // the link would hit the file outside.
    QFile::link(outside, images + "/link.png");

    await(m_db.insertConversation(conversation("c1", 1000)));
    ChatMessage m1 = message("m1", 1);
    // One path to delete and four to survive or ignore. The last names a file that does not exist,
    // which must not make the deletion fail.
    m1.generatedImagePaths = QStringList{inside, outside, sneaky, images + "/link.png", images + "/gone.png"};
    await(m_db.insertMessage(m1, "c1"));
    ChatMessage m2 = message("m2", 2);
    m2.generatedImagePaths = QStringList{inside2};
    await(m_db.insertMessage(m2, "c1"));

    await(m_db.deleteMessage("m1"));
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_FALSE(await(m_db.getMessage("m1")));
    EXPECT_GT(storedUpdatedAt("c1"), 1000);

    // Removing a chat takes its messages with it, and the image of m2 has to go as well. Its path
    // is known only from the message row, so it must be read before that row is gone.
    await(m_db.deleteConversation("c1"));
    EXPECT_FALSE(QFile::exists(inside2));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(count("messages"), 0);
    EXPECT_EQ(count("conversations"), 0);
}

TEST_F(DatabaseOperationsTest, UpdateConversationNeverMovesUpdatedAtBackwards)
{
    ChatConversation c = conversation("c1", 5000);
    c.parentConversationId = "parent";
    await(m_db.insertConversation(c));
    // The title and message ids are new but the stamp is older than the stored 5000. The fields
    // are written anyway and only updated_at keeps the larger value.
    ChatConversation older = c.copyWith({.title = "New title", .updatedAt = at(1000), .messageIds = QStringList{"x"}});
    await(m_db.updateConversation(older));
    const ChatConversation read = await(m_db.getAllConversations()).first();
    EXPECT_EQ(read.title, "New title");
    EXPECT_EQ(read.messageIds, QStringList{"x"});
    EXPECT_EQ(read.updatedAt, at(5000));
    EXPECT_EQ(read.parentConversationId, "parent");

    await(m_db.updateConversation(c.copyWith({.updatedAt = at(9000)})));
    EXPECT_EQ(storedUpdatedAt("c1"), 9000);
    // An update of an unknown id does not create a row, so the count stays 1.
    await(m_db.updateConversation(conversation("absent")));
    EXPECT_EQ(count("conversations"), 1);
    // A conversation's id must be new on insert. This differs from insertMessage, where a second
    // insert in the same chat replaces the first.
    EXPECT_TRUE(failsWith<SqliteError>(m_db.insertConversation(c)));
}

TEST_F(DatabaseOperationsTest, UpsertConversationUpdatesInPlaceAndKeepsMessages)
{
    await(m_db.insertConversation(conversation("c1", 5000)));
    await(m_db.insertMessage(message("m1", 1), "c1"));
    await(m_db.insertMessage(message("m2", 2), "c1"));
    // The stamp 10 is below the stored 5000 and the result must still equal this row in full: an
    // upsert takes the given time as it is, where updateConversation would keep 5000.
    ChatConversation replaced = conversation("c1", 10);
    replaced.title = "Synced";
    await(m_db.upsertConversation(replaced));
    // Deleting a conversation removes its messages, so replacing the row by deleting it and
    // inserting it again would empty the chat. Both messages still being there shows the row was
    // changed in place.
    EXPECT_EQ(count("messages"), 2);
    EXPECT_EQ(await(m_db.getAllConversations()).first(), replaced);
    await(m_db.upsertConversation(conversation("c2")));
    EXPECT_EQ(count("conversations"), 2);
}

TEST_F(DatabaseOperationsTest, ConversationsComeNewestFirst)
{
    await(m_db.insertConversation(conversation("old", 10)));
    await(m_db.insertConversation(conversation("new", 30)));
    await(m_db.insertConversation(conversation("mid", 20)));
    QStringList ids;
    for (const ChatConversation &c : await(m_db.getAllConversations()))
        ids.append(c.id);
    EXPECT_EQ(ids, QStringList({"new", "mid", "old"}));
}

TEST_F(DatabaseOperationsTest, FolderOperations)
{
    ChatFolder work = folder("1", "Work", 1);
    work.color = "#FF0000";
    // The folder may name a conversation that is not stored yet; c1 is inserted only further down.
    work.conversationIds = {"c1"};
    await(m_db.insertFolder(work));
    await(m_db.insertFolder(folder("2", "beta", 0)));
    await(m_db.insertFolder(folder("3", "Alpha", 0)));
    QStringList names;
    for (const ChatFolder &f : await(m_db.getAllFolders()))
        names.append(f.name);
    EXPECT_EQ(names, QStringList({"Alpha", "beta", "Work"})); // byte order: capitals first

    ChatConversation c1 = conversation("c1");
    c1.folderId = "1";
    await(m_db.insertConversation(c1));
    await(m_db.deleteFolder("1"));
    // Deleting a folder releases its chats and does not delete them: c1 is still listed, now
    // without a folder.
    EXPECT_FALSE(await(m_db.getAllConversations()).first().folderId);
    EXPECT_EQ(count("folders"), 2);

    c1.folderId = "2";
    await(m_db.updateConversation(c1));
    // The chats are moved before the row is deleted, so that c1 does not point at a folder that is
    // gone. deleteFolderRow is used for the second step because the chats have been dealt with by
    // then.
    await(m_db.reassignConversationsToFolder("2", "3"));
    await(m_db.deleteFolderRow("2"));
    EXPECT_EQ(await(m_db.getAllConversations()).first().folderId, "3");

    ChatFolder renamed = folder("3", "Renamed", 7);
    // Folders differ from conversations here: updateFolder writes the given time even when it goes
    // backwards.
    renamed.updatedAt = at(50); // older than stored: still written
    await(m_db.updateFolder(renamed));
    EXPECT_EQ(await(m_db.getAllFolders()).first(), renamed);
}

TEST_F(DatabaseOperationsTest, SortOrdersAreAllOrNothing)
{
    await(m_db.insertFolder(folder("a", "A", 0)));
    await(m_db.insertFolder(folder("b", "B", 1)));
    // Refuses only b, which comes second in the call below, so the change to a has been made by
    // the time the failure comes.
    await(m_db.database())
        ->exec("CREATE TRIGGER refuse BEFORE UPDATE OF sort_order ON folders "
               "WHEN NEW.id = 'b' BEGIN SELECT RAISE(ABORT, 'no'); END");
    ChatFolder a = folder("a", "A", 5);
    ChatFolder b = folder("b", "B", 4);
    EXPECT_TRUE(failsWith<SqliteError>(m_db.updateFolderSortOrders({a, b})));
    // Had a kept its new order 5 while b stayed at 1, b would come first. Finding a first with
    // order 0 shows that its update was rolled back.
    EXPECT_EQ(await(m_db.getAllFolders()).first().id, "a");
    EXPECT_EQ(await(m_db.getAllFolders()).first().sortOrder, 0);
}

TEST_F(DatabaseOperationsTest, DeleteFolderIsOneTransaction)
{
    await(m_db.insertFolder(folder("f", "F")));
    ChatConversation c = conversation("c1");
    c.folderId = "f";
    await(m_db.insertConversation(c));
    // Blocks the removal of the folder row, while releasing the chats remains possible. Without a
    // shared transaction the chat would lose its folder although the folder still exists.
    await(m_db.database())->exec("CREATE TRIGGER refuse BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_TRUE(failsWith<SqliteError>(m_db.deleteFolder("f")));
    EXPECT_EQ(await(m_db.getAllConversations()).first().folderId, "f");
}

TEST_F(DatabaseOperationsTest, GeneratedImagesAndLibrary)
{
    await(m_db.insertConversation(conversation("c1")));
    ChatMessage m = message("m1", 10, "here", "assistant");
    m.imagePrompt = "cat";
    await(m_db.insertMessage(m, "c1"));
    // The row is updated in place: the prompt set at insertion has to survive, as the library
    // reads it back below together with this info and these paths.
    await(m_db.updateMessageGeneratedImages(QStringLiteral("{\"seed\":1}"), "m1", {"/img/a.png", "/img/b.png"}));
    EXPECT_EQ(await(m_db.getGeneratedImagePaths("m1")), QStringList({"/img/a.png", "/img/b.png"}));

    ChatMessage withAlt = message("m2", 20, "again", "assistant");
    ChatMessage alt = message("alt", 15, "older", "assistant");
    // Only the single path is set, and only on the alternative. The library must look inside
    // alternatives and accept this form too.
    alt.generatedImagePath = "/img/c.png";
    withAlt.alternatives = QList<ChatMessage>{alt};
    await(m_db.insertMessage(withAlt, "c1"));
    await(m_db.insertMessage(message("m3", 30), "c1"));

    const QList<GeneratedImageLibraryItem> items = await(m_db.listGeneratedImageLibraryItems());
    // Two images of m1 and one from the alternative of m2; m3 has none and adds no entry.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].path, "/img/c.png");
    // The alternative has no row of its own, so its image is listed under m2, the message that
    // holds it. The time is the alternative's own: 15, not 20. That still places it before the
    // images of m1 at 10, as the list runs newest first.
    EXPECT_EQ(items[0].messageId, "m2");
    EXPECT_EQ(items[0].createdAt, at(15));
    EXPECT_EQ(items[1].path, "/img/a.png");
    EXPECT_EQ(items[1].prompt, "cat");
    EXPECT_EQ(items[1].info, "{\"seed\":1}");
    EXPECT_EQ(items[1].conversationTitle, "Chat c1");

    // No info and an empty list take the images away again, and the reader then gives an empty
    // list, not an error.
    await(m_db.updateMessageGeneratedImages(std::nullopt, "m1", {}));
    EXPECT_EQ(await(m_db.getGeneratedImagePaths("m1")), QStringList());
}

TEST_F(DatabaseOperationsTest, ExportClearImportGivesEqualRows)
{
    // An empty store still exports all three keys with empty arrays, so readers of a backup need
    // not handle absent ones in it.
    EXPECT_EQ(await(m_db.exportAllData()), Json::parse(R"({"conversations":[],"messages":[],"folders":[]})"));

    ChatConversation c = conversation("c1");
    c.folderId = "f";
    await(m_db.insertConversation(c));
    await(m_db.insertConversation(conversation("c2")));
    ChatMessage m = message("m1", 1, "hi", "assistant");
    m.stats = MessageStats{.tokens_per_second = 3.5};
    await(m_db.insertMessage(m, "c1"));
    await(m_db.insertMessage(message("m2", 2), "c2"));
    await(m_db.insertFolder(folder("f", "Folder")));
    // A table that is not part of the backup. Clearing and importing must leave it alone, which
    // the count of 1 after both confirms.
    await(m_db.database())
        ->exec("CREATE TABLE transcriptions (id TEXT PRIMARY KEY); INSERT INTO transcriptions VALUES ('t1')");

    const Json exported = await(m_db.exportAllData());
    EXPECT_EQ(exported["messages"].size(), 2u);
    EXPECT_TRUE(exported["messages"][0]["stats"].is_string()); // JSON columns stay text
    await(m_db.clearAllData());
    EXPECT_EQ(count("conversations") + count("messages") + count("folders"), 0);
    await(m_db.importAllData(exported));
    // Ordered JSON compares objects with their keys in order, so this equality covers the order of
    // columns as well as the values.
    EXPECT_EQ(await(m_db.exportAllData()), exported);
    EXPECT_EQ(count("transcriptions"), 1);

    // A table absent from the backup counts as empty: the import removes the stored folder instead
    // of keeping it, while the two messages come back.
    Json noFolders = exported;
    noFolders.erase("folders");
    await(m_db.importAllData(noFolders));
    EXPECT_EQ(count("folders"), 0);
    EXPECT_EQ(count("messages"), 2);
}

TEST_F(DatabaseOperationsTest, FailedImportKeepsThePreviousContent)
{
    await(m_db.insertConversation(conversation("keep")));
    // A full export serves as the reference, so the last check notices rows lost as well as rows
    // left over from the refused imports.
    const Json before = await(m_db.exportAllData());
    const Json orphanMessage = Json::parse(R"({"conversations":[],"messages":[
        {"id":"m","content":"x","role":"user","timestamp":1,"conversation_id":"nowhere"}]})");
    // The message names a conversation the backup does not hold, which the store refuses while the
    // rows are being written.
    EXPECT_TRUE(failsWith<SqliteError>(m_db.importAllData(orphanMessage)));
    // The value under messages has to be an array. An object is refused as a bad argument, not as
    // a database error.
    EXPECT_TRUE(failsWith<std::invalid_argument>(m_db.importAllData(Json::parse(R"({"messages":{"a":1}})"))));
    // The first row is valid and the second repeats its id, so the import fails partway. The row
    // already written must be undone and the old content must return.
    const Json duplicate = Json::parse(R"({"conversations":[
        {"id":"a","title":"t","created_at":1,"updated_at":1,"message_ids":"[]","settings":"{}"},
        {"id":"a","title":"t","created_at":1,"updated_at":1,"message_ids":"[]","settings":"{}"}]})");
    EXPECT_TRUE(failsWith<SqliteError>(m_db.importAllData(duplicate)));
    EXPECT_EQ(await(m_db.exportAllData()), before);
}

TEST_F(DatabaseOperationsTest, ImportTakesOnlyKnownColumnsAsBoundValues)
{
    // Values can be bound but column names cannot, so a key from the backup would have to become
    // part of the SQL text. Keys that are not columns are therefore left out, while the title,
    // however much it looks like SQL, is stored as plain text.
    const Json hostile = Json::parse(R"({"conversations":[
        {"id":"a","title":"x'); DROP TABLE messages; --","created_at":1,"updated_at":2,"message_ids":"[]",
         "settings":"{}","evil) VALUES (1); DROP TABLE folders; --":"boom","unknown":1}]})");
    await(m_db.importAllData(hostile));
    SqliteDatabase *db = await(m_db.database());
    EXPECT_TRUE(db->tableExists("messages"));
    EXPECT_TRUE(db->tableExists("folders"));
    const QList<ChatConversation> all = await(m_db.getAllConversations());
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().title, "x'); DROP TABLE messages; --");
}

TEST_F(DatabaseOperationsTest, ExportReadsAllTablesInOneTransaction)
{
    await(m_db.insertConversation(conversation("c1")));
    SqliteDatabase *db = await(m_db.database());
    // The trace callback is a plain C function pointer, so the lambda cannot capture and the list
    // has to be static. It outlives the test body and is cleared for the case that the test runs
    // more than once in one process.
    static QStringList statements;
    statements.clear();
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *, void *stmt, void *) -> int {
            // For this kind of trace event the third argument is the prepared statement, and
            // sqlite3_sql gives its text with the parameters left as written.
            statements.append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt))));
            return 0;
        },
        nullptr);
    await(m_db.exportAllData());
    // The trace is switched off before the checks, so later statements on this connection do not
    // end up in the list.
    sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
    // BEGIN, three reads and COMMIT make five. The assertion stops the test if fewer came, so that
    // first() and last() are not called on an empty list.
    ASSERT_GE(statements.size(), 5);
    EXPECT_TRUE(statements.first().startsWith("BEGIN")) << statements.join(" | ").toStdString();
    EXPECT_EQ(statements.last(), "COMMIT");
    // One read for each of the three tables, between the BEGIN and the COMMIT. In separate
    // transactions, a write between two reads could export messages whose conversation is not in
    // the same backup.
    EXPECT_EQ(statements.filter("SELECT * FROM").size(), 3);
}
