// The merge both sides run: later edits win whole, deletions outrank older
// copies, nothing else is lost.
#include "SyncTestSupport.h"

#include "models/ChatTitle.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncTime.h"

#include <gtest/gtest.h>

using namespace SyncTest;
using Json = nlohmann::ordered_json;

namespace
{

HomeSyncSnapshot withConversations(QList<HomeSyncConversation> list, QList<HomeSyncTombstone> deleted = {})
{
    HomeSyncSnapshot s;
    s.conversations = list;
    s.deletedConversations = deleted;
    return s;
}

const Timestamp kNow = at(1000);

} // namespace

// The later record wins (own on equal times); the messages of both copies
// stay, one per id, the later copy's where both hold one, oldest first, less
// those a deletion of either side names.
TEST(HomeSyncMergeConversations, TheLaterRecordWinsAndTheMessagesOfBothStay)
{
    struct Case {
        const char *name;
        double own;
        double other;
        const char *shared; // the text of the message both hold, as the winner has it
    };
    const Case cases[] = {{"other later", 10, 20, "theirs"}, {"own later", 20, 10, "mine"}, {"equal", 10, 10, "mine"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HomeSyncSnapshot own = withConversations({conversation(
            "c", c.own, "Chat", {message("s", "mine", 1), message("o1", "own", 2), message("o2", "own", 5)})});
        const HomeSyncSnapshot other = withConversations(
            {conversation("c", c.other, "Chat", {message("s", "theirs", 1), message("x1", "other", 3)})});
        const HomeSyncSnapshot merged = HomeSyncMerge::merge(own, other, kNow);
        ASSERT_EQ(merged.conversations.size(), 1);
        const HomeSyncConversation &result = merged.conversations.first();
        EXPECT_EQ(idsOf(result.messages), QStringList({"s", "o1", "x1", "o2"}));
        EXPECT_EQ(result.messages.first().content, QString::fromLatin1(c.shared));
        EXPECT_EQ(result.conversation.messageIds, QStringList({"s", "o1", "x1", "o2"}));
        EXPECT_EQ(result.conversation.updatedAt, at(std::max(c.own, c.other)));
    }

    // A deletion on either side removes the message from the union, whichever
    // copy is later, and both sides' deletions travel on.
    HomeSyncConversation mine = conversation("c", 30, "Chat", {message("a", "a", 1), message("b", "b", 2)});
    mine.deletedMessages = {{"x", at(25)}};
    HomeSyncConversation theirs = conversation("c", 20, "Chat", {message("a", "a", 1), message("x", "x", 3)});
    theirs.deletedMessages = {{"b", at(19)}};
    for (const bool mineFirst : {true, false}) {
        const HomeSyncSnapshot merged =
            mineFirst ? HomeSyncMerge::merge(withConversations({mine}), withConversations({theirs}), kNow)
                      : HomeSyncMerge::merge(withConversations({theirs}), withConversations({mine}), kNow);
        const HomeSyncConversation &result = merged.conversations.first();
        EXPECT_EQ(idsOf(result.messages), QStringList({"a"})) << mineFirst;
        EXPECT_EQ(idsOf(result.deletedMessages).size(), 2) << mineFirst;
    }
}

TEST(HomeSyncMergeConversations, TheHigherRankedTitleStaysOnTheWinner)
{
    HomeSyncConversation mine = conversation("c", 10, "Trip planning for Rome");
    HomeSyncConversation theirs = conversation("c", 20, "New Chat", {message("m", "hi")});
    const HomeSyncSnapshot merged = HomeSyncMerge::merge(withConversations({mine}), withConversations({theirs}), kNow);
    const ChatConversation expected = ChatTitle::preferStableTitle(mine.conversation, theirs.conversation);
    EXPECT_EQ(merged.conversations.first().conversation.title, expected.title);
    EXPECT_EQ(merged.conversations.first().messages.size(), 1);
}

TEST(HomeSyncMergeConversations, DeletionWinsTiesButNotLaterEdits)
{
    const HomeSyncSnapshot own = withConversations({}, {{"c", at(10)}, {"d", at(10)}});
    HomeSyncConversation same = conversation("c", 10);
    HomeSyncConversation later = conversation("d", 10.000001);
    const HomeSyncSnapshot merged = HomeSyncMerge::merge(own, withConversations({same, later}), kNow);
    EXPECT_EQ(idsOf(merged.conversations), QStringList({"d"}));
    // The tombstone of the chat that survived stays, so copies older than it still go.
    EXPECT_EQ(idsOf(merged.deletedConversations), QStringList({"c", "d"}));
}

// Lists far longer than a few entries, each id met up to four times across
// both lists in a scattered order (twice in one list too), some ids deleted:
// per id the record of the copy changed last, the first met on equal times,
// with the messages of every copy kept; ids in the order first met; copies a
// tombstone outranks gone.
TEST(HomeSyncMergeConversations, LongListsKeepOneCopyPerIdInFirstMetOrder)
{
    QList<HomeSyncConversation> lists[2];
    QList<HomeSyncTombstone> deleted;
    for (int i = 0; i < 700; i += 7)
        deleted.append({QStringLiteral("c%1").arg(i), at(2)});
    struct Expected {
        double updated;
        QString copy;
        QStringList copies;
    };
    QStringList order;
    QHash<QString, Expected> expected;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 1400; ++i) {
            const int n = (i * 7919 + side * 101) % 2800;
            if (n >= 1400 && n % 5) continue; // some ids in one list only, some twice in one
            const QString id = QStringLiteral("c%1").arg(n % 700);
            const double updated = (i * 31 + side * 13) % 17 / 4; // five times: many ties
            const QString copy = QStringLiteral("%1-%2-%3").arg(id).arg(side).arg(i);
            lists[side].append(conversation(id, updated, "Chat", {message(copy, "text")}));
            if ((n % 700) % 7 == 0 && updated <= 2) continue;
            if (!expected.contains(id)) {
                order.append(id);
                expected.insert(id, {updated, copy, {copy}});
            } else {
                expected[id].copies.append(copy);
                if (updated > expected[id].updated) {
                    expected[id].updated = updated;
                    expected[id].copy = copy;
                }
            }
        }
    }
    const HomeSyncSnapshot merged =
        HomeSyncMerge::merge(withConversations(lists[0], deleted), withConversations(lists[1]), kNow);
    ASSERT_GT(order.size(), 500);
    ASSERT_EQ(idsOf(merged.conversations), order);
    for (const HomeSyncConversation &entry : merged.conversations) {
        const Expected &want = expected.value(entry.conversation.id);
        SCOPED_TRACE(entry.conversation.id.toStdString());
        EXPECT_EQ(entry.conversation.updatedAt, at(want.updated));
        // The winner's messages first (all are equally old), then the others'.
        ASSERT_EQ(entry.messages.size(), want.copies.size());
        EXPECT_EQ(entry.messages.first().id, want.copy);
        QStringList got = idsOf(entry.messages);
        QStringList copies = want.copies;
        got.sort();
        copies.sort();
        EXPECT_EQ(got, copies);
    }
}

