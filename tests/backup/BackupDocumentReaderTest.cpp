// The streaming reader of a backup document: rows of the chat tables come out
// one at a time and in order, the memory rows and personas whole, everything
// else skipped; a malformed document fails before its caller commits.
#include "services/backup/BackupDocumentReader.h"
#include "utils/JsonInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

// Tells the reader which top-level keys hold rows to hand out. The kept lists, memory_items and
// system_prompts, are not named here.
bool chatTable(const std::string &key)
{
    return key == "conversations" || key == "messages" || key == "folders";
}

struct Seen {
    std::vector<std::pair<std::string, json>> rows;
};

// Reads a whole text and records each row with its table. If the read throws, the rows delivered
// before that point stay in seen.
BackupDocumentReader::Kept readAll(const std::string &text, Seen &seen)
{
    const BackupDocumentReader::TableCheck isTable = &chatTable;
    const BackupDocumentReader::RowSink sink = [&seen](const std::string &table, const json &row) {
        seen.rows.emplace_back(table, row);
    };
    return BackupDocumentReader::read(text, isTable, sink);
}

TEST(BackupDocumentReader, RowsStreamOutAndTheRestIsKeptOrSkipped)
{
    // Nested braces become a map when each entry is a pair starting with a text, otherwise a list.
    // The conversations key inside "unknown" checks that only top-level tables count, and the
    // largest unsigned 64-bit number checks that big values are not rounded or turned negative.
    const json document = {
        {"format_version", 3},
        {"app_version", "1.0"},
        {"conversations", {{{"id", "c1"}, {"settings", {{"deep", {{"er", {1, 2, {{"x", nullptr}}}}}}}}}}},
        {"unknown", {{"conversations", {{{"id", "not a row"}}}}, {"list", {1, "two", 3.5}}}},
        {"messages", {{{"id", "m1"}, {"content", "héllo"}}, {{"id", "m2"}, {"n", -7}, {"u", 18446744073709551615ULL}}}},
        {"folders", nullptr},
        {"memory_items", {{{"content", "likes tea"}}}},
        {"system_prompts", {{{"id", "p1"}, {"name", "Ada"}}}},
    };
    Seen seen;
    const BackupDocumentReader::Kept kept = readAll(document.dump(), seen);
    // One conversation and two messages. The null folders table is accepted and gives no rows.
    ASSERT_EQ(seen.rows.size(), 3u);
    EXPECT_EQ(seen.rows[0].first, "conversations");
    EXPECT_EQ(seen.rows[0].second, document["conversations"][0]);
    EXPECT_EQ(seen.rows[1].second, document["messages"][0]);
    EXPECT_EQ(seen.rows[2].second, document["messages"][1]);
    EXPECT_EQ(kept.memoryItems, document["memory_items"]);
    EXPECT_EQ(kept.systemPrompts, document["system_prompts"]);
    EXPECT_EQ(BackupDocumentReader::formatVersion(document.dump()), 3);
}

TEST(BackupDocumentReader, MalformedDocumentsAreRefused)
{
    // The brackets are balanced, so only the depth is wrong. They sit under a key that is skipped,
    // which shows that the limit applies there too.
    const std::string deep =
        std::string(JsonInput::kMaxJsonDepth + 1, '[') + std::string(JsonInput::kMaxJsonDepth + 1, ']');
    // The first text breaks off after a complete row, so a caller may already hold rows when the
    // error comes and must not commit before read returns. Wrong shapes are refused even where the
    // JSON itself is valid.
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"not JSON", R"({"messages": [{"id": "m1"}, )"},
        {"trailing bytes", R"({"messages": []} x)"},
        {"a list at the root", R"([{"messages": []}])"},
        {"a text at the root", R"("messages")"},
        {"a table that is no list", R"({"messages": {"id": "m1"}})"},
        {"a table that is a text", R"({"folders": "f1"})"},
        {"a row that is no map", R"({"messages": [{"id": "m1"}, 5]})"},
        {"a row that is a list", R"({"messages": [[1]]})"},
        {"too deep", R"({"unknown": )" + deep + "}"},
    };
    for (const auto &c : cases) {
        Seen seen;
        // The broad type is enough here: what matters is that read does not return normally.
        EXPECT_THROW(readAll(c.text, seen), std::exception) << c.name;
    }
}

