// The service on one side: the local snapshot, tombstones, scheduling, the
// host's route called directly, file transfer and the apply step.
#include "SyncSide.h"
#include "SyncTestSupport.h"

#include "services/homesync/HomeSyncFiles.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncTime.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace SyncTest;
using TestUtil::await;
using Json = nlohmann::ordered_json;

namespace
{

// Drives one side of the home sync service without a network peer. The fixture tests seed the
// database, settings, memory or documents folder of their side, call the service, and check both
// the answer and what ended up stored. A route test goes through host() into handleHostHttp, and
// the JSON that comes back is read by parse() and often by HomeSyncSnapshot::fromJson.
// Asynchronous calls are waited for with await, so a step sees the result of the one before it.
// The plain TEST cases cover static helpers and value types that need no side: delays, prompts,
// names, encoding and decoding.
class HomeSyncServiceTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so settings, the reload counter and
    // the removed personas changed in one test do not carry over to the next.
    SyncSide side;

    // Waits for the insert, so the conversation and its messages are in the database before the
    // next statement runs.
    void store(const HomeSyncConversation &entry)
    {
        await(side.db.insertConversationWithMessages(entry.conversation, entry.messages));
    }
    // Calls the route with the arguments swapped: method first here, body first in the service.
    // Leaving the body out passes no body at all, while QString() passes a body that is empty.
    HomeSyncHostAnswer host(const QString &method, std::optional<QString> body = std::nullopt)
    {
        return await(side.sync->handleHostHttp(body, method));
    }
    // Json::parse throws on malformed text, so an answer that is not JSON fails the calling test
    // instead of giving an empty value.
    static Json parse(const HomeSyncHostAnswer &answer) { return Json::parse(answer.json.toStdString()); }
};

// Uses the id as the title. The draft flag is set even when messages are passed, so a caller can
// tell a draft with messages from one without.
HomeSyncConversation draft(const QString &id, double updated, QList<ChatMessage> messages = {})
{
    HomeSyncConversation entry = conversation(id, updated, id, messages);
    entry.conversation.settings = JsonObject(Json{{"isDraft", true}});
    return entry;
}

} // namespace

TEST_F(HomeSyncServiceTest, DraftsWithoutMessagesStayOutOfSnapshotAndManifest)
{
    // Three cases: a draft with no message, a draft with one, and an ordinary chat with two
    // messages in folder "f1". Only the first may be left out.
    store(draft("empty", 1));
    store(draft("started", 2, {message("m1", "hello")}));
    store(conversation("plain", 3, "Plain", {message("m2", "a"), message("m3", "bc")}, "f1"));
    const HomeSyncSnapshot snapshot = await(side.sync->_loadLocalSnapshot());
    // Newest first: "plain" was updated at 3 and "started" at 2.
    EXPECT_EQ(idsOf(snapshot.conversations), QStringList({"plain", "started"}));
    EXPECT_EQ(snapshot.conversations.first().messages.size(), 2);
    const HomeSyncManifest manifest = await(side.sync->_manifest());
    EXPECT_EQ(manifest.size(), 2);
    const QHash<QString, QString> prints = await(side.db.messageFingerprints());
    // A manifest value is the update time in milliseconds, the folder id and the title joined by
    // "|", then "#" and the fingerprint of the messages. A change to one of these parts changes
    // the value, which is how two sides notice a difference.
    EXPECT_EQ(manifest.value("plain"),
              QString::number(at(3).millisecondsSinceEpoch()) + "|f1|Plain#" + prints.value("plain"));
    // Only the named conversations travel; folders and the rest still do.
    await(side.db.insertFolder(folder("f1", "Work", 1, {"plain"})));
    side.sync->_addTombstone(HomeSyncService::kDeletedConversationsKey, "gone");
    HomeSyncService::SnapshotRequest none;
    // An empty set that is present asks for no conversations at all. The request-less call above
    // left the set out and got both.
    none.onlyConversationIds = QSet<QString>();
    const HomeSyncSnapshot bare = await(side.sync->_loadLocalSnapshot(none));
    EXPECT_TRUE(bare.conversations.isEmpty());
    EXPECT_EQ(idsOf(bare.folders), QStringList({"f1"}));
    // The tombstone travels although no conversation called "gone" was ever stored here.
    EXPECT_EQ(idsOf(bare.deletedConversations), QStringList({"gone"}));
}

TEST_F(HomeSyncServiceTest, PersonasPackWhenSelectedOrAskedForAndAvatarsStayInsideTheDocuments)
{
    SystemPrompt builtin = persona(HomeSyncService::kBuiltinPersonaId, "Default", 1);
    SystemPrompt bundled = persona("bundled", "Bundled", 1);
    // An avatar under assets/ is named by its path only; no image bytes are packed for it.
    bundled.avatarPath = QStringLiteral("assets/personas/a.png");
    SystemPrompt exact = persona("exact", "Exact", 1);
    exact.avatarPath = QStringLiteral("images/exact.png");
    SystemPrompt big = persona("big", "Big", 1);
    big.avatarPath = QStringLiteral("images/big.png");
    SystemPrompt bare = persona("bare", "Bare", 1);
    // An absolute path is accepted as long as it lies inside the documents folder. This file has
    // no extension, which is the case for the ".jpg" default checked below.
    bare.avatarPath = side.docs() + QStringLiteral("/images/noext");
    SystemPrompt outside = persona("outside", "Outside", 1);
    outside.avatarPath = side.dir.path() + QStringLiteral("/prefs.json");
    SystemPrompt climbing = persona("climbing", "Climbing", 1);
    // Starts like a permitted relative path but climbs out: from images/ one ".." reaches the
    // documents folder and the second leaves it.
    climbing.avatarPath = QStringLiteral("images/../../prefs.json");
    // 700,000 bytes is the largest avatar that is packed; the next file is one byte longer and
    // must be left out.
    ASSERT_TRUE(side.writeFile("images/exact.png", QByteArray(700000, 'x')));
    ASSERT_TRUE(side.writeFile("images/big.png", QByteArray(700001, 'x')));
    ASSERT_TRUE(side.writeFile("images/noext", "abc"));
    side.settings.savedSystemPrompts = QList<SystemPrompt>{builtin, bundled, exact, big, bare, outside, climbing};
    side.settings.homeSyncPersonaIds = {"exact"};
    // A private memory belongs to one persona and has to travel inside that persona's entry.
    await(side.memory->addItem("likes tea", "general", QStringLiteral("exact"), MemoryScope::private_));

    // Switch off, nothing asked: the catalogue lists every saved persona but the built-in one.
    HomeSyncSnapshot s = await(side.sync->_loadLocalSnapshot());
    EXPECT_TRUE(s.personas.isEmpty());
    // Seven personas are saved and the built-in one is not listed, which leaves six. Being
    // selected puts "exact" into syncPersonaIds but does not pack it while the switch is off.
    EXPECT_EQ(s.personaCatalog.size(), 6);
    EXPECT_EQ(s.syncPersonaIds, QStringList({"exact"}));

    HomeSyncService::SnapshotRequest ask;
    // Ids asked for by name are packed even with the switch off, and whether or not the user
    // selected them.
    ask.extraPackIds = QSet<QString>{"bundled", "exact", "big", "bare", "outside", "climbing"};
    s = await(side.sync->_loadLocalSnapshot(ask));
    QHash<QString, HomeSyncPersona> byId;
    for (const HomeSyncPersona &p : s.personas)
        byId.insert(p.prompt.id, p);
    ASSERT_EQ(byId.size(), 6);
    EXPECT_FALSE(byId["bundled"].avatarBase64);
    // Base64 turns each started group of 3 bytes into 4 characters: 700,000 bytes make 233,334
    // groups, hence 933,336 characters.
    EXPECT_EQ(byId["exact"].avatarBase64->size(), 933336);
    EXPECT_EQ(byId["exact"].avatarExt, ".png");
    ASSERT_EQ(byId["exact"].memories.size(), 1);
    EXPECT_EQ(byId["exact"].memories.first().json()["content"], "likes tea");
    EXPECT_EQ(byId["exact"].memories.first().json()["scope"], "private");
    // The persona itself still travels when its avatar is too large; only the image is missing.
    EXPECT_FALSE(byId["big"].avatarBase64);
    EXPECT_EQ(byId["bare"].avatarExt, ".jpg");
    EXPECT_FALSE(byId["outside"].avatarBase64); // a file outside the documents folder never travels
    EXPECT_FALSE(byId["climbing"].avatarBase64);
}

