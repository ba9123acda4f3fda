// Faults found by fuzzing the parsers of outside input. Each input here is also
// a seed of the matching fuzz target (fuzz/corpus/).

#include "models/LMStudioModel.h"
#include "services/ollama/OllamaStreamDecoders.h"
#include "services/openai/ChatCompletionsStreamDecoder.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"
#include "utils/LogRedaction.h"
#include "utils/ModelNotFoundError.h"
#include "utils/NumberRange.h"
#include "utils/StreamLineSplitter.h"
#include "utils/Timestamp.h"
#include "utils/UnslothLoad.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using ordered_json = nlohmann::ordered_json;

// A depth of 2 gives "[[]]": the innermost array is empty and counts as a level.
std::string nestedArrays(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// {"error":{"error":…{"error":<inner>}…}} with `depth` levels.
std::string nestedErrors(int depth, const std::string &inner)
{
    // A depth of 2 around 1 gives {"error":{"error":1}}. A plain inner value adds no level, while
    // an inner object adds one more.
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"error\":";
    text += inner;
    text += std::string(std::size_t(depth), '}');
    return text;
}

TEST(OutsideJson, RefusesNestingBeyondTheLimitAndAcceptsUpToIt)
{
    // Taken from the parser's own constant, so the edge cases move along when the limit changes.
    const int limit = JsonInput::kMaxJsonDepth;
    struct Case {
        int depth;
        bool accepted;
    };
    for (const Case c : {Case{1, true}, Case{limit, true}, Case{limit + 1, false}, Case{100000, false}}) {
        const std::string text = nestedArrays(c.depth);
        // With false as second argument a refusal comes back as a discarded value; without it the
        // same refusal throws. Both ways have to agree on what is accepted.
        EXPECT_EQ(!JsonInput::parse(text, false).is_discarded(), c.accepted) << c.depth;
        if (c.accepted) {
            EXPECT_NO_THROW(JsonInput::parse(text));
        } else {
            EXPECT_THROW(JsonInput::parse(text), ordered_json::parse_error) << c.depth;
        }
    }
    // Objects count like arrays, and malformed input is still malformed.
    EXPECT_TRUE(JsonInput::parse(nestedErrors(limit + 5, "1"), false).is_discarded());
    EXPECT_FALSE(JsonInput::parse(nestedErrors(limit - 1, "1"), false).is_discarded());
    EXPECT_TRUE(JsonInput::parse(std::string("{\"a\":"), false).is_discarded());
    // A number beyond double is refused like other malformed input, never thrown.
    EXPECT_TRUE(JsonInput::parse(std::string("{\"total\":1e999}"), false).is_discarded());
}

TEST(OutsideJson, CountsOnlyBracketsOutsideStringsWhateverTheInputKind)
{
    const int limit = JsonInput::kMaxJsonDepth;
    // Twice the limit, so a counter that took these brackets for nesting would refuse the text.
    const std::string many(std::size_t(limit) * 2, '[');
    struct Case {
        std::string text;
        bool accepted;
    };
    // In the third row the string is a single escaped backslash, so the quote after it closes the
    // string and the arrays that follow do count: the outer bracket and limit - 1 more make
    // exactly the limit. The fourth row has one more level and is refused.
    const std::vector<Case> cases = {
        // Brackets inside strings, escaped quotes and backslashes do not nest.
        {"{\"a\":\"" + many + "\"}", true},
        {"[\"\\\"" + many + "\"]", true},
        {"[\"\\\\\"," + nestedArrays(limit - 1) + "]", true},
        {"[\"\\\\\"," + nestedArrays(limit) + "]", false},
        // An escaped quote does not end the string: what follows is still inside it.
        {"[\"\\\"]" + many + "\"]", true},
        {nestedArrays(limit), true},
        {nestedArrays(limit + 1), false},
    };
    for (const Case &c : cases) {
        // The same text goes in as a string, a view, a C string, a byte array and a pointer pair.
        // The overloads must give one answer, whichever a caller happens to use.
        EXPECT_EQ(!JsonInput::parse(c.text, false).is_discarded(), c.accepted) << c.text.substr(0, 12);
        EXPECT_EQ(!JsonInput::parse(std::string_view(c.text), false).is_discarded(), c.accepted);
        EXPECT_EQ(!JsonInput::parse(c.text.c_str(), false).is_discarded(), c.accepted);
        EXPECT_EQ(!JsonInput::parse(QByteArray::fromStdString(c.text), false).is_discarded(), c.accepted);
        EXPECT_EQ(!JsonInput::parse(c.text.data(), c.text.data() + c.text.size(), false).is_discarded(), c.accepted);
        // A stream has no contiguous text: the parser's own count decides.
        std::istringstream stream(c.text);
        EXPECT_EQ(!JsonInput::parse(stream, false).is_discarded(), c.accepted);
    }
    // The parsed value is the library's own.
    const std::string text = R"({"b":[1,{"c":"]}["}],"a":"\"{"})";
    EXPECT_EQ(JsonInput::parse(text), ordered_json::parse(text));
}

