// The store connection sync's pool jobs share between them.
#include "SyncSide.h"
#include "SyncTestSupport.h"

#include "services/homesync/HomeSyncConnections.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace SyncTest;
using TestUtil::await;

namespace
{

int rowsIn(SqliteDatabase &db)
{
    SqliteStatement &count = db.statement("SELECT COUNT(*) FROM t");
    count.step();
    const int rows = int(count.int64(0));
    count.reset();
    return rows;
}

void makeStore(const QString &path, int rows)
{
    SqliteDatabase db(path);
    db.exec("CREATE TABLE t (x INTEGER)");
    for (int i = 0; i < rows; ++i)
        db.exec("INSERT INTO t VALUES (1)");
}

TEST(HomeSyncConnections, TheIdleConnectionServesTheNextJobOnlyWhileItStillReadsTheFileAtItsPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.db");
    const QString other = dir.filePath("b.db");
    makeStore(path, 2);
    makeStore(other, 3);
    const auto connections = std::make_shared<HomeSyncConnections>();

    SqliteDatabase *first = nullptr;
    {
        const HomeSyncConnections::Lease db(connections, path);
        first = &*db;
        EXPECT_EQ(rowsIn(*db), 2);
    }
    ASSERT_TRUE(connections->hasIdle());
    {
        const HomeSyncConnections::Lease db(connections, path);
        EXPECT_EQ(&*db, first);
        // Taken: a second job at the same time gets one of its own.
        const HomeSyncConnections::Lease second(connections, path);
        EXPECT_NE(&*second, first);
    }
    {
        // Another file: another connection.
        const HomeSyncConnections::Lease db(connections, other);
        EXPECT_EQ(rowsIn(*db), 3);
    }

    // The file is replaced by another at the same path: the kept connection
    // would read the old one, so a new one opens.
    {
        const HomeSyncConnections::Lease db(connections, path);
        EXPECT_EQ(rowsIn(*db), 2);
    }
    ASSERT_TRUE(QFile::remove(path));
    makeStore(path, 5);
    {
        const HomeSyncConnections::Lease db(connections, path);
        EXPECT_EQ(rowsIn(*db), 5);
    }
}

TEST(HomeSyncConnections, AConnectionLeftInATransactionOrMidReadIsNotKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.db");
    makeStore(path, 2);
    const auto connections = std::make_shared<HomeSyncConnections>();
    {
        const HomeSyncConnections::Lease db(connections, path);
        db->exec("BEGIN");
    }
    EXPECT_FALSE(connections->hasIdle());
    {
        // A read stopped between two rows would keep its old snapshot of the file.
        const HomeSyncConnections::Lease db(connections, path);
        SqliteStatement &rows = db->statement("SELECT x FROM t");
        ASSERT_TRUE(rows.step());
    }
    EXPECT_FALSE(connections->hasIdle());
    {
        const HomeSyncConnections::Lease db(connections, path);
        EXPECT_EQ(rowsIn(*db), 2);
    }
    EXPECT_TRUE(connections->hasIdle());
    connections->clear();
    EXPECT_FALSE(connections->hasIdle());
}

TEST(HomeSyncConnections, PassesOnOneSideSeeWhatWasWrittenBetweenThem)
{
    // The device's jobs share one connection across passes; a chat written
    // on the UI thread's connection in between travels in the next pass.
    SyncSide device;
    await(device.db.insertConversationWithMessages(conversation("a", 1).conversation, {message("m1", "hi")}));
    const HomeSyncSnapshot first = await(device.sync->_loadLocalSnapshot());
    ASSERT_EQ(first.conversations.size(), 1);
    await(device.db.insertConversationWithMessages(conversation("b", 2).conversation, {message("m2", "there")}));
    const HomeSyncSnapshot second = await(device.sync->_loadLocalSnapshot());
    EXPECT_EQ(second.conversations.size(), 2);
}

} // namespace