TEST_F(HomeSyncServiceTest, MemoryDeletionsBecomeTombstonesWithTheLaterTime)
{
    // The deletion is remembered under scope, persona and lower-cased text, so "Old fact" of "p1"
    // becomes "private|p1|old fact".
    const auto id = await(side.memory->addItem("Old fact", "general", QStringLiteral("p1"), MemoryScope::private_));
    ASSERT_TRUE(id);
    ASSERT_TRUE(await(side.memory->removeItem(QString::number(*id))));
    // Plants an older tombstone under the same key. The snapshot has to unite it with the deletion
    // made just now into one entry and keep the later time.
    side.sync->_writeTombstones(HomeSyncService::kDeletedMemoriesKey, {{"private|p1|old fact", at(1)}});
    const HomeSyncSnapshot s = await(side.sync->_loadLocalSnapshot());
    ASSERT_EQ(s.deletedMemories.size(), 1);
    EXPECT_EQ(s.deletedMemories.first().id, "private|p1|old fact");
    EXPECT_GT(s.deletedMemories.first().deletedAt, at(1));
}

TEST_F(HomeSyncServiceTest, TombstoneListsKeepOnePerIdAndTheNewest400)
{
    const QString key = HomeSyncService::kDeletedFoldersKey;
    // The first deletion creates the entry; its time is kept to compare with the second deletion
    // of the same id.
    await(side.sync->rememberDeletedFolder("f"));
    const Timestamp first = side.sync->_readTombstones(key).first().deletedAt;
    // Times are compared strictly below, so the clock has to move on between the two deletions.
    QTest::qWait(2);
    await(side.sync->rememberDeletedFolder("f"));
    QList<HomeSyncTombstone> list = side.sync->_readTombstones(key);
    // The second deletion replaces the first entry instead of adding another one.
    ASSERT_EQ(list.size(), 1);
    EXPECT_GT(list.first().deletedAt, first);
    EXPECT_TRUE(side.prefs->getString(key)->contains("Z\"")); // stored in UTC
    // Remembering a deletion also schedules a sync, so the other side hears of it without a
    // further edit.
    EXPECT_TRUE(side.sync->isScheduled());

    QList<HomeSyncTombstone> full;
    // Fills the list to its limit with rising times: "old0" is the oldest although it stands first
    // in the list.
    for (int i = 0; i < 400; ++i)
        full.append({QStringLiteral("old%1").arg(i), at(i)});
    side.sync->_writeTombstones(key, full);
    // Goes into the conversations' own list and must not use up a place in the full folder list.
    await(side.sync->rememberDeletedConversation("other-list"));
    await(side.sync->rememberDeletedFolder("new"));
    list = side.sync->_readTombstones(key);
    EXPECT_EQ(list.size(), 400);
    EXPECT_EQ(list.first().id, "new");
    // The 401st entry pushes out the one with the oldest time. A cut by position from the end
    // would have dropped "old399" instead.
    EXPECT_FALSE(idsOf(list).contains("old0"));
    EXPECT_EQ(idsOf(side.sync->_readTombstones(HomeSyncService::kDeletedConversationsKey)),
              QStringList({"other-list"}));

    // Valid JSON, but an object where a list is expected: it reads as no tombstones instead of
    // failing.
    side.prefs->setString(key, R"({"id":"x"})");
    EXPECT_TRUE(side.sync->_readTombstones(key).isEmpty());
}

TEST(HomeSyncSchedule, PollDelaysBackOff)
{
    // The delay starts at 60 s and doubles with each failure until the cap of 600 s: three
    // failures give 60 * 8 = 480, and four would give 960 and are cut to 600. A negative count is
    // treated as none, and a count as large as 100 must still give the cap and not an overflowed
    // number.
    const std::pair<int, int> cases[] = {{-1, 60}, {0, 60},  {1, 120}, {2, 240},  {3, 480},
                                         {4, 600}, {6, 600}, {7, 600}, {100, 600}};
    for (const auto &[failures, seconds] : cases)
        EXPECT_EQ(HomeSyncService::nextPollDelay(failures).count(), seconds) << failures;
}

TEST(HomeSyncSchedule, PromptOnlyForAPairedHomeHostNotYetAsked)
{
    // The base case that does prompt. The three copies below each change one field of it, so a
    // failure points to the condition that was ignored.
    AppSettings s;
    s.remoteServerUrl = QStringLiteral("https://relay.example/s/1");
    s.remoteAuthToken = QStringLiteral("t");
    s.remoteBackends = {QStringLiteral("parvelDesktop")};
    EXPECT_TRUE(HomeSyncService::shouldPrompt(s));
    AppSettings on = s;
    on.homeSyncEnabled = true;
    AppSettings asked = s;
    asked.homeSyncPrompted = true;
    AppSettings connect = s;
    connect.remoteBackends = {QStringLiteral("ollama")};
    for (const AppSettings &no : {on, asked, connect})
        EXPECT_FALSE(HomeSyncService::shouldPrompt(no));
}

