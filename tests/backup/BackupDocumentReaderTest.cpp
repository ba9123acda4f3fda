// The streaming reader of a backup document: rows of the chat tables come out
// one at a time and in order, the memory rows and personas whole, everything
// else skipped; a malformed document fails before its caller commits.
#include "services/backup/BackupDocumentReader.h"
#include "utils/JsonInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

bool chatTable(const std::string &key)
{
    return key == "conversations" || key == "messages" || key == "folders";
}

struct Seen {
    std::vector<std::pair<std::string, json>> rows;
};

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
    const std::string deep =
        std::string(JsonInput::kMaxJsonDepth + 1, '[') + std::string(JsonInput::kMaxJsonDepth + 1, ']');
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
        EXPECT_THROW(readAll(c.text, seen), std::exception) << c.name;
    }
}

TEST(BackupDocumentReader, TheFormatVersionIsReadAlone)
{
    EXPECT_EQ(BackupDocumentReader::formatVersion(R"({"messages": [{"format_version": 9}]})"), 1);
    EXPECT_EQ(BackupDocumentReader::formatVersion(R"({"messages": [], "format_version": 4})"), 4);
    for (const char *bad : {R"({"format_version": "4"})", R"({"format_version": [4]})", R"({"format_version": 4.5})",
                            R"({"format_version": {"v": 4}})", "[]", "{"}) {
        EXPECT_THROW(BackupDocumentReader::formatVersion(bad), std::exception) << bad;
    }
}

} // namespace
