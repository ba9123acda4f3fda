/*
 * Checks folders at three levels: the record with its colour and JSON forms, the rule that
 * collapses folders of the same name into one, and the provider that applies it to the stored
 * folders on load. The merge tests are pure: lists and a fixed time go in, a result comes out. The
 * provider tests put rows into the database first, then load, and compare the provider's list with
 * what the database holds afterwards. Small fixed times make it visible which records were stamped
 * anew.
 */
#include "StorageTestEnv.h"

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "providers/FolderProvider.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncService.h"
#include "services/storage/Preferences.h"
#include "support/TestUtil.h"
#include "utils/JsonFormatError.h"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

using TestUtil::await;

namespace
{

Timestamp folderTime(qint64 ms)
{
    return Timestamp::fromMillisecondsSinceEpoch(ms);
}

// Two folders built with the defaults tie on members, time and sort order, so a test spells out
// just the values that should decide.
ChatFolder makeFolder(const QString &id, const QString &name, QStringList ids = {}, qint64 updated = 200,
                      int sortOrder = 0)
{
    return ChatFolder{.id = id,
                      .name = name,
                      .color = std::nullopt,
                      .createdAt = folderTime(100),
                      .updatedAt = folderTime(updated),
                      .conversationIds = ids,
                      .sortOrder = sortOrder};
}

// Updated at 1, so a later time on a conversation shows that the merge changed it.
HomeSyncConversation entry(const QString &id, std::optional<QString> folderId = std::nullopt)
{
    return HomeSyncConversation{ChatConversation{.id = id,
                                                 .title = id,
                                                 .createdAt = folderTime(1),
                                                 .updatedAt = folderTime(1),
                                                 .messageIds = {},
                                                 .settings = {},
                                                 .folderId = folderId},
                                {}};
}

// Keeps the list order, so comparisons check the order of folders as well as which ones are left.
QStringList idsOf(const QList<ChatFolder> &folders)
{
    QStringList ids;
    for (const ChatFolder &f : folders)
        ids.append(f.id);
    return ids;
}

} // namespace

TEST(ChatFolderRecord, ColourForms)
{
    // A colour is "#" with exactly six hex digits in either case, so "#FF800" with five gives
    // none. An "img:" prefix makes it a picture instead, but with nothing after the prefix it is
    // neither.
    const struct {
        std::optional<QString> color;
        std::optional<QRgb> rgba;
        std::optional<QString> image;
    } cases[] = {
        {"#FF8000", qRgba(0xFF, 0x80, 0x00, 0xFF), std::nullopt},
        {"#ff8000", qRgba(0xFF, 0x80, 0x00, 0xFF), std::nullopt},
        {"#FF800", std::nullopt, std::nullopt},
        {"#GGHHII", std::nullopt, std::nullopt},
        {"img:", std::nullopt, std::nullopt},
        {"img:images/cover.jpg", std::nullopt, "images/cover.jpg"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        ChatFolder f = makeFolder("1", "x");
        f.color = c.color;
        const std::optional<QColor> parsed = f.parsedColor();
        EXPECT_EQ(parsed.has_value(), c.rgba.has_value()) << c.color.value_or("null").toStdString();
        // EXPECT does not stop the test, so both sides are checked again before they are
        // dereferenced.
        if (parsed && c.rgba) {
            EXPECT_EQ(parsed->rgba(), *c.rgba);
        }
        EXPECT_EQ(f.imagePath(), c.image);
    }
    // Alpha 0x80 is dropped, the letters come out in upper case and 0x05 keeps its leading zero.
    EXPECT_EQ(ChatFolder::encodeColor(QColor(0x12, 0xab, 0x05, 0x80)), "#12AB05");
    EXPECT_EQ(ChatFolder::encodeImage("a/b.png"), "img:a/b.png");
}

TEST(ChatFolderRecord, JsonRoundTripAndReaders)
{
    ChatFolder f = makeFolder("17", " Work ", {"a", "b"}, 300, 3);
    f.color = "#00FF00";
    const nlohmann::ordered_json json = f.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    // An ordered_json keeps keys in the order they were written, so this fixes the order of the
    // output too.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "color", "createdAt", "updatedAt", "conversationIds",
                                              "sortOrder"}));
    // The spaces in " Work " must survive: neither the writer nor the reader trims a name.
    EXPECT_EQ(ChatFolder::fromJson(json), f);

    nlohmann::ordered_json loose = json;
    loose["sortOrder"] = 2.9;
    loose["color"] = nullptr;
    // A fraction is cut off, not rounded: 2.9 gives 2.
    EXPECT_EQ(ChatFolder::fromJson(loose).sortOrder, 2);
    EXPECT_FALSE(ChatFolder::fromJson(loose).color);
    loose.erase("sortOrder");
    EXPECT_EQ(ChatFolder::fromJson(loose).sortOrder, 0);
    loose["conversationIds"] = {1};
    // One id of the wrong type rejects the whole record instead of being skipped.
    EXPECT_THROW(ChatFolder::fromJson(loose), JsonFormatError);
    // Starts again from the valid record; the bad id list would otherwise throw by itself and hide
    // whether a missing name does.
    loose = json;
    loose.erase("name");
    EXPECT_THROW(ChatFolder::fromJson(loose), JsonFormatError);
}