TEST_F(HomeSyncServiceTest, ScheduleDebouncesAndSkipsWhileGenerating)
{
    // While a reply is being generated, schedule() sets nothing up and does not remember the
    // request. The sync has to be scheduled again afterwards, as the next lines do.
    side.generating = true;
    side.sync->schedule();
    EXPECT_FALSE(side.sync->isScheduled());
    side.generating = false;
    side.sync->schedule();
    EXPECT_TRUE(side.sync->isScheduled());
    side.sync->cancelPendingSchedule();
    EXPECT_FALSE(side.sync->isScheduled());
    // Polling is started and stopped separately from the pending one-off sync.
    side.sync->startPolling();
    EXPECT_TRUE(side.sync->isPolling());
    side.sync->stopPolling();
    EXPECT_FALSE(side.sync->isPolling());
}

TEST_F(HomeSyncServiceTest, RouteEdgeCases)
{
    store(conversation("c1", 5, "One", {message("m1", "hello")}));
    // Only the method is wrong here, so the 405 has to come from the method check and carries a
    // fixed error body.
    HomeSyncHostAnswer answer = host("DELETE");
    EXPECT_EQ(answer.status, 405);
    EXPECT_EQ(answer.json, R"({"error":"Method not allowed"})");

    // Three ways to be unusable: JSON that is no object, text that is no JSON, and an object whose
    // conversation lacks required fields. All three answer 500 with an error text.
    for (const char *bad : {"[]", "not json", R"({"conversations":[{"conversation":{"id":"x"}}]})"}) {
        SCOPED_TRACE(bad);
        answer = host("POST", QString::fromUtf8(bad));
        EXPECT_EQ(answer.status, 500);
        EXPECT_TRUE(parse(answer)["error"].is_string());
    }
    // None of the refused bodies left anything behind; the one stored chat is still the only one.
    EXPECT_EQ(await(side.db.getAllConversations()).size(), 1);

    // An empty body merges an empty snapshot: every conversation comes back, no file transfer.
    answer = host("POST", QString());
    ASSERT_EQ(answer.status, 200);
    Json body = parse(answer);
    EXPECT_EQ(body["conversations"].size(), 1);
    // The request did not announce file transfer, so the answer does not mention it either.
    EXPECT_FALSE(body.contains("fileSync"));
    // The merge changed nothing here, so the host has no reason to reload.
    EXPECT_EQ(side.reloads, 0);

    // "known" equal to the host's manifest: nothing to send back.
    const HomeSyncManifest manifest = await(side.sync->_manifest());
    HomeSyncSnapshot request;
    request.known = manifest;
    // PUT is served like POST: the body is read and merged.
    answer = host("PUT", QString::fromStdString(request.toJson().dump()));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(parse(answer)["conversations"].empty());

    // A GET has no body and so no "known" map to compare with; the whole list comes back.
    answer = host("GET");
    EXPECT_EQ(parse(answer)["conversations"].size(), 1);
}

// The host reads messages only of conversations the requester lacks or sent,
// or that a folder fold moves; whatever it answers or writes still carries
// every message.
TEST_F(HomeSyncServiceTest, RouteAnswersAndWritesWholeConversationsWhateverItReads)
{
    // The manifest is taken after all of this is stored, so it describes exactly what the host
    // holds before the first request.
    store(conversation("same", 5, "Same", {message("s1", "one"), message("s2", "two")}, "host-work"));
    store(conversation("edited", 6, "Edited", {message("e1", "one"), message("e2", "two")}));
    store(conversation("quiet", 7, "Quiet", {message("q1", "one")}));
    await(side.db.insertFolder(folder("host-work", "Work", 5, {"same"})));
    const HomeSyncManifest manifest = await(side.sync->_manifest());

    // The requester holds "same" and "quiet" as they are here and an older
    // "edited"; its own folder "work" lists more chats, so "Work" folds into it.
    struct Case {
        const char *name;
        bool withFolder;
        // The ids expected in the answer. Both lists are sorted before comparing, because their
        // order is not the point here.
        QStringList answered;
    };
    // Both cases run against the same database, one after the other. The first sends nothing to
    // merge, so the manifest taken above still holds for the second. "quiet" appears in neither
    // list: it matches and nothing touches it.
    for (const Case &c : {Case{"known differs for one", false, {"edited"}},
                          Case{"a fold moves a chat the requester holds", true, {"same", "edited", "mine"}}}) {
        SCOPED_TRACE(c.name);
        HomeSyncSnapshot request;
        request.known = manifest;
        (*request.known)[QStringLiteral("edited")] = QStringLiteral("stale");
        if (c.withFolder) {
            // In the second case "mine" comes back because the requester sent it, and "same"
            // because the fold changes its folder from "host-work" to "dev-work", although its
            // entry in "known" matched at first.
            request.conversations = {conversation("mine", 8, "Mine", {message("i1", "mine")}, "dev-work")};
            request.folders = {folder("dev-work", "work", 5, {"mine", "other-a", "other-b"})};
        }
        const HomeSyncHostAnswer answer = host("POST", QString::fromStdString(request.toJson().dump()));
        ASSERT_EQ(answer.status, 200) << answer.json.toStdString();
        const HomeSyncSnapshot body = HomeSyncSnapshot::fromJson(parse(answer));
        QStringList ids = idsOf(body.conversations);
        ids.sort();
        QStringList expected = c.answered;
        expected.sort();
        EXPECT_EQ(ids, expected);
        for (const HomeSyncConversation &entry : body.conversations) {
            // Compares the answer with what is stored after the merge. A chat whose messages were
            // never read could otherwise be answered, or written back, with an empty list.
            const QList<ChatMessage> stored = await(side.db.getMessagesForConversation(entry.conversation.id));
            EXPECT_EQ(entry.messages.size(), stored.size()) << entry.conversation.id.toStdString();
            EXPECT_FALSE(stored.isEmpty()) << entry.conversation.id.toStdString();
            // The ids listed on the conversation must match the stored messages in number and
            // order, not merely in count.
            EXPECT_EQ(entry.conversation.messageIds, idsOf(stored)) << entry.conversation.id.toStdString();
        }
    }
    // The moved chat kept its messages here and names the surviving folder.
    const QList<ChatConversation> all = await(side.db.getAllConversations());
    const auto same = std::find_if(all.cbegin(), all.cend(), [](const ChatConversation &c) { return c.id == "same"; });
    ASSERT_NE(same, all.cend());
    EXPECT_EQ(same->folderId, QStringLiteral("dev-work"));
    EXPECT_EQ(await(side.db.getMessagesForConversation("same")).size(), 2);
    // "quiet" was not answered at all, so its messages are checked separately: not reading them
    // must not erase them.
    EXPECT_EQ(await(side.db.getMessagesForConversation("quiet")).size(), 1);
}