TEST(BackupDocumentReader, TheFormatVersionIsReadAlone)
{
    // The field inside a message row does not count. Without one at the top level the version is
    // taken to be 1.
    EXPECT_EQ(BackupDocumentReader::formatVersion(R"({"messages": [{"format_version": 9}]})"), 1);
    // The field is found after the tables as well, so its place in the document does not matter to
    // this call.
    EXPECT_EQ(BackupDocumentReader::formatVersion(R"({"messages": [], "format_version": 4})"), 4);
    // A version that is present but not a whole number is an error. Treating it as absent would
    // make it version 1 and let the document be read as an old one.
    for (const char *bad : {R"({"format_version": "4"})", R"({"format_version": [4]})", R"({"format_version": 4.5})",
                            R"({"format_version": {"v": 4}})", "[]", "{"}) {
        EXPECT_THROW(BackupDocumentReader::formatVersion(bad), std::exception) << bad;
    }
}

// Pulled a few bytes at a time, as the restore reads while it inflates, the
// document reads as the whole text does; the version is handed over when it
// is read, so a caller can stop before the rows that follow it.
TEST(BackupDocumentReader, APulledDocumentReadsAsTheWholeText)
{
    const json document = {
        {"format_version", 3},
        {"conversations", {{{"id", "c1"}, {"title", "Tab\there \"q\" \u00e9"}, {"settings", {{"a", {1, 2}}}}}}},
        {"messages", {{{"id", "m1"}, {"n", -7}, {"f", 2.5}, {"none", nullptr}, {"yes", true}}}},
        {"memory_items", {{{"content", "likes tea"}}}},
        {"skipped", {{"deep", {1, {{"x", "y"}}}}}},
    };
    const std::string text = document.dump();
    Seen whole;
    const BackupDocumentReader::Kept expected = readAll(text, whole);
    // With pieces of one byte each escape, number and keyword is split between reads; 4096 takes
    // the whole document in one.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
        std::size_t at = 0;
        // A source copies at most capacity bytes, returns how many it gave and returns 0 once the
        // text is used up. The position starts again at 0 for each piece size.
        const BackupDocumentReader::Source source = [&](char *buffer, qsizetype capacity) {
            const std::size_t n = std::min({std::size_t(piece), std::size_t(capacity), text.size() - at});
            std::copy_n(text.data() + at, n, buffer);
            at += n;
            return qsizetype(n);
        };
        Seen seen;
        std::vector<qint64> versions;
        const BackupDocumentReader::Kept kept = BackupDocumentReader::read(
            source, &chatTable,
            [&seen](const std::string &table, const json &row) { seen.rows.emplace_back(table, row); },
            [&versions](qint64 v) { versions.push_back(v); });
        EXPECT_EQ(seen.rows, whole.rows) << piece;
        EXPECT_EQ(kept.memoryItems, expected.memoryItems) << piece;
        EXPECT_EQ(kept.formatVersion, std::optional<qint64>(3)) << piece;
        // The single entry shows that the version is announced exactly once per document.
        EXPECT_EQ(versions, std::vector<qint64>{3}) << piece;
    }

    Seen none;
    const BackupDocumentReader::TableCheck isTable = &chatTable;
    const BackupDocumentReader::RowSink sink = [&none](const std::string &table, const json &row) {
        none.rows.emplace_back(table, row);
    };
    // An exception from the version callback leaves read unchanged. It holds back the rows because
    // format_version is the document's first field; rows written ahead of it would already have
    // been delivered.
    EXPECT_THROW(BackupDocumentReader::read(text, isTable, sink, [](qint64) { throw std::runtime_error("newer"); }),
                 std::runtime_error);
    EXPECT_TRUE(none.rows.empty()) << "no row after a refused version";
    EXPECT_EQ(BackupDocumentReader::formatVersion(R"({"format_version": 18446744073709551615})"),
              std::numeric_limits<qint64>::max())
        << "a version past the signed range is newer than any, not -1";
}

