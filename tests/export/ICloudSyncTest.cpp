/*
 * Checks the iCloud sync in both directions against a record store and a timer that live in
 * memory. Chats go into the database, the service turns them into a "convo_" and a "msgs_" record
 * per id, and the tests compare the save calls or the rows that come back. Signatures and hashes
 * kept in the preferences decide what a pass may skip, so the order of passes within a test
 * matters. The last test goes through the app's own start-up objects and the shared service
 * instance instead.
 */
#include "ExportTestEnv.h"

#include "desktop/AppBootstrap.h"
#include "desktop/AppInitializer.h"
#include "providers/chat/ChatProvider.h"
#include "services/icloud/ICloudSyncService.h"
#include "services/storage/Preferences.h"

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace
{

// A record store that is there: records in insertion order, every call counted.
class FakeRecordStore : public ICloudRecordStore
{
public:
    bool isSupported() const override { return true; }
    QCoro::Task<QString> accountStatus() override { co_return QString(status); } // a copy: co_return moves
    // The name is noted before the outcome is known, so a refused attempt shows up in the list as
    // well. A new name is appended, while an existing one keeps its place and gets the new value.
    QCoro::Task<bool> save(QString name, QString value) override
    {
        saved.append(name);
        for (auto &record : records) {
            if (record.first != name) continue;
            // Thrown inside a coroutine, so it reaches the service when it awaits the save. It
            // hits existing names only; after a remove the same save goes through.
            if (refuseOverwrite) throw std::runtime_error("record already exists");
            record.second = value;
            co_return true;
        }
        records.append({name, value});
        co_return true;
    }
    // Notes the name and reports success even when no such record exists.
    QCoro::Task<bool> remove(QString name) override
    {
        removed.append(name);
        records.removeIf([&name](const auto &r) { return r.first == name; });
        co_return true;
    }
    // Hands out a copy, so later changes to the fake don't alter what a pass has already fetched.
    QCoro::Task<std::optional<Records>> fetchAll() override { co_return Records(records); }

    // Gives an empty string for a name that isn't stored.
    QString value(const QString &name) const
    {
        for (const auto &r : records)
            if (r.first == name) return r.second;
        return {};
    }

    QString status = QStringLiteral("available");
    bool refuseOverwrite = false;
    Records records;
    QStringList saved, removed;
};

// Never runs out by itself: the test decides when the time is up by calling fire(), so a delay of
// seconds costs nothing.
class FakeSyncTimer : public ICloudSyncService::Timer
{
public:
    // A new start replaces the earlier callback, so one fire() runs just the latest.
    void start(int milliseconds, std::function<void()> onTimeout) override
    {
        starts.append(milliseconds);
        callback = std::move(onTimeout);
        running = true;
    }
    void stop() override
    {
        ++stops;
        running = false;
    }
    // Needs an earlier start(), as calling an empty std::function throws. The running flag is
    // cleared first, so a callback that starts the timer again leaves it marked as running.
    void fire()
    {
        running = false;
        callback();
    }
    QList<int> starts;
    int stops = 0;
    bool running = false;
    std::function<void()> callback;
};

QCoro::Task<void> storeConversation(ChatConversation conversation, QList<ChatMessage> messages)
{
    DatabaseService db;
    co_await db.insertConversationWithMessages(conversation, messages);
}

// The time is fixed, so the same id and content give the same JSON, and with it the same hash, on
// every call.
ChatMessage syncMessage(const QString &id, const QString &content)
{
    return ChatMessage{.id = id,
                       .content = content,
                       .role = QStringLiteral("user"),
                       .timestamp = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000)};
}

} // namespace

class ICloudSync : public ExportTest
{
protected:
    // The base goes first because it sets up the root and closes the database.
    void SetUp() override
    {
        ExportTest::SetUp();
        m_prefs = std::make_unique<Preferences>(root() + u"/prefs.json");
    }
    Preferences &prefs() { return *m_prefs; }
    // Members of this class are destroyed before those of the base, so the preferences are gone
    // before the temporary folder that holds their file.
    std::unique_ptr<Preferences> m_prefs;
};