// Ordered documents are built by our own reader (a hashed key look-up for
// wide objects): the value is the library's own for every kind of document,
// repeated keys included (first place, last value), and malformed input is
// still refused.
TEST(OutsideJson, OrderedDocumentsAreTheLibrarysOwnWhateverTheirWidth)
{
    // Builds an object with repeated keys: i % 29 gives k0 to k28 and then k0 to k10 again. k3 is
    // set to 3, then to 32, and last to an object, and must keep its fourth place with that last
    // value. The inner k3 belongs to another object and must not be mixed up with it.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i)
        wide += "\"k" + std::to_string(i % 29) + "\":" + std::to_string(i) + ",";
    wide += "\"k3\":{\"x\":[1,{\"k3\":2}]}}";
    const std::string texts[] = {
        R"({"b":[1,{"c":"]}["}],"a":"\"{"})",
        R"({"a":1,"b":2,"a":3})",
        R"({"a":{"x":1},"a":[true,false,null]})",
        R"([1,-1,18446744073709551615,-9223372036854775808,1.5e300,-0.0,"\u00e9\ud83d\ude00",{},[]])",
        R"("text")",
        "12",
        "null",
        R"({"":0,"":{"":[]}})",
        wide,
    };
    for (const std::string &text : texts) {
        const ordered_json expected = ordered_json::parse(text);
        EXPECT_EQ(JsonInput::parse(text), expected) << text.substr(0, 40);
        // The library's comparison takes 1 and 1.0 as equal; the dumped text also shows a changed
        // number type.
        EXPECT_EQ(JsonInput::parse(text).dump(), expected.dump()) << text.substr(0, 40);
        std::istringstream stream(text);
        EXPECT_EQ(JsonInput::parse(stream).dump(), expected.dump()) << text.substr(0, 40);
    }
    for (const std::string bad : {"{\"a\":1,}", "{\"a\" 1}", "[1,2", "{\"a\":1} x", "", "{\"a\":1e999}"}) {
        EXPECT_TRUE(JsonInput::parse(bad, false).is_discarded()) << bad;
        // The base exception is expected because the library has separate types for a syntax error
        // and for a number out of range.
        EXPECT_THROW(JsonInput::parse(bad), ordered_json::exception) << bad;
    }

    // 100,000 keys (minutes by the library's own key search), the last ten
    // again at the end with new values.
    constexpr int kKeys = 100000;
    std::string many = "{\"known\":{";
    for (int i = 0; i < kKeys; ++i)
        many += "\"c-" + std::to_string(i) + "\":\"" + std::to_string(i) + "\",";
    // The comma is left out after the last pair only, since a trailing one would make the whole
    // text malformed.
    for (int i = kKeys - 10; i < kKeys; ++i)
        many += "\"c-" + std::to_string(i) + "\":\"again\"" + (i + 1 < kKeys ? "," : "");
    many += "}}";
    const ordered_json read = JsonInput::parse(many);
    const ordered_json &known = read.at("known");
    // The ten repeated keys replace their values and add no members.
    ASSERT_EQ(known.size(), std::size_t(kKeys));
    EXPECT_EQ(known.begin().key(), "c-0");
    EXPECT_EQ(known.get_ref<const ordered_json::object_t &>().back().first, "c-" + std::to_string(kKeys - 1));
    EXPECT_EQ(known.at("c-12345"), "12345");
    EXPECT_EQ(known.at("c-" + std::to_string(kKeys - 1)), "again");
    // c-99989 is the last key that is not repeated, so it still has its first value.
    EXPECT_EQ(known.at("c-" + std::to_string(kKeys - 11)), std::to_string(kKeys - 11));
}

