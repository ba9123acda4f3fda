// A generated chat store with memory rows and personas, backed up to the
// cloud and restored over a store that has moved on, compared row for row,
// on both back-ends: the embedded store and the multi-user host over HTTPS.
// The size here is kept small for the sanitizer build; the backup benchmark
// makes the same round trip with 100 MB on the embedded store.
#include "GeneratedChatStore.h"
#include "cloud/CloudHostFixture.h"

#include "services/backup/CloudBackupEngine.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/memory/MemoryService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using json = nlohmann::ordered_json;

namespace
{

// 3 MiB, or 3145728 bytes, is the size handed to the generator. The test later insists on more
// than 1000 messages, so a much smaller value would fail that check before any backup is made.
constexpr qint64 kStoreBytes = 3LL * 1024 * 1024;

struct StoreRows {
    QList<QByteArray> conversations;
    QList<QByteArray> messages;
    QList<QByteArray> folders;
};

// Reads the tables through a DatabaseService of its own. The reference is used after that
// temporary object is gone, so this relies on the open database being owned outside it.
StoreRows readStoreRows()
{
    SqliteDatabase &db = *TestUtil::await(DatabaseService().database());
    return {GeneratedChatStore::rows(db, "conversations"), GeneratedChatStore::rows(db, "messages"),
            GeneratedChatStore::rows(db, "folders")};
}

// The first row where two lists part, for a readable failure.
::testing::AssertionResult sameRows(const QList<QByteArray> &expected, const QList<QByteArray> &actual)
{
    // The shared length is compared first and the sizes after it, so a row lost in the middle is
    // reported where it went missing: with a, b, c expected and a, c found, the message names row
    // 1, not the count.
    for (qsizetype i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i] != actual[i])
            return ::testing::AssertionFailure() << "row " << i << " differs:\n  " << expected[i].left(300).constData()
                                                 << "\n  " << actual[i].left(300).constData();
    }
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << expected.size() << " rows expected, " << actual.size() << " found";
    return ::testing::AssertionSuccess();
}

// A memory row without its id, which the store gives anew on import.
json withoutIds(json rows)
{
    // The rows came in by value, so erasing here leaves the caller's JSON as it was.
    for (json &row : rows) {
        row.erase("id");
    }
    return rows;
}

// The parameter is the name of a back-end. "host" selects the HTTPS host and any other value falls
// through to the embedded store.
class BackupRoundTrip : public ::testing::TestWithParam<const char *>
{
};