TEST_F(ICloudSync, WithoutTheStoreOnlyTheForgottenIdsAreKept)
{
    prefs().setString(u"icloud_uploaded_signatures"_qs, u"{\"a\":\"sig\",\"b\":\"sig\"}"_qs);
    prefs().setString(u"icloud_downloaded_msg_hashes"_qs, u"{\"a\":\"1:2\"}"_qs);
    auto timer = std::make_unique<FakeSyncTimer>();
    // Ownership moves to the service, so this plain pointer is valid only as long as the service
    // lives.
    FakeSyncTimer *clock = timer.get();
    ICloudSyncService service(std::make_unique<UnsupportedICloudRecordStore>(), prefs(), std::move(timer));
    EXPECT_FALSE(TestUtil::await(service.syncDown()));
    TestUtil::await(service.syncUp());
    service.scheduleSyncUp();
    // An empty callback would throw here, so this also shows that scheduling arms the timer
    // without a usable store.
    clock->fire();
    TestUtil::await(service.forgetConversation(u"a"_qs));
    EXPECT_EQ(prefs().getStringList(u"icloud_deleted_conversation_ids"_qs), QStringList{u"a"_qs});
    // Forgetting "a" takes out its entry and leaves "b" alone. The map of hashes had no other
    // entry and stays behind as an empty object.
    EXPECT_EQ(prefs().getString(u"icloud_uploaded_signatures"_qs), u"{\"b\":\"sig\"}"_qs);
    EXPECT_EQ(prefs().getString(u"icloud_downloaded_msg_hashes"_qs), u"{}"_qs);
    EXPECT_EQ(TestUtil::await(DatabaseService().getAllConversations()).size(), 0);
}

TEST_F(ICloudSync, ForgottenIdsKeepTheLastTwoThousandOnceEach)
{
    auto store = std::make_unique<FakeRecordStore>();
    FakeRecordStore *records = store.get();
    ICloudSyncService service(std::move(store), prefs());
    // Runs from 0 to 2000, which is 2001 ids and one more than the list holds, so "0" drops out
    // and "1" becomes the first. Repeating "2000" afterwards must neither add a second copy nor
    // push "1" out.
    for (int i = 0; i <= 2000; ++i)
        TestUtil::await(service.forgetConversation(QString::number(i)));
    TestUtil::await(service.forgetConversation(u"2000"_qs));
    const QStringList ids = prefs().getStringList(u"icloud_deleted_conversation_ids"_qs).value_or(QStringList{});
    ASSERT_EQ(ids.size(), 2000);
    EXPECT_EQ(ids.first(), u"1");
    EXPECT_EQ(ids.last(), u"2000");
    // Each id stands for two records, and both are removed from the store, the conversation first.
    EXPECT_EQ(records->removed.mid(0, 2), (QStringList{u"convo_0"_qs, u"msgs_0"_qs}));
}