TEST(HomeSyncMergeConversations, APeersDeletionFromTheFutureCountsAsNow)
{
    // The peer's clock runs a day ahead: its deletion must not outrank an edit made here after now.
    const HomeSyncSnapshot other = withConversations({}, {{"c", at(1000 + 86400)}});
    const HomeSyncSnapshot own = withConversations({conversation("c", 1000.5)});
    const HomeSyncSnapshot merged = HomeSyncMerge::merge(own, other, kNow);
    EXPECT_EQ(idsOf(merged.conversations), QStringList({"c"}));
    EXPECT_EQ(merged.deletedConversations.first().deletedAt, kNow);
}

TEST(HomeSyncMergeTombstones, OnePerIdWithTheLatestTimeInFirstMetOrder)
{
    const QList<HomeSyncTombstone> merged =
        HomeSyncMerge::mergeTombstones({{"a", at(5)}, {"b", at(1)}}, {{"c", at(2)}, {"a", at(3)}, {"b", at(9)}});
    EXPECT_EQ(merged, (QList<HomeSyncTombstone>{{"a", at(5)}, {"b", at(9)}, {"c", at(2)}}));
}

TEST(HomeSyncMergeFolders, FoldersWinWholeAndSameNamedOnesFold)
{
    HomeSyncSnapshot own;
    own.folders = {folder("f1", "Work", 10, {"c1"}), folder("g", "Old", 10)};
    own.conversations = {conversation("c1", 5, "a", {}, "f1")};
    HomeSyncSnapshot other;
    other.folders = {folder("f1", "Job", 20, {}), folder("f2", " work", 5, {"c2"}), folder("g", "Old", 30)};
    other.conversations = {conversation("c2", 5, "b", {}, "f2")};
    other.deletedFolders = {{"g", at(40)}};
    const HomeSyncSnapshot merged = HomeSyncMerge::merge(own, other, kNow);
    // f1 is renamed "Job" by the later edit, so "work" stays alone; "g" was deleted after its last change.
    EXPECT_EQ(idsOf(merged.folders), QStringList({"f1", "f2"}));
    EXPECT_EQ(merged.folders.first().name, "Job");
    EXPECT_EQ(idsOf(merged.deletedFolders), QStringList({"g"}));

    other.folders[0] = folder("f1", "Work", 1, {"c1"});
    const HomeSyncSnapshot folded = HomeSyncMerge::merge(own, other, kNow);
    EXPECT_EQ(idsOf(folded.folders), QStringList({"f1"}));
    EXPECT_EQ(folded.folders.first().conversationIds, QStringList({"c1", "c2"}));
    EXPECT_EQ(idsOf(folded.deletedFolders), QStringList({"g", "f2"}));
    const HomeSyncConversation &moved = folded.conversations[1];
    EXPECT_EQ(moved.conversation.folderId, "f1");
    EXPECT_EQ(moved.conversation.updatedAt, kNow);
}