TEST(OutsideJson, RedactionSurvivesDeepInputAndCapsItsLine)
{
    // A line of 100,000 brackets is no JSON we accept: it is logged as text.
    const QString brackets = QString::fromStdString(nestedArrays(50000));
    const QString line = redactLogSecrets(brackets);
    // A shorter result shows that the line was cut and not passed on whole.
    EXPECT_LT(line.size(), brackets.size());

    // A value built around parsed pieces can nest deeper than any parse: it is
    // cut off there, and the pretty-printed line stays within its cap.
    ordered_json deep = "x";
    // Each round wraps the value in one more array. Moving it in avoids copying the whole tree on
    // each of the 2000 rounds. Nothing is parsed here, so the parser's depth limit can't stop it
    // and the log writer needs a limit of its own.
    for (int i = 0; i < 2000; ++i)
        deep = ordered_json::array({std::move(deep)});
    const QString logged = jsonEncodeForLog(ordered_json{{"messages", deep}});
    EXPECT_TRUE(logged.contains(QLatin1String("[nested too deep]")));
    EXPECT_LE(logged.size(), 200100);
}

TEST(ModelNotFound, WalksDeeplyNestedErrorsOnce)
{
    // Stays under the parse limit even when the inner value is an object, which adds a level, so
    // the reply is really decoded and walked.
    const int depth = JsonInput::kMaxJsonDepth - 2;
    struct Case {
        std::string inner;
        bool asValue; // the decoded reply
        bool asText;  // the same reply as a data line's text
    };
    // The type field is enough at any of these depths, and so is the message wording. The last row
    // says "model not found" as well, but it speaks of previous_response_id and must not be taken
    // for a missing model.
    for (const Case &c : {
             Case{R"({"type":"model_not_found"})", true, true},
             Case{R"("x")", false, false},
             Case{R"("model foo not found")", true, true},
             // The flag is a field of a decoded reply; its text only names it.
             Case{R"({"stale_previous_response_id":true,"type":"model_not_found"})", false, true},
             Case{R"({"message":"no stored response for previous_response_id; model not found"})", false, false},
         }) {
        const std::string reply = nestedErrors(depth, c.inner);
        // The decoded value and its raw text go through different overloads, which may differ, as
        // in the fourth row.
        EXPECT_EQ(ModelNotFoundError::matches(JsonInput::parse(reply)), c.asValue) << c.inner;
        EXPECT_EQ(ModelNotFoundError::matches(QString::fromStdString(reply)), c.asText) << c.inner;
    }
    // Deeper than any parse accepts: read as text, never walked.
    EXPECT_FALSE(ModelNotFoundError::matches(QString::fromStdString(nestedErrors(50000, "\"x\""))));
}