TEST_F(ICloudSync, SignaturesAndRecordHashes)
{
    // The form is length, colon and a 32-bit FNV-1a hash. Empty text gives the hash's start value,
    // since no character has been mixed in.
    EXPECT_EQ(ICloudSyncService::messageRecordHash(u"abc"_qs), u"3:440920331");
    EXPECT_EQ(ICloudSyncService::messageRecordHash(QString()), u"0:2166136261");
    // The letter counts as one UTF-16 unit, 0xE9, so the length is 1 and there is a single round
    // of XOR and multiplication, not one for each of its two UTF-8 bytes. The unsigned product
    // wraps at 32 bits as the hash requires.
    EXPECT_EQ(ICloudSyncService::messageRecordHash(u"é"_qs),
              u"1:" + QString::number((2166136261u ^ 0xE9u) * 16777619u));
    const ChatConversation conversation{.id = u"c"_qs,
                                        .title = u"Title"_qs,
                                        .updatedAt = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000),
                                        .settings = JsonObject(nlohmann::ordered_json{{"model", "m"}})};
    // The parts are update time in milliseconds, title, folder and settings, then the message part
    // after the "#". A missing folder is written as null and missing message data as 0.
    EXPECT_EQ(ICloudSyncService::uploadSignature(conversation, std::nullopt),
              u"1700000000000|Title|null|{\"model\":\"m\"}#0");
    ChatConversation inFolder = conversation;
    inFolder.folderId = u"f"_qs;
    EXPECT_EQ(ICloudSyncService::uploadSignature(inFolder, u"2|5|9"_qs),
              u"1700000000000|Title|f|{\"model\":\"m\"}#2|5|9");
    // Takes the number before the first bar. Text that is no number and a missing value both count
    // as 0.
    EXPECT_EQ(ICloudSyncService::_countFrom(u"12|3"_qs), 12);
    EXPECT_EQ(ICloudSyncService::_countFrom(u"x|3"_qs), 0);
    EXPECT_EQ(ICloudSyncService::_countFrom(std::nullopt), 0);
}

TEST_F(ICloudSync, ABurstOfChangesUploadsOnceAndOnlyWhatChanged)
{
    const Timestamp t = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000);
    TestUtil::await(
        storeConversation(ChatConversation{.id = u"c1"_qs, .title = u"One"_qs, .createdAt = t, .updatedAt = t},
                          {syncMessage(u"m1"_qs, u"hi"_qs)}));
    // A draft without messages; no record for it may appear among the uploads below.
    const nlohmann::ordered_json draftSettings = {{"isDraft", true}};
    TestUtil::await(storeConversation(
        ChatConversation{
            .id = u"d"_qs, .title = u"Draft"_qs, .createdAt = t, .updatedAt = t, .settings = JsonObject(draftSettings)},
        {}));
    auto store = std::make_unique<FakeRecordStore>();
    FakeRecordStore *records = store.get();
    auto timer = std::make_unique<FakeSyncTimer>();
    FakeSyncTimer *clock = timer.get();
    ICloudSyncService service(std::move(store), prefs(), std::move(timer));

    service.scheduleSyncUp();
    service.scheduleSyncUp();
    service.scheduleSyncUp();
    EXPECT_EQ(clock->starts, (QList<int>{3000, 3000, 3000}));
    // The first call finds nothing to stop; the second and third each stop the wait before them.
    // The delay therefore starts anew with each change.
    EXPECT_EQ(clock->stops, 2);
    EXPECT_TRUE(records->saved.isEmpty());
    clock->fire();
    // fire() only sets the upload going; the records arrive while the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return records->saved.size() == 2; }));
    EXPECT_EQ(records->saved, (QStringList{u"convo_c1"_qs, u"msgs_c1"_qs}));
    EXPECT_TRUE(records->value(u"msgs_c1"_qs).contains(u"\"m1\""));

    // Nothing changed: nothing sent. A new title alone: the conversation only.
    TestUtil::await(service.syncUp());
    EXPECT_EQ(records->saved.size(), 2);
    DatabaseService db;
    // The update time stays the same, so only the title in the signature can give the change away.
    // The message part is untouched, and "msgs_c1" is not sent.
    TestUtil::await(db.updateConversation(ChatConversation{.id = u"c1"_qs, .title = u"Renamed"_qs, .updatedAt = t}));
    TestUtil::await(service.syncUp());
    EXPECT_EQ(records->saved.mid(2), QStringList{u"convo_c1"_qs});
    // A new message: both records. An existing record that refuses overwriting is replaced.
    records->refuseOverwrite = true;
    TestUtil::await(db.insertMessage(syncMessage(u"m2"_qs, u"more"_qs), u"c1"_qs));
    TestUtil::await(service.syncUp());
    // Both names appear twice, once for the refused attempt and once for the save after the old
    // record was removed. The conversation goes along because its signature includes the message
    // part.
    EXPECT_EQ(records->saved.mid(3), (QStringList{u"convo_c1"_qs, u"convo_c1"_qs, u"msgs_c1"_qs, u"msgs_c1"_qs}));
    EXPECT_TRUE(records->value(u"msgs_c1"_qs).contains(u"\"m2\""));
    // An account that is not available stops the pass.
    records->status = u"noAccount"_qs;
    TestUtil::await(db.insertMessage(syncMessage(u"m3"_qs, u"again"_qs), u"c1"_qs));
    TestUtil::await(service.syncUp());
    // Still 2 + 1 + 4 saves: the new message m3 stays local while the account is unavailable.
    EXPECT_EQ(records->saved.size(), 7);
    EXPECT_FALSE(TestUtil::await(service.syncDown()));
}

