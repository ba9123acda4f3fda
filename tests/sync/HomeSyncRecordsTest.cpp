// The snapshot's JSON form: what reads, what is refused whole, what is written.
#include "SyncTestSupport.h"

#include "services/homesync/HomeSyncTime.h"
#include "utils/JsonFormatError.h"

#include <gtest/gtest.h>

using namespace SyncTest;
using Json = nlohmann::ordered_json;

namespace
{

// Json::parse runs first, so malformed text fails there with the library's own exception, and
// fromJson gets well-formed JSON. A JsonFormatError seen in these tests therefore comes from the
// snapshot's readers, not from the parser.
HomeSyncSnapshot readSnapshot(const char *text)
{
    return HomeSyncSnapshot::fromJson(Json::parse(text));
}

// Keys come out in iteration order. Json is ordered_json, which keeps insertion order, so
// comparing this list checks the order in which toJson writes as well as which keys it writes.
// Plain nlohmann::json would return them sorted.
QStringList keysOf(const Json &json)
{
    QStringList out;
    for (auto it = json.begin(); it != json.end(); ++it)
        out.append(QString::fromStdString(it.key()));
    return out;
}

} // namespace

TEST(HomeSyncSnapshotJson, EmptyObjectReadsAsTheEmptySnapshotAndWritesOnlyTheFixedKeys)
{
    const HomeSyncSnapshot empty = readSnapshot("{}");
    EXPECT_TRUE(empty.folders.isEmpty());
    EXPECT_TRUE(empty.conversations.isEmpty());
    EXPECT_FALSE(empty.personasEnabled);
    EXPECT_FALSE(empty.personasUpdatedAt);
    // This asks whether the optional manifest is present at all, which is not the same as a
    // manifest without entries.
    EXPECT_FALSE(empty.known);
    EXPECT_FALSE(empty.fileSync);
    const Json written = empty.toJson();
    // These eight keys are written even when they hold nothing. The optional ones, such as known,
    // files and fileSync, are left out until they carry a value.
    EXPECT_EQ(keysOf(written), QStringList({"folders", "conversations", "deletedConversations", "deletedFolders",
                                            "personaCatalog", "personas", "syncPersonaIds", "personasEnabled"}));
    EXPECT_EQ(written["personasEnabled"], false);
}

TEST(HomeSyncSnapshotJson, LenientFieldsReadAsTheRulesSay)
{
    // None of these oddities may throw. A list field holding a string reads as empty, and list
    // entries of the wrong kind are dropped one by one.
    const HomeSyncSnapshot s = readSnapshot(R"({
        "folders": "x", "conversations": [1, "a"],
        "syncPersonaIds": [1, "", "p1", null],
        "personasUpdatedAt": "not a time",
        "known": {"c1": 5, "c2": "e"},
        "files": [{"path": "", "data": "QQ=="}, {"path": "images/a.png", "data": ""}, {"path": 3, "data": "QQ=="}, 7],
        "wantFiles": ["images/a.png", "", 4], "unavailableFiles": "nope",
        "fileSync": "true"})");
    EXPECT_TRUE(s.folders.isEmpty());
    EXPECT_TRUE(s.conversations.isEmpty());
    // Of the four entries, the number 1 is turned into the text "1", while the empty string and
    // null are dropped.
    EXPECT_EQ(s.syncPersonaIds, QStringList({"1", "p1"}));
    // A string that does not parse as a time leaves the field unset. A number in the same field is
    // refused, as the next test shows.
    EXPECT_FALSE(s.personasUpdatedAt);
    ASSERT_TRUE(s.known);
    // Manifest values are turned into text as well, so the number 5 reads as "5".
    EXPECT_EQ(s.known->value("c1"), "5");
    EXPECT_EQ(s.known->value("c2"), "e");
    ASSERT_EQ(s.files.size(), 1); // an empty path survives reading; empty data does not
    EXPECT_EQ(s.files.first().path, "");
    // Unlike syncPersonaIds, this list does not convert numbers: the 4 is dropped, as is the empty
    // path.
    EXPECT_EQ(s.wantFiles, QStringList({"images/a.png"}));
    EXPECT_TRUE(s.unavailableFiles.isEmpty());
    // The string "true" does not count as true; it takes a JSON boolean to switch this on.
    EXPECT_FALSE(s.fileSync);
    // A known value that is not an object reads as absent, not as an empty manifest.
    EXPECT_FALSE(readSnapshot(R"({"known": []})").known);
    const HomeSyncSnapshot on = readSnapshot(R"({"fileSync": true})");
    EXPECT_TRUE(on.fileSync);
    EXPECT_EQ(on.toJson()["fileSync"], true);
}

