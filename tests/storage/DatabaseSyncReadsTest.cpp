// The reads home sync makes on its own connection: message fingerprints, and
// conversation rows read whole, one by one or without their message ids.
#include "StorageTestEnv.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "support/TestUtil.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using TestUtil::await;

namespace
{

// What a fingerprint is: the grouped query over the messages.
QHash<QString, QString> groupedFingerprints(SqliteDatabase &db)
{
    // COALESCE turns NULL into an empty text or 0. Without it, a conversation whose rows are all
    // NULL in a column would get a NULL sum.
    SqliteStatement &stmt = db.statement(
        "SELECT conversation_id, COUNT(*), MAX(timestamp), SUM(LENGTH(content)), "
        "SUM(LENGTH(COALESCE(generated_image_paths, ''))), SUM(LENGTH(COALESCE(alternatives, ''))), "
        "SUM(COALESCE(alternative_index, 0)), SUM(LENGTH(COALESCE(stats, ''))) FROM messages GROUP BY conversation_id");
    QHash<QString, QString> out;
    while (stmt.step()) {
        QStringList parts;
        // Column 0 is the conversation id and becomes the key; columns 1 to 7 are the numbers,
        // joined in query order.
        for (int i = 1; i <= 7; ++i)
            parts.append(QString::number(stmt.int64(i)));
        // Two groups whose ids differ in SQLite but read as the same text share one key here, and
        // the one stepped last stays.
        out.insert(stmt.text(0), parts.join(u'|'));
    }
    // The statement belongs to the database and is used again for the next case, so it is left
    // ready to start from its first row.
    stmt.reset();
    return out;
}

void insertRow(SqliteDatabase &db, const QString &values)
{
    // The values are pasted in as SQL text so that a case can pick the stored type itself: NULL,
    // 1.5 or the blob x'63'.
    db.exec(("INSERT INTO messages (id, conversation_id, timestamp, content, role, generated_image_paths, "
             "alternatives, alternative_index, stats) VALUES " +
             values)
                .toUtf8()
                .constData());
}

class DatabaseSyncReadsTest : public StorageTest
{
protected:
    DatabaseService m_db;
};

TEST_F(DatabaseSyncReadsTest, FingerprintsAreTheGroupedQuerysForAnyStoredRows)
{
    // Rows of conversations interleaved in storage order, texts of several
    // widths (LENGTH counts characters), NULLs, and stored values of a kind the
    // app never writes.
    const struct {
        const char *name;
        QStringList rows;
        // In the first case conversation a has three rows, a latest time of 250 and contents of 5,
        // 1 and 3 characters, 9 together. Its one image list and one alternatives text are 9
        // characters each, the index is 2 and the stats text has 7, which gives 3|250|9|9|9|2|7.
        QHash<QString, QString> expected; // empty: only the grouped query's answer is known
    } cases[] = {
        {"interleaved conversations",
         {"('m1', 'a', 100, 'h\u00e9llo', 'user', NULL, NULL, NULL, NULL)",
          "('m2', 'b', 300, 'x', 'user', NULL, NULL, NULL, NULL)",
          "('m3', 'a', 250, '\U0001F600', 'assistant', '[\"p.png\"]', '[{\"c\":1}]', 2, '{\"t\":5}')",
          "('m4', 'b', 200, '', 'assistant', NULL, '[]', 0, NULL)",
          "('m5', 'a', 50, 'abc', 'user', '', NULL, NULL, '')"},
         {{"a", "3|250|9|9|9|2|7"}, {"b", "2|300|1|0|2|0|0"}}},
        {"an alternative index that is no integer",
         {"('m1', 'a', 100, 'abc', 'user', NULL, NULL, 1.5, NULL)",
          "('m2', 'a', 200, 'de', 'user', NULL, NULL, 1.75, NULL)"},
         {}},
        {"a time stored as text",
         {"('m1', 'a', '90x', 'abc', 'user', NULL, NULL, NULL, NULL)",
          "('m2', 'a', 100, 'd', 'user', NULL, NULL, NULL, NULL)"},
         {}},
        {"a conversation id stored as bytes",
         {"('m1', x'63', 100, 'abc', 'user', NULL, NULL, NULL, NULL)",
          "('m2', 'c', 200, 'd', 'user', NULL, NULL, NULL, NULL)"},
         {}},
        {"no messages", {}, {}},
    };
    SqliteDatabase &db = *await(m_db.database());
    // Rows of no stored conversation: the fingerprints do not look at conversations.
    db.exec("PRAGMA foreign_keys = OFF");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use the same message ids in one table, so the rows of the case before must go
        // first.
        db.exec("DELETE FROM messages");
        for (const QString &row : c.rows)
            insertRow(db, row);
        const QHash<QString, QString> read = DatabaseService::readMessageFingerprints(db);
        EXPECT_EQ(read, groupedFingerprints(db));
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(read, c.expected);
        }
    }
}

TEST_F(DatabaseSyncReadsTest, ConversationRowsReadWholeByIdOrAllWithoutTheirMessageIds)
{
    const auto conversation = [](const QString &id, qint64 updated, std::optional<QString> folder) {
        return ChatConversation{.id = id,
                                .title = "Chat " + id,
                                .createdAt = Timestamp::fromMillisecondsSinceEpoch(10),
                                .updatedAt = Timestamp::fromMillisecondsSinceEpoch(updated),
                                .messageIds = {id + "-m1", id + "-m2"},
                                .settings = JsonObject(Json{{"isDraft", true}, {"titleSource", "user"}}),
                                .folderId = folder,
                                .lastResponseId = "r-" + id,
                                .parentConversationId = std::nullopt};
    };
    // The update times are stored out of order (100, 300, 200), and "new" has no folder, so the
    // comparisons below also cover row order and a NULL column.
    await(m_db.insertConversation(conversation("old", 100, "f1")));
    await(m_db.insertConversation(conversation("new", 300, std::nullopt)));
    await(m_db.insertConversation(conversation("mid", 200, "f2")));
    await(m_db.insertMessage(ChatMessage{.id = "m1", .content = "a", .role = "user"}, "mid"));
    await(m_db.insertMessage(ChatMessage{.id = "m2", .content = "b", .role = "user"}, "mid"));
    SqliteDatabase &db = *await(m_db.database());

    const QList<ChatConversation> whole = DatabaseService::readAllConversations(db);
    const QList<ChatConversation> light = DatabaseService::readAllConversationsWithoutMessageIds(db);
    ASSERT_EQ(light.size(), 3);
    for (qsizetype i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(whole[i].id.toStdString());
        // Shows that there were ids to leave out; otherwise the next comparison would also pass
        // for a reader that drops nothing.
        EXPECT_FALSE(whole[i].messageIds.isEmpty());
        // Matching by index demands the same row order from both readers, besides equal fields.
        EXPECT_EQ(light[i], whole[i].copyWith({.messageIds = QStringList()}));
        EXPECT_EQ(DatabaseService::readConversation(db, whole[i].id), whole[i]);
    }
    EXPECT_EQ(DatabaseService::readConversation(db, "gone"), std::nullopt);
    // Counts rows of the messages table, not the ids listed in the conversation: "new" lists two
    // ids as well and still counts 0.
    EXPECT_EQ(DatabaseService::readMessageCount(db, "mid"), 2);
    EXPECT_EQ(DatabaseService::readMessageCount(db, "new"), 0);
}

} // namespace
