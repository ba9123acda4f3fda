/*
 * Checks the small records that accompany a reply: timing statistics, token counts, model and
 * runtime details, and file attachments. Half of the work is display text, tested through tables
 * that pair an input with the exact string shown. The rest is reading JSON, where fractions are
 * cut for whole-number fields and missing required counts are errors. The records are plain
 * aggregates, so tests name only the fields that matter and leave the others at their defaults.
 */
#include "models/FileAttachment.h"
#include "models/MessageStats.h"
#include "models/ModelInfo.h"
#include "models/RuntimeInfo.h"
#include "models/TokenUsage.h"
#include "utils/JsonFormatError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

TEST(MessageStats, FormattedTimeToFirstToken)
{
    EXPECT_EQ(MessageStats{.time_to_first_token = 0.25}.formattedTTFT(), u"250 ms");
    // When both values are present, the one in time_to_first_token_seconds wins: 0.5 gives 500 ms,
    // not 250. The extra parentheses keep the comma inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((MessageStats{.time_to_first_token = 0.25, .time_to_first_token_seconds = 0.5}.formattedTTFT()),
              u"500 ms");
    EXPECT_EQ(MessageStats{}.formattedTTFT(), u"N/A");
    // 0.0125 s is 12.5 ms and is shown as 13, so the value is rounded and not cut.
    EXPECT_EQ(MessageStats{.time_to_first_token_seconds = 0.0125}.formattedTTFT(), u"13 ms");
}

TEST(MessageStats, NumbersOfEitherKindAreAccepted)
{
    const MessageStats stats = MessageStats::fromJson(Json::parse(R"({"input_tokens": 12.9, "generation_time": 3})"));
    EXPECT_EQ(stats.input_tokens, 12);
    EXPECT_EQ(stats.generation_time, 3.0);
    // An integer in the input becomes a floating-point field, so 3 is written back as 3.0.
    EXPECT_EQ(stats.toJson()["generation_time"].dump(), "3.0");
    // The empty object is valid and everything stays absent.
    EXPECT_EQ(MessageStats::fromJson(Json::object()), MessageStats{});
}

TEST(TokenUsage, RequiresAllThreeCounts)
{
    EXPECT_EQ(TokenUsage::fromJson(Json::parse(R"({"prompt_tokens": 1.9, "completion_tokens": 2, "total_tokens": 3})")),
              (TokenUsage{1, 2, 3}));
    // The total is not worked out from the other two counts; leaving it out is an error.
    EXPECT_THROW(TokenUsage::fromJson(Json::parse(R"({"prompt_tokens": 1, "completion_tokens": 2})")), JsonFormatError);
}

TEST(ModelInfo, DisplayInfoJoinsWhatIsPresent)
{
    EXPECT_EQ(ModelInfo{.quant = u"Q4_K_M"_qs}.displayInfo(), u"Q4_K_M");
    // The parts appear in the order arch, quant, format, and absent ones leave no stray separator,
    // as the single-part case shows.
    EXPECT_EQ((ModelInfo{.arch = u"llama"_qs, .quant = u"Q8_0"_qs, .format = u"gguf"_qs}.displayInfo()),
              u"llama • Q8_0 • gguf");
    EXPECT_EQ(ModelInfo{}.displayInfo(), u"");
}

TEST(RuntimeInfo, DisplayName)
{
    // Known words are matched anywhere in the name and in lower case only, so METAL comes back
    // unchanged. When a name holds both cpu and cuda, CUDA wins, so the order of the checks
    // matters. An unrecognised name is shown as it is.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, u"Unknown"_qs},
        {u"llama-metal"_qs, u"Metal (GPU)"_qs},
        {u"METAL"_qs, u"METAL"_qs},
        {u"cpu-cuda-runtime"_qs, u"CUDA (GPU)"_qs},
        {u"vulkan"_qs, u"Vulkan (GPU)"_qs},
        {u"llama.cpp-cpu"_qs, u"CPU"_qs},
        {u"mlx"_qs, u"mlx"_qs},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(RuntimeInfo{.name = name}.displayName(), shown) << name.value_or(u"(none)"_qs).toStdString();
}