TEST_F(ICloudSync, DownloadsAddNewerStateAndNeverBringBackForgottenChats)
{
    const Timestamp older = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000);
    const Timestamp newer = Timestamp::fromMillisecondsSinceEpoch(1'700'000'100'000);
    ChatMessage pictured = syncMessage(u"p1"_qs, u"with picture"_qs);
    pictured.generatedImagePaths = QStringList{u"generated_images/a.png"_qs};
    TestUtil::await(storeConversation(
        ChatConversation{.id = u"local"_qs, .title = u"Local"_qs, .createdAt = newer, .updatedAt = newer}, {pictured}));

    auto store = std::make_unique<FakeRecordStore>();
    FakeRecordStore *records = store.get();
    // Builds the record text from the model's own toJson, so the test data follows the format the
    // app reads.
    const auto convo = [](const QString &id, const QString &title, Timestamp updated, bool draft = false) {
        nlohmann::ordered_json settings = nlohmann::ordered_json::object();
        if (draft) settings["isDraft"] = true;
        return QString::fromStdString(ChatConversation{
            .id = id, .title = title, .createdAt = updated, .updatedAt = updated, .settings = JsonObject(settings)}
                                          .toJson()
                                          .dump());
    };
    const auto msgs = [](QList<ChatMessage> list) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const ChatMessage &m : list)
            array.push_back(m.toJson());
        return QString::fromStdString(array.dump());
    };
    // Has the id of the local message but new text and no picture, to see which side wins for each
    // field.
    ChatMessage pictureless = syncMessage(u"p1"_qs, u"edited elsewhere"_qs);
    // Each pair covers one case: an older title for a known chat, a new chat, a forgotten one, a
    // draft without messages and text that isn't JSON. The broken record stands before the message
    // records, so the pass has to get past it to reach them.
    records->records = {
        {u"convo_local"_qs, convo(u"local"_qs, u"Older remote title"_qs, older)},
        {u"convo_new"_qs, convo(u"new"_qs, u"From the phone"_qs, older)},
        {u"convo_gone"_qs, convo(u"gone"_qs, u"Deleted here"_qs, newer)},
        {u"convo_draft"_qs, convo(u"draft"_qs, u"Empty draft"_qs, newer, true)},
        {u"convo_bad"_qs, u"{not json"_qs},
        {u"msgs_local"_qs, msgs({pictureless})},
        {u"msgs_new"_qs, msgs({syncMessage(u"n1"_qs, u"hello"_qs)})},
        {u"msgs_gone"_qs, msgs({syncMessage(u"g1"_qs, u"x"_qs)})},
    };
    ICloudSyncService service(std::move(store), prefs());
    TestUtil::await(service.forgetConversation(u"gone"_qs));
    // Forgetting removed both records from the fake. They are put back as if another device had
    // sent them again, so that the list of forgotten ids is what keeps the chat out.
    records->records.append({u"convo_gone"_qs, convo(u"gone"_qs, u"Still remote"_qs, newer)});
    records->records.append({u"msgs_gone"_qs, msgs({syncMessage(u"g1"_qs, u"x"_qs)})});

    EXPECT_TRUE(TestUtil::await(service.syncDown()));
    DatabaseService db;
    QStringList ids;
    for (const ChatConversation &c : TestUtil::await(db.getAllConversations())) {
        ids.append(c.id);
        if (c.id == u"local") {
            // The remote copy is 100 seconds older than the local chat, so the local title stands.
            EXPECT_EQ(c.title, u"Local");
        }
    }
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"local"_qs, u"new"_qs}));
    const QList<ChatMessage> local = TestUtil::await(db.getMessagesForConversation(u"local"_qs));
    ASSERT_EQ(local.size(), 1);
    // Messages are merged apart from the conversation: the text comes from the remote copy
    // although its title lost, and the picture path, which the remote message lacks, is kept from
    // the local one.
    EXPECT_EQ(local[0].content, u"edited elsewhere");
    EXPECT_EQ(local[0].generatedImagePaths, QStringList{u"generated_images/a.png"_qs});
    EXPECT_EQ(TestUtil::await(db.getMessagesForConversation(u"new"_qs)).size(), 1);

    // The same records again: skipped by their hashes, nothing changes.
    EXPECT_FALSE(TestUtil::await(service.syncDown()));
    // What was received is not sent straight back.
    const int savedBefore = int(records->saved.size());
    TestUtil::await(service.syncUp());
    EXPECT_EQ(records->saved.size(), savedBefore);
}