// What a read holds at once is capped, here at sizes small enough to show:
// one text or number (stopped while the parser still gathers it, also where
// nothing keeps it), one row with everything in it, each kept list, and the
// fields of any object that is kept.
TEST(BackupDocumentReader, WhatIsHeldAtOnceIsCapped)
{
    BackupDocumentReader::Limits limits;
    // The cap is for one text or number. The next one covers a whole row or kept list, and the
    // last the fields of a single object.
    limits.maxValueBytes = 1024;
    limits.maxHeldBytes = 8192;
    limits.maxObjectKeys = 10;
    // Builds the inside of an object: fields(2, "1") gives "k0":1,"k1":1. The names differ, so
    // each one counts as a field of its own.
    const auto fields = [](int count, const std::string &value) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":") + value;
        return out;
    };
    // 1100 characters are over the cap of 1024, while the 900 of the next text are under it, so
    // that one can fill a row without tripping the value cap.
    const std::string long_text = "\"" + std::string(1100, 'a') + "\"";
    const std::string near_text = "\"" + std::string(900, 'a') + "\"";
    // The row past the held cap has ten fields of 900 characters, 9000 against 8192, and stays
    // within both other limits. In the escape case 600 backslashes stand for 300, so the text
    // decodes to 900 characters; it is refused because its 1200 written bytes are counted.
    const struct {
        const char *name;
        std::string text;
        const char *message; // none: read
    } cases[] = {
        {"a text past the value cap", R"({"messages":[{"content":)" + long_text + "}]}",
         BackupDocumentReader::kValueTooLarge},
        {"a skipped text past it", R"({"unknown":)" + long_text + "}", BackupDocumentReader::kValueTooLarge},
        {"a number past it", R"({"unknown":1)" + std::string(1100, '0') + "}", BackupDocumentReader::kValueTooLarge},
        {"escapes inside a text count", R"({"unknown":")" + std::string(600, '\\') + std::string(600, 'n') + "\"}",
         BackupDocumentReader::kValueTooLarge},
        {"a row past the held cap", R"({"messages":[{)" + fields(10, near_text) + "}]}",
         BackupDocumentReader::kRowTooLarge},
        {"a kept list past it",
         R"({"memory_items":[)" +
             [] {
                 // 200 empty objects take only 599 bytes of text, far below 8192. The list is
                 // still refused, so an element is charged for the memory it occupies and not just
                 // for its characters.
                 std::string items;
                 for (int i = 0; i < 200; ++i)
                     items += i ? ",{}" : "{}";
                 return items;
             }() +
             "]}",
         BackupDocumentReader::kKeptTooLarge},
        {"a row of too many fields", R"({"messages":[{)" + fields(11, "1") + "}]}",
         BackupDocumentReader::kObjectTooWide},
        {"a value in a row with too many", R"({"messages":[{"settings":[{)" + fields(11, "1") + "}]}]}",
         BackupDocumentReader::kObjectTooWide},
        {"a persona with too many", R"({"system_prompts":[{)" + fields(11, "1") + "}]}",
         BackupDocumentReader::kObjectTooWide},
        {"within every cap", R"({"messages":[{)" + fields(9, "1") + "," + R"("content":)" + near_text + "}]}", nullptr},
    };
    for (const auto &c : cases) {
        std::size_t at = 0;
        const BackupDocumentReader::Source source = [&](char *buffer, qsizetype capacity) {
            // At 100 bytes a pull, a long value is spread over many reads, so its size has to be
            // added up across them.
            const std::size_t n = std::min({std::size_t(100), std::size_t(capacity), c.text.size() - at});
            std::copy_n(c.text.data() + at, n, buffer);
            at += n;
            return qsizetype(n);
        };
        Seen seen;
        const BackupDocumentReader::RowSink sink = [&seen](const std::string &table, const json &row) {
            seen.rows.emplace_back(table, row);
        };
        try {
            // The empty braces stand for the version callback, which may be left out.
            BackupDocumentReader::read(source, &chatTable, sink, {}, limits);
            // Reached only when nothing was thrown, which is right just for the case without a
            // message. That one has nine short fields and the content, ten in all, so a row
            // exactly at the field limit passes.
            EXPECT_EQ(c.message, nullptr) << c.name << ": read";
            EXPECT_EQ(seen.rows.size(), 1u) << c.name;
        } catch (const std::runtime_error &error) {
            // If the case that should be read throws, the comparison with "(read)" fails and
            // prints the unexpected error next to it.
            EXPECT_STREQ(error.what(), c.message ? c.message : "(read)") << c.name;
        }
    }
}

} // namespace