TEST(HomeSyncMergePersonas, TheSwitchFollowsTheLaterSideAndTheCatalogueKeepsEveryone)
{
    HomeSyncSnapshot own;
    own.personaCatalog = {HomeSyncPersonaInfo{"p1", "Zed", at(1), 2}};
    own.personas = {HomeSyncPersona{persona("p1", "Zed", 1)}};
    own.syncPersonaIds = {"p1"};
    own.personasEnabled = true;
    HomeSyncSnapshot other;
    other.personaCatalog = {HomeSyncPersonaInfo{"p2", "amy", at(1), 0}, HomeSyncPersonaInfo{"", "nameless", at(1)}};
    other.personas = {HomeSyncPersona{persona("p2", "amy", 1)}};
    other.syncPersonaIds = {"p2"};
    other.personasEnabled = true;

    // Neither side has a time: the peer decides.
    HomeSyncSnapshot merged = HomeSyncMerge::merge(own, other, kNow);
    EXPECT_EQ(merged.syncPersonaIds, QStringList({"p2"}));
    ASSERT_EQ(merged.personas.size(), 1);
    EXPECT_EQ(merged.personas.first().prompt.id, "p2");
    ASSERT_EQ(merged.personaCatalog.size(), 2);
    EXPECT_EQ(merged.personaCatalog[0].name, "amy"); // sorted by lower-cased name
    EXPECT_EQ(merged.personaCatalog[1].name, "Zed");

    // Own switched off later: nothing travels, the catalogue still lists both.
    own.personasEnabled = false;
    own.personasUpdatedAt = at(5);
    merged = HomeSyncMerge::merge(own, other, kNow);
    EXPECT_FALSE(merged.personasEnabled);
    EXPECT_EQ(merged.personasUpdatedAt, at(5));
    EXPECT_TRUE(merged.personas.isEmpty());
    EXPECT_TRUE(merged.syncPersonaIds.isEmpty());
    EXPECT_EQ(merged.personaCatalog.size(), 2);
}

TEST(HomeSyncMergePersonas, APersonaTombstoneDropsOlderCopiesAndAlwaysLeavesTheSelection)
{
    HomeSyncSnapshot own;
    own.personas = {HomeSyncPersona{persona("p1", "A", 10)}, HomeSyncPersona{persona("p2", "B", 3)}};
    own.personaCatalog = {HomeSyncPersonaInfo{"p1", "A", at(10)}, HomeSyncPersonaInfo{"p2", "B", at(3)}};
    own.syncPersonaIds = {"p1", "p2"};
    own.personasEnabled = true;
    own.personasUpdatedAt = at(1);
    HomeSyncSnapshot other;
    other.deletedPersonas = {{"p1", at(5)}, {"p2", at(5)}};
    const HomeSyncSnapshot merged = HomeSyncMerge::merge(own, other, kNow);
    ASSERT_EQ(merged.personas.size(), 1); // p1 changed after its deletion
    EXPECT_EQ(merged.personas.first().prompt.id, "p1");
    ASSERT_EQ(merged.personaCatalog.size(), 1);
    EXPECT_TRUE(merged.syncPersonaIds.isEmpty());
}

