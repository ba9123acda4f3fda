// Table tests of the records' JSON forms over the fixtures in fixtures/models.
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/ParamPreset.h"
#include "models/SystemPrompt.h"
#include "support/TestUtil.h"
#include "utils/JsonFormatError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace
{

using Json = nlohmann::ordered_json;

// Malformed fixture text makes the parser throw, which fails the test that asked for it.
Json fixture(const char *name)
{
    return Json::parse(TestUtil::fixture(QStringLiteral("models/") + QLatin1String(name)).toStdString());
}

// Reads with the named record and writes it back, also checking that the record
// read from the written form equals the first one.
Json roundTrip(const std::string &record, const Json &json)
{
    // The generic lambda takes each record's reader and deduces the record type from it, so one
    // body serves the four types. The expectation inside is not fatal, and the written form is
    // still returned for the caller to compare.
    const auto check = [](auto read, const Json &in) {
        const auto value = read(in);
        const Json out = value.toJson();
        EXPECT_EQ(read(out), value);
        return out;
    };
    if (record == "ChatConversation") return check(&ChatConversation::fromJson, json);
    if (record == "ChatMessage") return check(&ChatMessage::fromJson, json);
    if (record == "SystemPrompt") return check(&SystemPrompt::fromJson, json);
    if (record == "ParamPreset") return check(&ParamPreset::fromJson, json);
    // A mistyped name in a table or fixture is reported here instead of passing as an empty
    // result.
    ADD_FAILURE() << "unknown record " << record;
    return {};
}

struct RoundTripCase {
    const char *record;
    const char *file;
};

class RecordRoundTrip : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(RecordRoundTrip, WritesBackTheSameKeysInTheSameOrder)
{
    const Json in = fixture(GetParam().file);
    // Comparing indented text checks key order and number form, and lets a failure show the lines
    // that differ.
    EXPECT_EQ(roundTrip(GetParam().record, in).dump(2), in.dump(2));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RecordRoundTrip,
                         testing::Values(RoundTripCase{"ChatConversation", "conversation_full.json"},
                                         RoundTripCase{"ChatConversation", "conversation_minimal.json"},
                                         RoundTripCase{"ChatMessage", "message_full.json"},
                                         RoundTripCase{"ChatMessage", "message_minimal.json"},
                                         RoundTripCase{"SystemPrompt", "system_prompt_full.json"},
                                         RoundTripCase{"SystemPrompt", "system_prompt_minimal.json"},
                                         RoundTripCase{"ParamPreset", "param_preset_defaults.json"}),
                         [](const auto &info) {
                             // Test names may not contain dots, so conversation_full.json becomes
                             // conversation_full. The part before the dot has to be unique among
                             // the cases.
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

TEST(RecordJson, InvalidInputFailsNamingTheKey)
{
    const Json cases = fixture("invalid_cases.json");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const Json &c : cases) {
        const std::string record = c["record"];
        SCOPED_TRACE(record + ": " + c["why"].get<std::string>());
        try {
            // The written result is ignored, because reading is expected to throw first. An
            // exception of another type is not caught here and fails the test.
            roundTrip(record, c["json"]);
            ADD_FAILURE() << "read without failing";
        } catch (const JsonFormatError &error) {
            EXPECT_EQ(error.path(), c["path"].get<std::string>()) << error.what();
        }
    }
}

TEST(RecordJson, MicrosecondsSurviveInsideRecords)
{
    const ChatMessage message = ChatMessage::fromJson(fixture("message_full.json"));
    // The remainder is the fraction of the second in microseconds; a time kept only to
    // milliseconds would give 123000.
    EXPECT_EQ(message.timestamp.microsecondsSinceEpoch() % 1000000, 123456);
    EXPECT_FALSE(message.timestamp.isUtc());
    EXPECT_TRUE(message.fileAttachments->first().createdAt.isUtc());
    // A local time is written without a zone suffix and with all six fraction digits.
    EXPECT_EQ(message.toJson()["timestamp"], "2024-05-31T16:08:37.123456");
}

} // namespace