// A folder deletion that leaves a chat without its folder changes that chat's
// entry here: the requester gets the chat back although it sent nothing of it.
TEST_F(HomeSyncServiceTest, RouteAnswersChatsADeletedFolderLeft)
{
    store(conversation("inside", 5, "Inside", {message("i1", "one")}, "doomed"));
    store(conversation("outside", 6, "Outside", {message("o1", "one")}));
    await(side.db.insertFolder(folder("doomed", "Old", 5, {"inside"})));
    HomeSyncSnapshot request;
    // "known" matches the host completely, so without the folder deletion no chat would be sent
    // back.
    request.known = await(side.sync->_manifest());
    // The deletion is later than the folder's own time of 5, so it wins. "outside" is not in that
    // folder and therefore stays out of the answer.
    request.deletedFolders = {HomeSyncTombstone{"doomed", at(100)}};
    const HomeSyncHostAnswer answer = host("POST", QString::fromStdString(request.toJson().dump()));
    ASSERT_EQ(answer.status, 200) << answer.json.toStdString();
    const HomeSyncSnapshot body = HomeSyncSnapshot::fromJson(parse(answer));
    ASSERT_EQ(idsOf(body.conversations), QStringList{"inside"});
    EXPECT_EQ(body.conversations.first().messages.size(), 1);
    // The chat comes back with its message, not just with its changed folder.
    EXPECT_EQ(body.conversations.first().conversation.messageIds, QStringList{"i1"});
    EXPECT_TRUE(await(side.db.getAllFolders()).isEmpty());
}

TEST_F(HomeSyncServiceTest, RouteSendsWhatIsWantedOrNewAndReportsWhatIsNot)
{
    ASSERT_TRUE(side.writeFile("images/here.png", "PNG"));
    // One byte over the per-file limit, so it exists but cannot be sent.
    ASSERT_TRUE(side.writeFile("images/huge.bin", QByteArray(HomeSyncFiles::kMaxFileBytes + 1, 'x')));
    ASSERT_TRUE(side.writeFile("generated_images/new.png", "GEN"));
    // Lies in the documents folder itself, not in one of the folders whose files take part in the
    // sync.
    ASSERT_TRUE(side.writeFile("secret.txt", "no"));
    ChatMessage picture = message("m1", "look");
    // One of the two pictures is already on this side; the other arrives with the request itself.
    picture.generatedImagePaths = QStringList{"generated_images/new.png", "generated_images/sent.png"};
    store(conversation("c1", 5, "Pics", {picture}));

    HomeSyncSnapshot request;
    // An empty map that is present says that the requester holds no chats, which makes "c1" new to
    // it and its picture worth sending unasked.
    request.known = HomeSyncManifest{};
    request.fileSync = true;
    // One of each kind: present, missing, too large, climbing out of the documents folder, and
    // inside it but not in a synced folder.
    request.wantFiles = {"images/here.png", "images/missing.png", "images/huge.bin", "../secret.txt", "secret.txt"};
    ChatMessage theirs = message("m9", "mine");
    // Of the two files this incoming message names, only "from-phone.png" is absent here, so only
    // that one is asked for in return.
    theirs.imageUrls = QStringList{"images/from-phone.png", "images/here.png"};
    request.conversations = {conversation("c9", 6, "Phone", {theirs})};
    request.files = {{"generated_images/sent.png", QString::fromLatin1(QByteArray("SENT").toBase64())}};
    const HomeSyncHostAnswer answer = host("POST", QString::fromStdString(request.toJson().dump()));
    ASSERT_EQ(answer.status, 200) << answer.json.toStdString();
    const HomeSyncSnapshot reply = HomeSyncSnapshot::fromJson(parse(answer));
    QStringList sent;
    for (const HomeSyncFile &f : reply.files)
        sent.append(f.path);
    // Wanted first, then the files of a conversation the phone never held (minus what it just sent).
    EXPECT_EQ(sent, QStringList({"images/here.png", "generated_images/new.png"}));
    EXPECT_EQ(QByteArray::fromBase64(reply.files.first().data.toLatin1()), "PNG");
    // Only paths that could have been sent are reported as unavailable. The two "secret.txt" paths
    // are neither sent nor mentioned.
    EXPECT_EQ(reply.unavailableFiles, QStringList({"images/missing.png", "images/huge.bin"}));
    EXPECT_EQ(reply.wantFiles, QStringList({"images/from-phone.png"}));
    EXPECT_TRUE(reply.fileSync);
    EXPECT_EQ(side.readFile("generated_images/sent.png"), "SENT");
    // Newest first: the received chat was updated at 6, the local one at 5.
    EXPECT_EQ(idsOf(await(side.db.getAllConversations())), QStringList({"c9", "c1"}));
    // The request brought a chat and a file, yet the host reloads once and not per item.
    EXPECT_EQ(side.reloads, 1);
}

// A file that grows after its size was checked is not sent as it is then:
// past the per-file cap it would go out whole, and any growth would break
// the snapshot's budget. That round leaves it; the next one plans with its
// new size (here: too large, and said so).
TEST_F(HomeSyncServiceTest, AFileThatGrowsWhileItIsPackedIsNotSentGrown)
{
    ASSERT_TRUE(side.writeFile("images/grows.png", "PNG"));
    ASSERT_TRUE(side.writeFile("images/stays.png", "OK"));
    // The hook runs just before a file is read, after its size has been taken for the plan.
    // Rewriting the file there reproduces the race without depending on timing.
    side.sync->setBeforeFileReadForTesting([this](const QString &path) {
        if (path == QLatin1String("images/grows.png"))
            ASSERT_TRUE(side.writeFile(path, QByteArray(HomeSyncFiles::kMaxFileBytes + 1, 'x')));
    });
    HomeSyncSnapshot request;
    request.known = HomeSyncManifest{};
    request.fileSync = true;
    request.wantFiles = {"images/grows.png", "images/stays.png"};
    // Also checks the decoded size of each sent file, so an oversized file is caught even if its
    // path was expected.
    const auto sentPaths = [](const HomeSyncSnapshot &reply) {
        QStringList paths;
        for (const HomeSyncFile &file : reply.files) {
            EXPECT_LE(QByteArray::fromBase64(file.data.toLatin1()).size(), HomeSyncFiles::kMaxFileBytes)
                << file.path.toStdString();
            paths.append(file.path);
        }
        return paths;
    };
    HomeSyncHostAnswer answer = host("POST", QString::fromStdString(request.toJson().dump()));
    ASSERT_EQ(answer.status, 200) << answer.json.left(200).toStdString();
    HomeSyncSnapshot reply = HomeSyncSnapshot::fromJson(parse(answer));
    // The file that changed is left out alone; the other one in the same round is still sent.
    EXPECT_EQ(sentPaths(reply), QStringList{"images/stays.png"});

    // Without the hook nothing changes during the second round, but the file is still at the size
    // the first round gave it. The plan now sees that size and can report it.
    side.sync->setBeforeFileReadForTesting({});
    answer = host("POST", QString::fromStdString(request.toJson().dump()));
    ASSERT_EQ(answer.status, 200);
    reply = HomeSyncSnapshot::fromJson(parse(answer));
    EXPECT_EQ(sentPaths(reply), QStringList{"images/stays.png"});
    EXPECT_EQ(reply.unavailableFiles, QStringList{"images/grows.png"});
}