TEST(HomeSyncMergeRule, FullestFolderOfANameSurvives)
{
    const Timestamp now = folderTime(999999);
    const QList<ChatFolder> folders = {
        makeFolder("a", "Work", {"c1"}, 500, 0),
        makeFolder("b", "  work ", {"c2", "c3"}, 100, 1),
        makeFolder("c", "Home", {}, 100, 2),
        makeFolder("d", "   ", {}, 100, 3),
    };
    const QList<HomeSyncConversation> conversations = {entry("c1", "a"), entry("c2", "b"), entry("c4", "a")};
    const auto result = HomeSyncMerge::collapseNamedFolders(folders, conversations, now);

    // "a" has c1 and c4 (2 members), "b" has c2, c3 (2 members): equal, so the newer "a" wins.
    EXPECT_EQ(idsOf(result.folders), QStringList({"d", "a", "c"}));
    ASSERT_EQ(result.mergedInto.size(), 1);
    // The pair reads from the removed folder to the one that took its place.
    EXPECT_EQ(result.mergedInto.first(), qMakePair(QString("b"), QString("a")));
    EXPECT_EQ(result.tombstones, (QList<HomeSyncTombstone>{{"b", now}}));
    const ChatFolder survivor = result.folders[1];
    EXPECT_EQ(survivor.name, "Work");
    EXPECT_EQ(survivor.sortOrder, 0);
    // Unknown c3 first, then the known conversations that name "a" in list order.
    EXPECT_EQ(survivor.conversationIds, QStringList({"c3", "c1", "c2", "c4"}));
    // The survivor keeps its own time of 500 and does not take the time of the merge.
    EXPECT_EQ(survivor.updatedAt, folderTime(500)); // c2 was already in the merged list
    EXPECT_EQ(result.conversations[1].conversation.folderId, "a");
    // c2 named the removed folder, so it is pointed at "a" and stamped with the merge time. c1
    // already named "a" and keeps its time of 1.
    EXPECT_EQ(result.conversations[1].conversation.updatedAt, now);
    EXPECT_EQ(result.conversations[0].conversation.updatedAt, folderTime(1));
}

TEST(HomeSyncMergeRule, TiesGoToNewestThenLowestSortOrder)
{
    const auto newest = HomeSyncMerge::collapseNamedFolders(
        {makeFolder("a", "X", {}, 100, 0), makeFolder("b", "x", {}, 300, 1)}, {}, folderTime(5));
    // With no members on either side the time decides: 300 beats 100, although "a" has the lower
    // sort order.
    EXPECT_EQ(idsOf(newest.folders), QStringList({"b"}));
    const auto order = HomeSyncMerge::collapseNamedFolders(
        {makeFolder("a", "X", {}, 100, 2), makeFolder("b", "x", {}, 100, 1)}, {}, folderTime(5));
    // Members and times are equal here, so sort order 1 beats 2.
    EXPECT_EQ(idsOf(order.folders), QStringList({"b"}));
    EXPECT_TRUE(
        HomeSyncMerge::collapseNamedFolders({makeFolder("a", "X"), makeFolder("b", "Y")}, {}).mergedInto.isEmpty());
}

class FolderProviderTest : public StorageTest
{
protected:
    void SetUp() override
    {
        // Must come first, because the preferences path is built from root(). Each object after
        // that takes a reference to the one before it.
        StorageTest::SetUp();
        m_prefs = std::make_unique<Preferences>(root() + "/prefs.json");
        m_homeSync = std::make_unique<HomeSyncService>(*m_prefs);
        m_provider = std::make_unique<FolderProvider>(*m_homeSync);
    }
    // Declared in the order of dependence: members are destroyed in reverse, so the provider goes
    // before the service it refers to, and the service before the preferences.
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<HomeSyncService> m_homeSync;
    std::unique_ptr<FolderProvider> m_provider;
    // A service instance apart from the provider, used to prepare rows and to read back what was
    // really stored.
    DatabaseService m_db;
};