TEST(FileAttachment, SizeDisplay)
{
    // The unit is chosen from the byte count before rounding. 1048575 bytes is still below one MB,
    // so it is divided by 1024 to 1023.999 and shown as 1024.0 KB.
    const std::pair<qint64, QString> cases[] = {
        {0, u"0 B"_qs},
        {1023, u"1023 B"_qs},
        {1024, u"1.0 KB"_qs},
        {1536, u"1.5 KB"_qs},
        {1048575, u"1024.0 KB"_qs},
        {1048576, u"1.0 MB"_qs},
        {5 * 1048576 + 1, u"5.0 MB"_qs},
    };
    for (const auto &[size, shown] : cases)
        EXPECT_EQ(FileAttachment{.fileSize = size}.fileSizeDisplay(), shown) << size;
}

TEST(FileAttachment, TypeNameAndLabelByExtensionThenType)
{
    struct Case {
        const char16_t *fileName;
        FileAttachmentType type;
        const char16_t *displayName;
        const char16_t *label;
    };
    // A leading dot, a trailing dot or a dot in a folder name does not start an extension, so
    // those rows fall back to the type. Long extensions still pick the display name but not the
    // label: numbers shows Spreadsheet with CSV, while the shorter jsonl keeps its own label.
    const Case cases[] = {
        {u"notes.markdown", FileAttachmentType::text, u"Markdown", u"TXT"},
        {u"report", FileAttachmentType::pdf, u"PDF File", u"PDF"},
        {u"DATA.TSV", FileAttachmentType::csv, u"TSV", u"TSV"},
        {u"budget.xlsx", FileAttachmentType::csv, u"Spreadsheet", u"XLSX"},
        {u"a.jsonl", FileAttachmentType::text, u"JSON", u"JSONL"},
        {u"conf.yml", FileAttachmentType::text, u"YAML", u"YML"},
        {u".bashrc", FileAttachmentType::text, u"Text File", u"TXT"},
        {u"dir.v2/photo", FileAttachmentType::image, u"Image", u"IMG"},
        {u"photo.jpeg", FileAttachmentType::image, u"Image", u"JPEG"},
        {u"sheet.numbers", FileAttachmentType::csv, u"Spreadsheet", u"CSV"},
        {u"trailing.", FileAttachmentType::text, u"Text File", u"TXT"},
    };
    for (const Case &c : cases) {
        const FileAttachment a{.fileName = QString::fromUtf16(c.fileName), .type = c.type};
        EXPECT_EQ(a.typeDisplayName(), QString::fromUtf16(c.displayName)) << a.fileName.toStdString();
        EXPECT_EQ(a.extensionLabel(), QString::fromUtf16(c.label)) << a.fileName.toStdString();
    }
}

TEST(FileAttachment, ReadsEveryTypeNameAndTruncatesTheSize)
{
    for (const FileAttachmentType type :
         {FileAttachmentType::text, FileAttachmentType::csv, FileAttachmentType::pdf, FileAttachmentType::image}) {
        const FileAttachment a{.id = u"a"_qs,
                               .fileName = u"f"_qs,
                               .filePath = u"/f"_qs,
                               .type = type,
                               .fileSize = 10,
                               .createdAt = Timestamp::fromMillisecondsSinceEpoch(5)};
        EXPECT_EQ(FileAttachment::fromJson(a.toJson()), a);
    }
    // The default-built attachment supplies a complete valid object, so that each change below is
    // the only difference being tested.
    Json json = FileAttachment{.createdAt = Timestamp::fromMillisecondsSinceEpoch(5)}.toJson();
    json["fileSize"] = 99.99;
    EXPECT_EQ(FileAttachment::fromJson(json).fileSize, 99);
    EXPECT_EQ(toString(FileAttachmentType::pdf), u"FileAttachmentType.pdf");
    // Type names are case-sensitive, so the capital letter alone makes the value invalid.
    json["type"] = "Text";
    try {
        FileAttachment::fromJson(json);
        FAIL();
    } catch (const JsonFormatError &error) {
        EXPECT_EQ(error.path(), "type");
        // The reason is searched for one supported name only, which leaves the rest of the wording
        // free to change.
        EXPECT_NE(error.reason().find("\"image\""), std::string::npos) << "names the supported values";
    }
}

} // namespace