// A phone's "known" map is as long as its list of chats: 100,000 entries
// (20 s of key searches before, two minutes for 300,000) cost what their
// bytes cost, so the sync queue behind this request is not held for long.
TEST_F(HomeSyncServiceTest, AWideKnownMapIsReadInTheTimeItsBytesTake)
{
    store(conversation("c1", 5, "One", {message("m1", "one")}));
    // The body is written as text and finished before the timer starts, so building it does not
    // count.
    std::string body = R"({"known":{)";
    for (int i = 0; i < 100000; ++i)
        body += "\"phone-" + std::to_string(i) + "\":\"2025-01-01T00:00:00.000Z|1\",";
    // "x" equals no manifest value, so "c1" counts as different and has to come back. That shows
    // the request was handled to the end and not cut short.
    body += R"("c1":"x"},"conversations":[]})";
    QElapsedTimer took;
    took.start();
    const HomeSyncHostAnswer answer = host("POST", QString::fromStdString(body));
    // The time is only printed. A limit checked here would make the test depend on the speed of
    // the machine.
    std::cerr << "a sync body with 100,000 known entries answered in " << took.elapsed() << " ms\n";
    ASSERT_EQ(answer.status, 200) << answer.json.left(300).toStdString();
    const HomeSyncSnapshot reply = HomeSyncSnapshot::fromJson(parse(answer));
    EXPECT_EQ(idsOf(reply.conversations), QStringList{"c1"});
}

TEST_F(HomeSyncServiceTest, ReceivedFilesStayInsideAndNeverReplaceALocalFile)
{
    ASSERT_TRUE(side.writeFile("images/mine.png", "MINE"));
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(side.docs() + "/attachments"));
    // A link inside the documents folder that leads out of it: the path looks harmless as text,
    // and only resolving it shows where a write would land.
    ASSERT_TRUE(QFile::link(outside.path(), side.docs() + "/attachments/escape"));
    const QString b64 = QString::fromLatin1(QByteArray("DATA").toBase64());
    // In order: a file that exists, a new one, a climbing path, a path through the link, text that
    // is not base64, padding alone, and a text one base64 group over the limit.
    const QList<HomeSyncFile> files = {
        {"images/mine.png", b64},
        {"images/new.png", b64},
        {"../x.png", b64},
        {"attachments/escape/evil.txt", b64},
        {"images/bad.png", "!!!!"},
        {"images/empty.png", "===="},
        {"images/long.png", QString(HomeSyncFiles::kMaxFileBase64 + 4, u'A')},
    };
    const QSet<QString> written = await(side.sync->_writeFiles(files));
    // "mine.png" counts as received because a file with that path is present, although its
    // contents were not touched. The five refused entries are absent, and they did not stop the
    // good ones.
    EXPECT_EQ(written, (QSet<QString>{"images/mine.png", "images/new.png"}));
    EXPECT_EQ(side.readFile("images/mine.png"), "MINE");
    EXPECT_EQ(side.readFile("images/new.png"), "DATA");
    EXPECT_FALSE(QFile::exists(outside.path() + "/evil.txt"));
    // The temporary file used while writing must not be left behind.
    EXPECT_FALSE(QFile::exists(side.docs() + "/images/new.png.sync-tmp"));
    // A path that exists is not missing, and "../x" is dropped because it could never be accepted;
    // only a valid path without a file is returned.
    EXPECT_EQ(await(side.sync->_missingFiles({"images/new.png", "images/none.png", "../x"})),
              QStringList({"images/none.png"}));
}