// The app's periodic pull runs the iCloud pass before home sync's, and a pass
// that brought a chat reloads the list the chat screen shows.
TEST_F(ICloudSync, TheAppsPeriodicPullBringsRemoteChatsIntoTheList)
{
    QQmlEngine engine;
    AppBootstrap root(engine);
    // Has to come before the two accessors below, whose results are dereferenced at once.
    root.createStateHolders();
    AppInitializer &init = *root.initializer();
    ChatProvider &chat = *root.chatProvider();
    TestUtil::await(chat.loadConversations(true));
    ASSERT_TRUE(chat.conversations().isEmpty());

    // With the desktop's store (not supported) the pull changes nothing.
    init.performSyncDown();
    // The pull returns before its work is done, so the loop gets a moment in which an unwanted
    // chat could turn up.
    QTest::qWait(50);
    EXPECT_TRUE(chat.conversations().isEmpty());

    auto store = std::make_unique<FakeRecordStore>();
    const Timestamp updated = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000);
    store->records = {
        {u"convo_remote"_qs,
         QString::fromStdString(ChatConversation{
             .id = u"remote"_qs, .title = u"From the phone"_qs, .createdAt = updated, .updatedAt = updated}
                                    .toJson()
                                    .dump())},
        {u"msgs_remote"_qs,
         QString::fromStdString(nlohmann::ordered_json::array({syncMessage(u"m1"_qs, u"hi"_qs).toJson()}).dump())},
    };
    ICloudSyncService::instance().setStoreForTesting(std::move(store));
    init.performSyncDown();
    // The result is kept instead of asserted on the spot, because a failed ASSERT would leave the
    // test before the shared service got its usual store back.
    const bool arrived = QTest::qWaitFor(
        [&] { return chat.conversations().size() == 1 && chat.conversations().first().id == u"remote"; }, 5000);
    // The service instance is shared by the whole process and outlives this test, so the fake must
    // not stay in it.
    ICloudSyncService::instance().setStoreForTesting(std::make_unique<UnsupportedICloudRecordStore>());
    EXPECT_TRUE(arrived);
    EXPECT_EQ(TestUtil::await(DatabaseService().getMessagesForConversation(u"remote"_qs)).size(), 1);
}