TEST(HomeSyncSnapshotJson, RecordsItsReadersRefuseMakeTheWholeSnapshotUnreadable)
{
    // One bad entry is enough to refuse the whole snapshot. The line between lenient and strict
    // runs field by field: a bare string for folders reads as empty, but one for syncPersonaIds
    // throws.
    const char *refused[] = {
        R"({"conversations": [{"conversation": {"id": "c1", "title": "t", "createdAt": "2025-01-01T00:00:00.000"}}]})",
        R"({"conversations": [{"messages": []}]})",
        R"({"syncPersonaIds": "p1"})",
        R"({"personasEnabled": "yes"})",
        R"({"personasUpdatedAt": 5})",
        R"({"deletedFolders": [{"deletedAt": "2025-01-01T00:00:00.000Z"}]})",
        R"({"deletedConversations": [{"id": 4}]})",
        R"({"personaCatalog": [{"id": "p", "memoryCount": "2"}]})",
        R"({"personaCatalog": [{"id": "p", "hasAvatar": 1}]})",
        R"({"personas": [{"prompt": "x"}]})",
    };
    for (const char *text : refused) {
        // All cases share one expectation, so the trace puts the offending text into the failure
        // message.
        SCOPED_TRACE(text);
        EXPECT_THROW(readSnapshot(text), JsonFormatError);
    }
}

TEST(HomeSyncSnapshotJson, RecordsReadWithTheirDefaults)
{
    const HomeSyncSnapshot s = readSnapshot(R"({
        "deletedConversations": [{"id": "c9"}],
        "personaCatalog": [{"color": 4278190335.0, "memoryCount": 2.9}, {"id": "p", "updatedAt": "bad"}]})");
    ASSERT_EQ(s.deletedConversations.size(), 1);
    // A deletion without a time is kept and dated at the epoch, whereas a deletion without an id
    // is refused.
    EXPECT_EQ(s.deletedConversations.first().deletedAt, HomeSyncTime::epoch());
    ASSERT_EQ(s.personaCatalog.size(), 2);
    EXPECT_EQ(s.personaCatalog[0].id, "");
    // 4278190335 is above the signed 32-bit maximum of 2147483647, so this also checks that the
    // colour is not cut or turned negative. It arrives as a floating-point number and must still
    // read as a whole one.
    EXPECT_EQ(s.personaCatalog[0].color, 4278190335LL);
    // The fraction is cut, not rounded: 2.9 gives 2.
    EXPECT_EQ(s.personaCatalog[0].memoryCount, 2);
    EXPECT_EQ(s.personaCatalog[1].updatedAt, HomeSyncTime::epoch());
}