TEST_F(HomeSyncServiceTest, ApplyWritesWhatIsNewerOrMissingInOneGo)
{
    // The seeded ids name the part each chat plays. Their local time is 5, except for "newer" with
    // 9, so the times in the snapshot below decide who wins.
    store(conversation("older", 5, "Older", {message("o1", "a"), message("o2", "b"), message("o3", "c")}));
    store(conversation("same", 5, "Same", {message("s1", "1"), message("s2", "2"), message("s3", "3")}));
    store(conversation("newer", 9, "Newer here", {message("n1", "local edit")}));
    store(conversation("doomed", 5, "Doomed", {message("d1", "x")}));
    store(conversation("kept", 5, "Kept"));
    store(conversation("survivor", 5, "Edited after its deletion"));
    store(conversation("retitled", 5, "New Chat", {message("t1", "x")}));
    await(side.db.insertFolder(folder("fold", "Gone", 1)));
    await(side.db.insertFolder(folder("stay", "Stay", 5)));
    await(side.db.insertFolder(folder("grown", "Grown", 5, {"older"})));

    HomeSyncSnapshot merged;
    // Later than the local copy and carrying only "o1": "o3" is covered by a deletion, while "o2"
    // is simply absent. The two must be treated differently.
    HomeSyncConversation older = conversation("older", 6, "Older", {message("o1", "a edited")});
    older.deletedMessages = {{"o3", at(6)}};
    merged.conversations = {
        older,
        conversation("same", 5, "Same", {message("s1", "1"), message("s2", "2")}),
        conversation("newer", 8, "Newer there", {message("n1", "remote"), message("n2", "more")}),
        conversation("fresh", 3, "Fresh", {message("f1", "new")}),
        draft("empty-draft", 3),
        conversation("kept", 5, "Kept"),
        conversation("retitled", 5, "Trip to Rome", {message("t1", "x")}),
    };
    // "survivor" is not in this (partial) snapshot, but it changed after its deletion.
    merged.deletedConversations = {{"doomed", at(6)}, {"kept", at(4)}, {"unknown", at(1)}, {"survivor", at(4)}};
    // The folder was last changed at 1, so the deletion at 2 removes it.
    merged.deletedFolders = {{"fold", at(2)}};
    // "grown" has the same age but lists more (a fold united two lists): it is written too.
    merged.folders = {folder("stay", "Stay", 4), folder("nf", "New", 1),
                      folder("grown", "Grown", 5, {"older", "fresh"})};
    QSet<QString> touched;
    EXPECT_TRUE(await(side.sync->_proApplySnapshot(merged, &touched)));
    // Names only chats that were really changed or removed. "same" and "kept" bring nothing new,
    // "empty-draft" is not stored, and "unknown" and "survivor" have tombstones that delete
    // nothing.
    EXPECT_EQ(touched, (QSet<QString>{"older", "newer", "fresh", "doomed", "retitled"}));

    const auto messages = [this](const QString &id) {
        QStringList out;
        for (const ChatMessage &m : await(side.db.getMessagesForConversation(id)))
            out.append(m.id + "=" + m.content);
        return out;
    };
    // The later copy's messages replace; a message it lacks stays unless a deletion names it.
    EXPECT_EQ(messages("older"), QStringList({"o1=a edited", "o2=b"}));
    EXPECT_EQ(messages("same").size(), 3); // same time, fewer messages: skipped
    // Newer here with fewer messages: only the missing message is added, the local edit stays.
    EXPECT_EQ(messages("newer"), QStringList({"n1=local edit", "n2=more"}));
    QHash<QString, ChatConversation> rows;
    for (const ChatConversation &c : await(side.db.getAllConversations()))
        rows.insert(c.id, c);
    EXPECT_EQ(rows["newer"].title, "Newer here");
    // The added message must also appear in the row's own id list, or the row and the stored
    // messages would disagree.
    EXPECT_EQ(rows["newer"].messageIds, QStringList({"n1", "n2"}));
    EXPECT_TRUE(rows.contains("fresh"));
    // A draft without messages is not written here, just as it is not sent by the snapshot.
    EXPECT_FALSE(rows.contains("empty-draft"));
    EXPECT_FALSE(rows.contains("doomed"));
    EXPECT_TRUE(rows.contains("kept"));
    EXPECT_TRUE(rows.contains("survivor"));
    // The same age on both sides: the title the merge chose is taken, the row otherwise stays.
    EXPECT_EQ(rows["retitled"].title, "Trip to Rome");
    QHash<QString, ChatFolder> folders;
    for (const ChatFolder &f : await(side.db.getAllFolders()))
        folders.insert(f.id, f);
    // Four folders were involved; "fold" is deleted, which leaves "stay", "grown" and the new
    // "nf".
    EXPECT_EQ(QStringList(folders.keys()).size(), 3);
    EXPECT_FALSE(folders.contains("fold"));
    // The incoming copy has time 4, older than the local 5, so it must not overwrite the row.
    EXPECT_EQ(folders["stay"].updatedAt.millisecondsSinceEpoch(), at(5).millisecondsSinceEpoch());
    EXPECT_EQ(folders["grown"].conversationIds, QStringList({"older", "fresh"}));
    EXPECT_TRUE(folders.contains("nf"));
    // All the deletions are recorded, including the ones that removed nothing here.
    EXPECT_EQ(idsOf(side.sync->_readTombstones(HomeSyncService::kDeletedConversationsKey)),
              QStringList({"doomed", "kept", "unknown", "survivor"}));

    // Applying the same snapshot again changes nothing.
    touched.clear();
    // The false result tells the caller that nothing changed. It also shows that the messages kept
    // or added in the first run are not taken for differences again.
    EXPECT_FALSE(await(side.sync->_proApplySnapshot(merged, &touched)));
    EXPECT_TRUE(touched.isEmpty());
}

TEST_F(HomeSyncServiceTest, ApplyPersonasAvatarsAndMemories)
{
    SystemPrompt stale = persona("stale", "Stale", 5);
    SystemPrompt gone = persona("gone", "Gone", 5);
    SystemPrompt same = persona("same", "Same", 5);
    side.settings.savedSystemPrompts = QList<SystemPrompt>{stale, gone, same};
    // Belongs to no persona. A tombstone for it is sent below to check that a sync cannot delete
    // it.
    await(side.memory->addItem("global fact", "general", std::nullopt, MemoryScope::global));
    await(side.memory->addItem("old", "general", QStringLiteral("stale"), MemoryScope::private_));

    HomeSyncSnapshot merged;
    merged.personasEnabled = true;
    merged.syncPersonaIds = {"stale", "new/one x", "same"};
    HomeSyncPersona updated{persona("stale", "Stale v2", 6)};
    // The first two differ only in capitals and a trailing space and count as one memory; the
    // spelling of the first is kept. The third has a matching tombstone, and the last has no time
    // and an unknown scope.
    updated.memories = {memory("likes tea", "stale", "2025-01-01T00:00:02.000Z"),
                        memory("Likes tea ", "stale", "2025-01-01T00:00:03.000Z"),
                        memory("deleted one", "stale", "2025-01-01T00:00:01.000Z"),
                        memory("odd scope", "stale", "", "weird")};
    // An id with a slash and a space, and an extension without its dot: both have to be turned
    // into a usable file name.
    HomeSyncPersona fresh{persona("new/one x", "New", 6), QString::fromLatin1(QByteArray("IMG").toBase64()),
                          QStringLiteral("png")};
    // Has the same time as the local copy, so it is not applied. Its avatar is also one byte over
    // the limit, and its path points outside the documents folder.
    HomeSyncPersona big{persona("same", "Same", 5), QString::fromLatin1(QByteArray(700001, 'x').toBase64()), {}};
    big.prompt.avatarPath = QStringLiteral("/etc/passwd");
    merged.personas = {updated, fresh, big};
    // The deletion has the same time as the persona's last change; on a tie the deletion wins.
    merged.deletedPersonas = {{"gone", at(5)}};
    merged.deletedMemories = {
        {"private|stale|deleted one", at(2)}, {"private|stale|old", at(1e9)}, {"global||global fact", at(1e9)}};

    EXPECT_TRUE(await(side.sync->_proApplySnapshot(merged)));
    // The removal is reported once, with the set of ids, and not once per persona.
    ASSERT_EQ(side.removedPersonas.size(), 1);
    EXPECT_EQ(side.removedPersonas.first(), QSet<QString>({"gone"}));
    QHash<QString, SystemPrompt> saved;
    for (const SystemPrompt &p : *side.settings.savedSystemPrompts)
        saved.insert(p.id, p);
    EXPECT_EQ(saved["stale"].name, "Stale v2");
    // Characters that cannot stay in the name become underscores, and the missing dot is added:
    // "new/one x" with "png" gives "sync_new_one_x.png".
    EXPECT_EQ(saved["new/one x"].avatarPath, "images/sync_new_one_x.png");
    EXPECT_EQ(side.readFile("images/sync_new_one_x.png"), "IMG");
    EXPECT_EQ(saved["same"].avatarPath, std::nullopt); // same time: not applied again
    // The selection of personas is taken over together with the personas.
    EXPECT_EQ(side.settings.homeSyncPersonaIds, merged.syncPersonaIds);

    QStringList contents;
    for (const MemoryItem &item : side.memory->items())
        contents.append(item.content + "/" + memoryScopeName(item.scope));
    // Sorted because the order in which memories are held is not part of what is checked.
    contents.sort();
    // "old" is deleted, the global memory stays, one "likes tea", an unknown scope is global.
    EXPECT_EQ(contents.join(", ").toStdString(), "global fact/global, likes tea/private, odd scope/global");
}