TEST_P(BackupRoundTrip, AGeneratedStoreComesBackRowForRow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The database is closed before the root moves, so that what is opened next lies in this
    // test's own directory.
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
    {
        // This inner scope makes the engine, back-end and stores go away before the database is
        // closed and the root reset at the end of the test.
        DatabaseService database;
        GeneratedChatStore::fill(*TestUtil::await(database.database()), kStoreBytes);
        MemoryService memoryStore(dir.path() + QStringLiteral("/memory.db"));
        ASSERT_GT(TestUtil::await(memoryStore.importItems(GeneratedChatStore::memoryRows(500))), 0);
        QList<SystemPrompt> personas = GeneratedChatStore::personas(25);
        std::optional<QString> passphrase;

        // Declared before the client it hands out, so the client is destroyed first and the host
        // outlives it.
        std::unique_ptr<CloudHostFixture> host;
        std::unique_ptr<CloudBackend> backend;
        if (QLatin1String(GetParam()) == QLatin1String("host")) {
            host = std::make_unique<CloudHostFixture>();
            backend = host->client();
        } else {
            // Kept under its own type until it is set up, then moved into the base pointer that
            // both branches fill.
            auto local = std::make_unique<LocalCloudBackend>(dir.path() + QStringLiteral("/cloud"));
            local->initializeApp();
            local->setEnforcesRules(true);
            backend = std::move(local);
        }
        CloudBackend &cloud = *backend;
        cloud.signInAnonymously();
        CloudBackupEngine::Sources sources;
        sources.cloudReady = [] { return true; };
        sources.exportMemory = [&memoryStore] { return memoryStore.exportItems(); };
        sources.importMemory = [&memoryStore](json rows) { return memoryStore.importItems(std::move(rows)); };
        // A coroutine lambda reads its captures from the closure, not from its own frame, so the
        // engine has to keep these closures while a task runs. The copy leaves the device's list
        // intact.
        sources.loadPersonas = [&personas]() -> QCoro::Task<QList<SystemPrompt>> {
            co_return QList<SystemPrompt>(personas);
        };
        sources.savePersonas = [&personas](QList<SystemPrompt> list) -> QCoro::Task<void> {
            personas = std::move(list);
            co_return;
        };
        sources.loadPassphrase = [&passphrase]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(passphrase);
        };
        sources.savePassphrase = [&passphrase](QString value) -> QCoro::Task<void> {
            passphrase = std::move(value);
            co_return;
        };
        CloudBackupEngine engine(cloud, database, std::move(sources));

        const StoreRows before = readStoreRows();
        const json memoryBefore = withoutIds(TestUtil::await(memoryStore.exportItems()));
        const QList<SystemPrompt> personasBefore = personas;
        // Guards against a hollow pass: with few or no rows the comparisons below would prove
        // little.
        ASSERT_GT(before.messages.size(), 1000);

        QList<double> progress;
        const BackupMetadata made = TestUtil::await(
            engine.createBackup([&](double value) { progress.append(value); }, QStringLiteral("round trip")));
        EXPECT_EQ(made.messageCount, before.messages.size());
        EXPECT_EQ(made.memoryItemCount, 500);
        // Equal neighbours count as sorted, so a repeated value is allowed but a step back is not.
        // The points below are matched by exact equality.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "pool steps report in order";
        for (const double point : {0.05, 0.15, 0.25, 0.4, 0.9, 1.0})
            EXPECT_TRUE(progress.contains(point)) << point;

        // The device moves on: chats deleted and added, memory and personas
        // changed.
        SqliteDatabase &db = *TestUtil::await(database.database());
        // The pattern takes ids such as c1, c10 and c123. Together with the added chat it shows
        // that a restore both brings back lost rows and drops newer ones.
        db.exec("DELETE FROM conversations WHERE id LIKE 'c1%'");
        db.exec("INSERT INTO conversations (id, title, created_at, updated_at, message_ids, settings) "
                "VALUES ('later', 'Made after the backup', 1, 2, '[]', '{}')");
        TestUtil::await(memoryStore.importItems(json::array({{{"content", "a newer fact"}}})));
        // These three share their ids with the first three in the backup, so the merge must give 3
        // + 25 - 3 = 25 personas, not 28.
        personas = GeneratedChatStore::personas(3);
        personas[0].name = QStringLiteral("Edited on this device");

        progress.clear();
        TestUtil::await(engine.restoreBackup(
            made.id, [&](double value) { progress.append(value); }, QStringLiteral("round trip")));
        for (const double point : {0.05, 0.3, 0.5, 0.75, 1.0})
            EXPECT_TRUE(progress.contains(point)) << point;

        const StoreRows after = readStoreRows();
        EXPECT_TRUE(sameRows(before.conversations, after.conversations));
        EXPECT_TRUE(sameRows(before.messages, after.messages));
        EXPECT_TRUE(sameRows(before.folders, after.folders));
        EXPECT_EQ(withoutIds(TestUtil::await(memoryStore.exportItems())), memoryBefore);
        // Stops the test on a size mismatch, because the loop indexes both lists.
        ASSERT_EQ(personas.size(), personasBefore.size());
        for (qsizetype i = 0; i < personas.size(); ++i) {
            EXPECT_EQ(personas[i].id, personasBefore[i].id);
            // An id on both sides keeps the device's version.
            EXPECT_EQ(personas[i].name, i == 0 ? QStringLiteral("Edited on this device") : personasBefore[i].name);
            EXPECT_EQ(personas[i].content, personasBefore[i].content);
        }
    }
    // Runs before the temporary directory is removed, so no open database is left inside it.
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting({});
}

// The value becomes the end of the test's name, and GoogleTest takes only letters, digits and
// underscores there, so a new back-end name must keep to those.
INSTANTIATE_TEST_SUITE_P(Backends, BackupRoundTrip, ::testing::Values("embedded", "host"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