TEST(HomeSyncSnapshotJson, AFullSnapshotReadsBackAsWritten)
{
    // Every optional field is filled so that all sixteen keys get written. A field added to the
    // snapshot should be set here too, or its round trip goes unchecked.
    HomeSyncSnapshot s;
    s.folders = {folder("f1", "Work", 5, {"c1"})};
    s.conversations = {conversation("c1", 10, "Hello", {message("m1", "hi", 1), message("m2", "there", 2)}, "f1")};
    s.deletedConversations = {{"gone", at(3)}};
    s.deletedFolders = {{"fold", at(4)}};
    s.personaCatalog = {HomeSyncPersonaInfo{"p1", "Ada", at(7), 2, true, 0xff00ff00}};
    HomeSyncPersona p{persona("p1", "Ada", 7),
                      QStringLiteral("QUJD"),
                      QStringLiteral(".png"),
                      {memory("likes tea", "p1", "2025-01-01T00:00:01.000Z")}};
    s.personas = {p};
    s.syncPersonaIds = {"p1"};
    s.personasEnabled = true;
    s.personasUpdatedAt = at(8.000001);
    s.known = HomeSyncManifest{{"c1", "1|f1|Hello#2"}};
    s.deletedPersonas = {{"p0", at(1)}};
    s.deletedMemories = {{"private|p1|old", at(2)}};
    s.files = {{"images/a.png", "QQ=="}};
    s.wantFiles = {"attachments/b.pdf"};
    s.unavailableFiles = {"images/c.png"};
    s.fileSync = true;

    const Json written = s.toJson();
    EXPECT_EQ(keysOf(written), QStringList({"folders", "conversations", "deletedConversations", "deletedFolders",
                                            "personaCatalog", "personas", "syncPersonaIds", "personasEnabled",
                                            "personasUpdatedAt", "known", "deletedPersonas", "deletedMemories", "files",
                                            "wantFiles", "unavailableFiles", "fileSync"}));
    // Times travel in UTC, so a peer in another zone compares them right.
    EXPECT_EQ(written["personasUpdatedAt"], "2025-01-01T00:00:08.000001Z");
    // Going through dump and parse tests the real text form, not just the in-memory JSON tree.
    const HomeSyncSnapshot back = HomeSyncSnapshot::fromJson(Json::parse(written.dump()));
    // Comparing the rewritten JSON covers every written field at once, without needing equality on
    // the snapshot type.
    EXPECT_EQ(back.toJson(), written);
    EXPECT_EQ(back.conversations.first().messages.size(), 2);
    EXPECT_EQ(back.personas.first().avatarBase64, "QUJD");
    EXPECT_EQ(back.personasUpdatedAt, s.personasUpdatedAt);
}

TEST(HomeSyncSnapshotJson, CopiesReplaceOnlyWhatTheyName)
{
    HomeSyncSnapshot s;
    s.conversations = {conversation("c1", 1)};
    s.known = HomeSyncManifest{{"c1", "x"}};
    s.files = {{"images/a.png", "QQ=="}};
    s.wantFiles = {"images/b.png"};
    s.fileSync = true;
    s.personasEnabled = true;
    // Replacing the conversations also clears known, files and wantFiles, but leaves the fileSync
    // and personasEnabled switches as they were.
    const HomeSyncSnapshot fewer = s.withConversations({});
    EXPECT_TRUE(fewer.conversations.isEmpty());
    EXPECT_FALSE(fewer.known);
    EXPECT_TRUE(fewer.files.isEmpty());
    EXPECT_TRUE(fewer.wantFiles.isEmpty());
    EXPECT_TRUE(fewer.fileSync);
    EXPECT_TRUE(fewer.personasEnabled);
    // Members not named in the initializer take their defaults, so files is emptied here although
    // the call does not mention it. The manifest and conversations are carried over.
    const HomeSyncSnapshot filed = s.withFiles({.fileSync = false, .unavailableFiles = {"images/x.png"}});
    EXPECT_FALSE(filed.fileSync);
    EXPECT_TRUE(filed.files.isEmpty());
    EXPECT_EQ(filed.unavailableFiles, QStringList({"images/x.png"}));
    EXPECT_TRUE(filed.known);
    EXPECT_EQ(filed.conversations.size(), 1);
}

TEST(HomeSyncTimeText, ReadsZonedAndLocalTextAndRefusesTheRest)
{
    EXPECT_EQ(HomeSyncTime::parse("2025-01-01T00:00:00.000Z"), at(0));
    // 02:00 at two hours ahead of UTC is 00:00 UTC, so both sides must give the same microsecond
    // count.
    EXPECT_EQ(HomeSyncTime::parse("2025-01-01T02:00:00+02:00")->microsecondsSinceEpoch(),
              at(0).microsecondsSinceEpoch());
    // No zone: the reader's local time.
    const Timestamp local = *HomeSyncTime::parse("2025-01-01T00:00:00");
    EXPECT_FALSE(local.isUtc());
    EXPECT_EQ(HomeSyncTime::parse("2025-01-01")->isUtc(), false);
    EXPECT_FALSE(HomeSyncTime::parse("yesterday"));
    // Whole milliseconds are written with three decimals. The full snapshot test shows six when
    // there are microseconds to keep.
    EXPECT_EQ(HomeSyncTime::write(at(1.5)), "2025-01-01T00:00:01.500Z");
}
