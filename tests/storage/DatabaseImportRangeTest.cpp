// Numbers of an imported backup that the columns' readers cannot hold.
#include "StorageTestEnv.h"

#include "models/ChatFolder.h"
#include "models/ChatMessage.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>

using TestUtil::await;

namespace
{

using OrderedJson = nlohmann::ordered_json;

class DatabaseImportRangeTest : public StorageTest
{
protected:
    // A backup with one conversation, one message and one folder, where
    // `number` stands for the message's alternative_index and the folder's sort_order.
    void importWith(const OrderedJson &number)
    {
        // The ids are fixed, so the same backup can be imported repeatedly: an import replaces the
        // stored content, and the readers still find one message and one folder.
        OrderedJson backup = OrderedJson::parse(R"({
            "conversations":[{"id":"c","title":"t","created_at":1,"updated_at":2,"message_ids":"[\"m\"]","settings":"{}"}],
            "messages":[{"id":"m","content":"x","role":"assistant","timestamp":3,"conversation_id":"c"}],
            "folders":[{"id":"f","name":"F","created_at":1,"updated_at":2,"conversation_ids":"[]"}]})");
        // Both fields are set after parsing so that a case keeps the JSON number type its text
        // gives it: signed integer, unsigned integer or float.
        backup["messages"][0]["alternative_index"] = number;
        backup["folders"][0]["sort_order"] = number;
        await(m_db.importAllData(backup));
    }

    DatabaseService m_db;
};

TEST_F(DatabaseImportRangeTest, IntegersBeyondTheColumnsReadAsAbsent)
{
    struct Case {
        const char *json;
        std::optional<int> index;
        int sortOrder;
    };
    // The second and third cases sit on the edges of int: -2147483648 still fits, 2147483648 is
    // one too many. Cutting 5000000000 to 32 bits would give 705032704, a plausible but wrong
    // index, so out-of-range numbers must read as no index and as sort order 0.
    const Case cases[] = {
        {"7", 7, 7},
        {"-2147483648", std::numeric_limits<int>::min(), std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt, 0},
        {"5000000000", std::nullopt, 0},
        {"-9223372036854775808", std::nullopt, 0},
        {"18446744073709551615", std::nullopt, 0},
        {"1e300", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        importWith(OrderedJson::parse(c.json));
        const QList<ChatMessage> messages = await(m_db.getMessagesForConversation("c"));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first().alternativeIndex, c.index);
        const QList<ChatFolder> folders = await(m_db.getAllFolders());
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders.first().sortOrder, c.sortOrder);
    }
}

TEST_F(DatabaseImportRangeTest, UnsignedBeyondSqliteIntegersIsNotWrappedNegative)
{
    importWith(OrderedJson::parse("18446744073709551615"));
    const OrderedJson exported = await(m_db.exportAllData());
    const OrderedJson &stored = exported["messages"][0]["alternative_index"];
    // SQLite integers are signed 64-bit, so casting 2^64-1 would store -1. Stored as a float it
    // keeps its size, rounded to the nearest double, which the literal in the comparison rounds to
    // as well.
    ASSERT_TRUE(stored.is_number_float()) << stored.dump();
    EXPECT_DOUBLE_EQ(stored.get<double>(), 18446744073709551615.0);
}

} // namespace