TEST_F(FolderProviderTest, LoadMergesSameNamedFoldersInTheDatabase)
{
    await(m_db.insertFolder(makeFolder("1", "Work", {"c1"}, 100, 0)));
    await(m_db.insertFolder(makeFolder("2", "work ", {}, 100, 1)));
    await(m_db.insertFolder(makeFolder("3", "Home", {}, 100, 2)));
    for (const char *id : {"c1", "c2"}) {
        ChatConversation c{.id = id,
                           .title = id,
                           .createdAt = folderTime(1),
                           .updatedAt = folderTime(1),
                           .messageIds = {},
                           .settings = {}};
        c.folderId = QString(id) == "c1" ? "1" : "2";
        await(m_db.insertConversation(c));
    }
    // Folder 1 holds c1 by both its list and c1's folder id; folder 2 only c2: 1 survives? Both have
    // one member each, equal times: the lower sort order (folder 1) survives.
    QSignalSpy spy(m_provider.get(), &FolderProvider::changed);
    await(m_provider->loadFolders());
    EXPECT_FALSE(m_provider->isLoading());
    EXPECT_EQ(idsOf(m_provider->folders()), QStringList({"1", "3"}));
    EXPECT_EQ(idsOf(await(m_db.getAllFolders())), QStringList({"1", "3"}));
    for (const ChatConversation &c : await(m_db.getAllConversations()))
        EXPECT_EQ(c.folderId, "1") << c.id.toStdString();
    // The id is looked for with its quotes, so a digit 2 inside a time stamp cannot satisfy the
    // check.
    EXPECT_TRUE(m_prefs->getString("home_sync_deleted_folders")->contains("\"2\""));
    EXPECT_TRUE(m_homeSync->isScheduled());
    EXPECT_GE(spy.count(), 2);

    // A silent load that finds the same folders tells nobody.
    spy.clear();
    // The first load wrote the merge to the database, so this one finds no duplicate and has
    // nothing to report.
    await(m_provider->loadFolders(true));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(FolderProviderTest, CreateReturnsExistingNameAndStoresNewOnes)
{
    const ChatFolder work = await(m_provider->createFolder("Work", QString("#FF0000")));
    EXPECT_EQ(work.sortOrder, 0);
    // The existing record comes back whole, with its spelling and its colour, though this call
    // names neither.
    EXPECT_EQ(await(m_provider->createFolder("  WORK ")), work);
    EXPECT_EQ(await(m_db.getAllFolders()).size(), 1);
    EXPECT_TRUE(m_homeSync->isScheduled());
}

TEST_F(FolderProviderTest, ReorderDeleteAndUpdate)
{
    for (int i = 0; i < 4; ++i)
        await(m_db.insertFolder(makeFolder(QString::number(i), QString("F%1").arg(i), {}, 100, i)));
    await(m_provider->loadFolders());
    await(m_provider->reorderFolders(0, 3));
    // The target index counts positions before the move. Taking "0" out of 0, 1, 2, 3 shifts the
    // rest down by one, so target 3 becomes position 2, just ahead of "3".
    EXPECT_EQ(idsOf(m_provider->folders()), QStringList({"1", "2", "0", "3"}));
    EXPECT_EQ(idsOf(await(m_db.getAllFolders())), QStringList({"1", "2", "0", "3"}));
    // The moved folder keeps its time: a new position does not count as an update.
    EXPECT_EQ(m_provider->folders()[2].updatedAt, folderTime(100));

    ChatConversation c{.id = "c",
                       .title = "c",
                       .createdAt = folderTime(1),
                       .updatedAt = folderTime(1),
                       .messageIds = {},
                       .settings = {}};
    c.folderId = "2";
    await(m_db.insertConversation(c));
    await(m_provider->deleteFolder("2"));
    EXPECT_EQ(idsOf(m_provider->folders()), QStringList({"1", "0", "3"}));
    // Deleting a folder keeps its conversations and just clears their folder id.
    EXPECT_FALSE(await(m_db.getAllConversations()).first().folderId);

    ChatFolder renamed = m_provider->folders().first();
    renamed.name = "Renamed";
    await(m_provider->updateFolder(renamed));
    EXPECT_EQ(m_provider->folders().first().name, "Renamed");
    // The copy passed in still carried the time 100, so the later one was set by updateFolder.
    EXPECT_GT(m_provider->folders().first().updatedAt, folderTime(100));
    EXPECT_EQ(await(m_db.getAllFolders()).first().name, "Renamed");
}