TEST(HomeSyncMergePersonas, AvatarDataFollowsTheRules)
{
    HomeSyncPersona held{persona("p", "P", 1), QStringLiteral("OLD="), QStringLiteral(".png")};
    HomeSyncPersona newerWithPath{persona("p", "P", 2)};
    newerWithPath.prompt.avatarPath = QStringLiteral("images/p.jpg");
    HomeSyncPersona result = HomeSyncMerge::pickPersona(held, newerWithPath);
    EXPECT_FALSE(result.avatarBase64);
    HomeSyncPersona newerBare{persona("p", "P", 2)};
    result = HomeSyncMerge::pickPersona(held, newerBare);
    EXPECT_EQ(result.avatarBase64, "OLD=");
    EXPECT_EQ(result.avatarExt, ".png");
    HomeSyncPersona newerWithData{persona("p", "P", 2), QStringLiteral("NEW="), QStringLiteral(".gif")};
    result = HomeSyncMerge::pickPersona(held, newerWithData);
    EXPECT_EQ(result.avatarBase64, "NEW=");
    EXPECT_EQ(result.prompt.updatedAt, at(2));
}

TEST(HomeSyncMergeMemories, KeysStampsAndTombstones)
{
    // Case and surrounding blanks of the content do not make another memory.
    EXPECT_EQ(HomeSyncMerge::memoryKey(memory("  Likes Tea ", "p1", "").json()), "private|p1|likes tea");
    EXPECT_EQ(HomeSyncMerge::memoryKey(Json{{"content", "x"}, {"scope", "global"}, {"personaId", "p1"}}), "global||x");
    EXPECT_EQ(HomeSyncMerge::memoryKey(Json{{"content", "x"}, {"scope", "lore"}, {"persona_id", "p9"}}), "lore|p9|x");
    EXPECT_EQ(HomeSyncMerge::memoryKey(Json{{"content", "x"}}), "global||x");
    EXPECT_EQ(HomeSyncMerge::memoryStamp(Json{{"createdAt", "2025-01-01T00:00:02.000Z"}, {"updatedAt", "bad"}}), at(2));
    EXPECT_EQ(HomeSyncMerge::memoryStamp(Json::object()), HomeSyncTime::epoch());

    const QList<JsonObject> merged = HomeSyncMerge::mergePersonaMemories(
        {memory("Tea", "p", "2025-01-01T00:00:01.000Z"), memory("coffee", "p", "2025-01-01T00:00:01.000Z")},
        {memory("tea ", "p", "2025-01-01T00:00:03.000Z"), memory("Coffee", "p", "2025-01-01T00:00:01.000Z")});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].json()["content"], "tea ");   // later stamp wins
    EXPECT_EQ(merged[1].json()["content"], "coffee"); // first met on equal stamps

    HomeSyncPersona p{persona("p", "P", 1)};
    p.memories = {memory("a", "p", "2025-01-01T00:00:05.000Z"), memory("b", "p", "2025-01-01T00:00:06.000Z")};
    const HomeSyncPersona kept =
        HomeSyncMerge::withoutDeletedMemories(p, {{"private|p|a", at(5)}, {"private|p|b", at(5)}});
    ASSERT_EQ(kept.memories.size(), 1);
    EXPECT_EQ(kept.memories.first().json()["content"], "b");
}

TEST(HomeSyncMergeCatalogue, EqualTimesKeepTheFirstNameAndTheLargerCount)
{
    const QList<HomeSyncPersonaInfo> merged = HomeSyncMerge::mergePersonaCatalog(
        {HomeSyncPersonaInfo{"p", "First", at(1), 2, false, std::nullopt}},
        {HomeSyncPersonaInfo{"p", "Second", at(1), 5, true, 7}, HomeSyncPersonaInfo{"", "x", at(9)}});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.first().name, "First");
    EXPECT_EQ(merged.first().memoryCount, 5);
    EXPECT_TRUE(merged.first().hasAvatar);
    EXPECT_EQ(merged.first().color, 7);
}