TEST(HomeSyncAvatarName, FileNamesAndExtensions)
{
    // The id loses slashes and spaces, and an empty id becomes "persona". An extension may come
    // with or without a dot; one with path characters or too many letters falls back to ".jpg".
    // The id ".." stays as it is, since behind "sync_" it is only part of a file name: "sync_" +
    // ".." + ".jpg".
    const struct {
        const char *id;
        std::optional<QString> ext;
        const char *path;
    } cases[] = {
        {"a/b c", std::nullopt, "images/sync_a_b_c.jpg"},
        {"p1", QStringLiteral("png"), "images/sync_p1.png"},
        {"", QStringLiteral(".gif"), "images/sync_persona.gif"},
        {"p", QStringLiteral("./../x"), "images/sync_p.jpg"},
        {"p", QStringLiteral(".averylongext"), "images/sync_p.jpg"},
        {"..", std::nullopt, "images/sync_...jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeSyncService::syncedAvatarPath(QString::fromUtf8(c.id), c.ext), c.path) << c.id;
}

TEST(HomeSyncJson, LongTextsDecodeOnAWorkerWithTheSameResult)
{
    // Builds a JSON object of exactly the given length: 6 characters in front, 2 behind and the
    // rest filler. For 200,000 that is 199,992 times "x".
    const auto text = [](qsizetype length) -> QString {
        QString s = QStringLiteral("{\"a\":\"");
        s += QString(length - s.size() - 2, u'x');
        return s + QStringLiteral("\"}");
    };
    const Json small = await(HomeSyncService::_decodeJson(text(200000)));
    const Json large = await(HomeSyncService::_decodeJson(text(200001)));
    EXPECT_EQ(small["a"].get<std::string>().size() + 1, large["a"].get<std::string>().size());
    bool threw = false;
    try {
        // The parse error has to reach the waiting caller as an exception.
        await(HomeSyncService::_decodeJson("{"));
    } catch (const std::exception &) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    HomeSyncSnapshot s;
    // 19 conversations are still encoded on the calling thread; the twentieth moves the work to a
    // worker.
    for (int i = 0; i < 19; ++i)
        s.conversations.append(conversation(QString::number(i), 1));
    EXPECT_FALSE(HomeSyncService::encodesOnWorker(s));
    s.conversations.append(conversation("20", 1));
    EXPECT_TRUE(HomeSyncService::encodesOnWorker(s));
    EXPECT_EQ(await(HomeSyncService::_encodeJson(s)), QString::fromStdString(s.toJson().dump()));
    // A file is enough on its own, even without a single conversation.
    EXPECT_TRUE(HomeSyncService::encodesOnWorker(HomeSyncSnapshot{}.withFiles({.files = {{"images/a", "QQ=="}}})));

    // A long snapshot is written in pieces on several threads: the same text.
    HomeSyncSnapshot longer;
    // The emoji and the clef take two UTF-16 units each but four bytes in UTF-8, and the quotes
    // need escaping. Pieces put together from several threads must treat both as a single dump
    // does.
    for (int i = 0; i < 150; ++i)
        longer.conversations.append(conversation(QString::number(i), i, QStringLiteral("Chat 🙂 %1").arg(i),
                                                 {message(QStringLiteral("m%1").arg(i), QStringLiteral("ü \"q\" 𝄞"))},
                                                 QStringLiteral("f")));
    longer.folders = {folder("f", "Work 🙂", 3)};
    longer.deletedConversations = {HomeSyncTombstone{"gone", at(5)}};
    longer.known = HomeSyncManifest{{"0", "1|f|Chat#0"}};
    longer.syncPersonaIds = {"ada"};
    longer = longer.withFiles({.files = {{"images/a", "QQ=="}}, .wantFiles = {"images/b"}});
    // Set again after withFiles, so the snapshot being compared is sure to carry a "known" map.
    longer.known = HomeSyncManifest{{"0", "1|f|Chat#0"}};
    EXPECT_EQ(HomeSyncService::encodeSnapshotUtf8(longer), longer.toJson().dump());
    // With the folders gone the text has to match as well, so the pieces are also joined correctly
    // around an empty list.
    longer.folders.clear();
    EXPECT_EQ(HomeSyncService::encodeSnapshotUtf8(longer), longer.toJson().dump());
}

TEST(HomeSyncJson, SnapshotBodiesDecodeOnAWorkerWithTheReadersOwnErrors)
{
    // Long enough to go to a pool thread, and a short one that does not.
    HomeSyncSnapshot big;
    // 400 messages of 600 characters give at least 240,000 characters; the assertion below makes
    // sure that this stays over the threshold if either number is changed.
    for (int i = 0; i < 400; ++i)
        big.conversations.append(conversation(QString::number(i), 1, QStringLiteral("Chat"),
                                              {message(QStringLiteral("m%1").arg(i), QString(600, u'x'))}));
    const QString longText = QString::fromStdString(big.toJson().dump());
    ASSERT_GT(longText.size(), HomeSyncService::kWorkerJsonThreshold);
    const std::optional<HomeSyncSnapshot> decoded = await(HomeSyncService::_decodeSnapshot(longText));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->toJson(), big.toJson());
    const QString shortText = QString::fromStdString(conversation("one", 1).toJson().dump());
    const std::optional<HomeSyncSnapshot> small =
        await(HomeSyncService::_decodeSnapshot(QStringLiteral("{\"conversations\":[") + shortText + "]}"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->conversations.size(), 1);

    // JSON that is no object is nothing; text that is no JSON, and a record
    // the reader refuses, fail with their own message from either thread.
    EXPECT_FALSE(await(HomeSyncService::_decodeSnapshot(QStringLiteral("[1, 2]"))));
    // Returns the text of the exception. The fixed text for success can match none of the expected
    // messages, so a missing failure shows up in the comparison.
    const auto failure = [](const QString &text) {
        try {
            await(HomeSyncService::_decodeSnapshot(text));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("no failure");
    };
    EXPECT_EQ(failure(QStringLiteral("{")), QStringLiteral("The sync body is not valid JSON."));
    Json refused = big.toJson();
    // Damages the last record, so the error comes from the far end of a long list.
    refused["conversations"][399]["conversation"].erase("updatedAt");
    const QString refusedText = QString::fromStdString(refused.dump());
    ASSERT_GT(refusedText.size(), HomeSyncService::kWorkerJsonThreshold);
    const QString onWorker = failure(refusedText);
    // Keeps only the damaged record, which makes the body short enough to be read on the calling
    // thread. The record is copied into the new array before the old list is replaced.
    refused["conversations"] = Json::array({refused["conversations"][399]});
    const QString inThread = failure(QString::fromStdString(refused.dump()));
    EXPECT_TRUE(onWorker.contains(QStringLiteral("updatedAt"))) << onWorker.toStdString();
    EXPECT_TRUE(inThread.contains(QStringLiteral("updatedAt"))) << inThread.toStdString();

    // Nesting is limited as for every outside document; brackets inside texts
    // (escaped quotes included) do not count.
    const auto nested = [](int levels, const QString &inside) -> QString {
        return QStringLiteral("{\"x\":") + QString(levels, u'[') + inside + QString(levels, u']') + u'}';
    };
    // A JSON text with an escaped quote between its brackets. A scan that took that quote for the
    // end of the text would count the brackets behind it and refuse the 255-level body.
    const QString brackets = QStringLiteral("\"[[\\\"[[{{\"");
    EXPECT_TRUE(await(HomeSyncService::_decodeSnapshot(nested(255, brackets))));
    EXPECT_EQ(failure(nested(256, QString())), QStringLiteral("The sync body is not valid JSON."));
    EXPECT_EQ(failure(nested(256, brackets)), QStringLiteral("The sync body is not valid JSON."));
}

TEST(HomeSyncJson, LongBodiesReadAsTheWholeTextReadsWhateverTheirConversationListHolds)
{
    // Long bodies are read a conversation at a time on several threads; every
    // odd list must give what reading the whole text at once gives.
    HomeSyncSnapshot big;
    // 120 messages of 3,000 characters give at least 360,000 characters, enough for the variants
    // below to stay over the threshold.
    for (int i = 0; i < 120; ++i)
        big.conversations.append(conversation(QString::number(i), 1, QStringLiteral("Chat"),
                                              {message(QStringLiteral("m%1").arg(i), QString(3000, u'x'))}));
    big.deletedConversations = {HomeSyncTombstone{"gone", at(5)}};
    const std::string whole = big.toJson().dump();
    const std::string list = Json(big.toJson()["conversations"]).dump();
    const std::string first = Json(big.toJson()["conversations"][0]).dump();
    // The elements without the enclosing brackets, so that the cases can put their own text around
    // and between them.
    const std::string inner = list.substr(1, list.size() - 2);
    // Swaps the list inside the complete body. This works because the list was dumped in the same
    // compact form and so occurs there letter for letter.
    const auto withList = [&](const std::string &replacement) {
        std::string text = whole;
        text.replace(text.find(list), list.size(), replacement);
        return text;
    };
    // Folds the three possible results, a snapshot, nothing or an exception, into one string, so
    // that a single comparison covers them all, error text included.
    const auto outcome = [](const std::string &text) -> std::string {
        try {
            const std::optional<HomeSyncSnapshot> read =
                await(HomeSyncService::_decodeSnapshot(QString::fromStdString(text)));
            return read ? read->toJson().dump() : std::string("nothing");
        } catch (const std::exception &e) {
            return std::string("failed: ") + e.what();
        }
    };
    // The reference: parses the whole text in one go and reads it with the ordinary reader.
    // Parsing is told not to throw, so broken text can be given the service's own message.
    const auto expected = [](const std::string &text) -> std::string {
        const Json value = Json::parse(text, nullptr, false);
        if (value.is_discarded()) return "failed: The sync body is not valid JSON.";
        if (!value.is_object()) return "nothing";
        try {
            return HomeSyncSnapshot::fromJson(value).toJson().dump();
        } catch (const std::exception &e) {
            return std::string("failed: ") + e.what();
        }
    };
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"as written", whole},
        {"spaces around", withList("[ \n" + inner + " \t]")},
        {"elements that are no object", withList("[1, \"x\", null, " + inner + ", []]")},
        {"a comma missing", withList("[" + first + " " + inner + "]")},
        {"a comma too many", withList("[" + inner + ",]")},
        {"an empty element", withList("[" + first + ",," + inner + "]")},
        {"the list twice", "{\"conversations\":[" + first + "]," + whole.substr(1)},
        {"the key spelt with an escape", "{\"conversation\\u0073\":[]," + whole.substr(1)},
        {"a record refused", withList("[" + inner + ",{\"conversation\":{\"id\":\"x\"}}]")},
        {"no list here, one under another key", "{\"conversations\":null,\"other\":" + list + "}"},
        {"text after the object", whole + "]"},
    };
    for (const auto &[name, text] : cases) {
        // A case that fell below the threshold would be read whole and would no longer test the
        // reading in pieces.
        ASSERT_GT(text.size(), std::size_t(HomeSyncService::kWorkerJsonThreshold)) << name;
        EXPECT_EQ(outcome(text), expected(text)) << name;
    }
}

TEST(HomeSyncRequest, RouteAndTimeOut)
{
    EXPECT_EQ(HomeSyncService::syncRoute("https://h/s/1/"), "https://h/s/1/parvel/sync");
    // Only one trailing slash is removed, so of two slashes one stays in front of the route.
    EXPECT_EQ(HomeSyncService::syncRoute("https://h//"), "https://h//parvel/sync");
    // 45 s as a base plus one second for each full 524,288 bytes of body: one byte less adds
    // nothing, exactly that many adds one second, and 1,048,576 adds two.
    EXPECT_EQ(HomeSyncService::requestTimeoutMs(524287), 45000);
    EXPECT_EQ(HomeSyncService::requestTimeoutMs(524288), 46000);
    EXPECT_EQ(HomeSyncService::requestTimeoutMs(1048576), 47000);
}

TEST(HomeSyncPreviewKind, WordsTheQuestionByWhatEachSideHolds)
{
    // The first two numbers belong to the phone and the next two to the Mac. One number above zero
    // is enough for a side to count as holding something. With nothing on either side, or with the
    // Mac's numbers unknown, the question stays generic.
    const struct {
        HomeSyncPreview preview;
        HomeSyncPromptKind kind;
    } cases[] = {
        {{3, 0, 5, 0, true}, HomeSyncPromptKind::both},
        {{0, 2, 0, 0, true}, HomeSyncPromptKind::phoneOnly},
        {{0, 0, 3, 0, true}, HomeSyncPromptKind::macOnly},
        {{0, 0, 0, 0, true}, HomeSyncPromptKind::generic},
        {{4, 4, std::nullopt, std::nullopt, false}, HomeSyncPromptKind::generic},
    };
    // Compares the names instead of the enum values, so that a failure prints a readable word.
    for (const auto &c : cases)
        EXPECT_EQ(homeSyncPromptKindName(c.preview.kind()), homeSyncPromptKindName(c.kind));
}