TEST(OutsideNumbers, ConvertOnlyWhatFits)
{
    // 5000000000 is beyond a 32-bit int, whose largest value is 2147483647.
    EXPECT_EQ(checkedInteger<int>(5000000000LL), std::nullopt);
    EXPECT_EQ(checkedInteger<int>(-7), -7);
    EXPECT_EQ(checkedInteger<qint64>(1e300), std::nullopt);
    EXPECT_EQ(checkedInteger<qint64>(-1e300), std::nullopt);
    EXPECT_EQ(checkedInteger<qint64>(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    // 2 to the power 63 is one more than the largest qint64 and is refused, while its negative is
    // exactly the smallest and fits. Converting a double that doesn't fit is undefined behaviour
    // in C++, so the range has to be tested before the cast.
    EXPECT_EQ(checkedInteger<qint64>(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(checkedInteger<qint64>(-9223372036854775808.0), std::numeric_limits<qint64>::min());
    // The fraction is cut toward zero.
    EXPECT_EQ(checkedInteger<qint64>(-2.9), -2);
    EXPECT_EQ(checkedInteger<qint64>(std::uint64_t(1) << 63), std::nullopt);
    // The sum must be tested before it is formed, because signed overflow is undefined too.
    EXPECT_EQ(checkedSum<qint64>(std::numeric_limits<qint64>::max(), 1), std::nullopt);
    EXPECT_EQ(Json::integerOf<int>(ordered_json(99999977777777000000.0)), std::nullopt);
    // Text is not turned into a number, even when it holds digits.
    EXPECT_EQ(Json::integerOf<int>(ordered_json("12")), std::nullopt);
}

TEST(OutsideNumbers, ServerFieldsOutOfRangeAreUnknownNotWrapped)
{
    for (const char *text : {R"({"data":[{"id":"p","meta":{"n_ctx":99999977777777000000}}]})",
                             R"({"data":[{"id":"p","meta":{"n_ctx":5000000000}}]})",
                             R"({"data":[{"id":"p","meta":{"n_ctx":-1e300,"size":1e300}}]})"}) {
        const QList<LMStudioModel> models = LMStudioModel::parseListResponse(JsonInput::parse(std::string(text)));
        ASSERT_EQ(models.size(), 1) << text;
        // Zero stands for an unknown length here. The model itself stays in the list: one bad
        // field doesn't drop the entry.
        EXPECT_EQ(models[0].maxContextLength, 0) << text;
        // A missing size passes as well; what must not appear is a negative one.
        EXPECT_GE(models[0].sizeBytes.value_or(0), 0) << text;
    }

    // A negative length is treated like one out of range, although -4 would fit the type.
    for (const char *text : {R"({"loaded":true,"context_length":1e300})", R"({"loaded":true,"context_length":-4})",
                             R"({"loaded":true,"context_length":-1e300})"}) {
        EXPECT_EQ(UnslothLoad::loadedContextLength(JsonInput::parse(std::string(text))), std::nullopt) << text;
    }
    // The length is read without a "loaded" field, and 4096.7 is cut to 4096.
    EXPECT_EQ(UnslothLoad::loadedContextLength(JsonInput::parse(std::string(R"({"context_length":4096.7})"))), 4096);

    // One decoder reads both lines, so the refused usage must leave nothing behind that spoils the
    // next.
    ChatCompletionsStreamDecoder decoder;
    const auto huge = decoder.decodeLine(QStringLiteral(
        R"(data: {"choices":[],"usage":{"prompt_tokens":1e300,"completion_tokens":1,"total_tokens":2}})"));
    // One count out of range drops the whole usage, though the other two would fit.
    for (const ChatStreamChunk &chunk : huge.chunks)
        EXPECT_FALSE(chunk.usageIsTokenUsage());
    const auto fine = decoder.decodeLine(
        QStringLiteral(R"(data: {"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7}})"));
    // The valid usage is reported exactly once, not repeated over several chunks.
    EXPECT_EQ(std::count_if(fine.chunks.begin(), fine.chunks.end(),
                            [](const ChatStreamChunk &chunk) { return chunk.usageIsTokenUsage(); }),
              1);
}

TEST(OutsideNumbers, OllamaCountsThatOverflowAreNotReported)
{
    struct Case {
        const char *line;
        bool reported;
    };
    // In the second row each count fits qint64 but their sum is one too many. In the third the
    // prompt count alone is already beyond it.
    for (const Case c : {Case{R"({"done":true,"prompt_eval_count":5,"eval_count":7})", true},
                         Case{R"({"done":true,"prompt_eval_count":9223372036854775807,"eval_count":1})", false},
                         Case{R"({"done":true,"prompt_eval_count":18446744073709551615,"eval_count":1})", false}}) {
        OllamaChatStreamDecoder decoder;
        const auto result = decoder.decodeLine(QString::fromLatin1(c.line));
        const auto usage = std::find_if(result.chunks.begin(), result.chunks.end(),
                                        [](const ChatStreamChunk &chunk) { return chunk.usageIsTokenUsage(); });
        EXPECT_EQ(usage != result.chunks.end(), c.reported) << c.line;
    }

    QList<std::optional<double>> fractions;
    // Collects the fraction of each progress report, so the number of reports can be checked as
    // well as their values.
    const auto record = [&fractions](std::optional<double> fraction, const QString &) { fractions.append(fraction); };
    OllamaPullDecoder::decodeLine(QStringLiteral(R"({"status":"downloading","total":100,"completed":40})"), record);
    // 1e999 is beyond double: the line is no JSON we read, and no NaN comes of it.
    OllamaPullDecoder::decodeLine(QStringLiteral(R"({"status":"downloading","total":1e999,"completed":1e999})"),
                                  record);
    OllamaPullDecoder::decodeLine(QStringLiteral(R"({"status":"downloading","total":1e308,"completed":1e308})"),
                                  record);
    // Three lines went in and two reports came out: the 1e999 line made no call at all.
    ASSERT_EQ(fractions.size(), 2);
    EXPECT_EQ(fractions[0], 0.4);
    // 1e308 is still a finite double, so completed over total is a plain 1.0.
    EXPECT_EQ(fractions[1], 1.0);
}

TEST(OutsideDates, RefusesTimesBeyondTheAcceptedRange)
{
    struct Case {
        const char *text;
        bool accepted;
    };
    // The upper edge is 8640000000000000 milliseconds after 1970, which is midnight UTC on 13
    // September 275760. That instant is accepted and the next millisecond is not. On the other
    // side, year -200000 is inside the range and -300000 is outside.
    for (const Case c :
         {Case{"5300240530", false}, Case{"+275760-09-13T00:00:00Z", true}, Case{"+275760-09-13T00:00:00.001Z", false},
          Case{"-200000-01-01T00:00:00Z", true}, Case{"-300000-01-01T00:00:00Z", false}, Case{"999999-01-01", false},
          Case{"2024-05-01T12:00:00Z", true}}) {
        EXPECT_EQ(Timestamp::fromIso8601(QString::fromLatin1(c.text)).has_value(), c.accepted) << c.text;
    }
    try {
        // A date out of range has to fail like any other bad field, with the key in the path and
        // the limit named in the reason.
        Json::dateTime(ordered_json{{"createdAt", "5300240530"}}, "createdAt");
        FAIL() << "an out-of-range date was read";
    } catch (const JsonFormatError &error) {
        EXPECT_EQ(error.path(), "createdAt");
        EXPECT_NE(error.reason().find("275760"), std::string::npos) << error.reason();
    }
    // 9300000000000000 fits qint64 but lies past the last accepted millisecond, so fitting the
    // type is not enough.
    EXPECT_EQ(Timestamp::fromMillisecondsChecked(9300000000000000LL), std::nullopt);
    EXPECT_EQ(Timestamp::fromMillisecondsChecked(std::numeric_limits<qint64>::min()), std::nullopt);
    // The bound itself is still accepted and is written with the signed six-digit year.
    EXPECT_EQ(Timestamp::fromMillisecondsChecked(8640000000000000LL, true)->toIso8601(),
              u"+275760-09-13T00:00:00.000Z");
}

TEST(OutsideLogs, RedactionIsAFixedPointOfItself)
{
    // Long filler pushes the secrets toward the place where a line is cut, or makes the line long
    // enough to lose its middle.
    const QString filler = QString(700, u'a');
    const QStringList lines = {
        // The cut lands inside a redaction mark or a secret's name.
        filler + QStringLiteral(" Authorization: Bearer abcdefgh"),
        filler + QStringLiteral(" ?token=abcdef&x=1"),
        QStringLiteral("GET /v1?token=secretvalue ") + filler + QStringLiteral(" Cookie: a=b"),
        // Trimming the middle of invalid JSON leaves a valid JSON string.
        QStringLiteral("[\"") + filler + QStringLiteral("\" not json \"") + filler + QStringLiteral("\"]"),
        QStringLiteral("{\"note\":\"") + filler + QStringLiteral("\" } { \"") + filler + QStringLiteral("\"}"),
        // Escaped in JSON, plain once decoded.
        QStringLiteral(R"({"url":"http://h/?\u0074oken=abcdef"})"),
        QStringLiteral("x eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig ") + filler,
        QString(300000, u'b'),
    };
    for (const QString &line : lines) {
        const QString once = redactLogSecrets(line);
        // A line may be redacted more than once, and the second pass must find nothing left to
        // change. This fails if a cut splits a mark, or if the shortened text reads as something
        // else, such as valid JSON, and takes another path.
        EXPECT_EQ(redactLogSecrets(once), once) << line.left(80).toStdString();
        EXPECT_FALSE(once.contains(QLatin1String("abcdef"))) << once.left(200).toStdString();
        EXPECT_LE(once.size(), 200100);
    }
}

TEST(OutsideStreams, KeepsAByteOrderMarkExceptAtTheStartOfTheStream)
{
    const QByteArray bom("\xEF\xBB\xBF");
    // The mark stands at the start of the stream, before the second line, and alone on the last
    // line.
    const QByteArray body = bom + "data: a\n" + bom + "data: b\n\n" + bom + "\n";
    const QString mark(QChar(0xFEFF));
    // Just the first mark is dropped. The later ones are content and stay as U+FEFF, and the blank
    // line between events is kept as an empty string.
    const QStringList expected = {QStringLiteral("data: a"), mark + QStringLiteral("data: b"), QString(), mark};
    // Every split into two reads, so the marks fall at the start of a read too.
    for (qsizetype cut = 0; cut <= body.size(); ++cut) {
        // A fresh splitter for each cut, because it remembers whether the stream has begun. Cuts 0
        // and body.size() make one of the reads empty, and cuts 1 and 2 fall inside the three
        // bytes of the first mark.
        StreamLineSplitter splitter;
        QStringList lines = splitter.feed(QByteArrayView(body).first(cut));
        lines += splitter.feed(QByteArrayView(body).sliced(cut));
        EXPECT_EQ(lines, expected) << cut;
        // A character cut in half by a read must wait for its remaining bytes and not count as a
        // decoding error.
        EXPECT_FALSE(splitter.hasDecodeError());
    }
}

} // namespace
