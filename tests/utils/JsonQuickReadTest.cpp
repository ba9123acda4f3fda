// The quick JSON reader gives exactly the value the general parser gives, or
// leaves the text to it: never another value, another number type, another
// key order, or a value where the general parser refuses.

#include "utils/JsonQuickRead.h"
#include "utils/JsonInput.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace
{

using json = nlohmann::ordered_json;

// Equal as ordered values, including the kind of each number.
::testing::AssertionResult sameValue(const json &a, const json &b)
{
    if (a.type() != b.type())
        return ::testing::AssertionFailure() << "types " << int(a.type()) << " and " << int(b.type());
    if (a.is_discarded()) return ::testing::AssertionSuccess();
    if (a.dump() != b.dump()) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
    if (a.is_structured()) {
        auto x = a.begin();
        auto y = b.begin();
        for (; x != a.end(); ++x, ++y) {
            if (a.is_object() && x.key() != y.key()) return ::testing::AssertionFailure() << "keys differ";
            const ::testing::AssertionResult inner = sameValue(*x, *y);
            if (!inner) return inner;
        }
    }
    return ::testing::AssertionSuccess();
}

std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    return text + std::string(std::size_t(depth), '}');
}

TEST(JsonQuickRead, GivesTheGeneralParsersValueForEveryInput)
{
    struct Case {
        std::string text;
        // Whether the quick path itself takes it (else it is handed on).
        bool quick;
    };
    const std::vector<Case> cases{
        // What stored documents are made of.
        {R"({"title": "Request 1", "status": "planned", "voterIds": ["seed", "x"], "voteCount": 2, "n": -7})", true},
        {R"({"a":{"b":[1,[2,{"c":null}],true,false]},"e":{},"f":[]})", true},
        {" \t\r\n[ 1 , 2 ]\n ", true},
        {R"("top-level text")", true},
        {"0", true},
        {"-0", true},
        {"123456789012345678", true},
        {"-123456789012345678", true},
        {"true", true},
        {"null", true},
        // A repeated key: first place, last value.
        {R"({"a":1,"b":2,"a":3})", true},
        // Escapes and UTF-8.
        {R"({"q":"say \"hi\"\\ \/ \b\f\n\r\t end"})", true},
        {"\"gr\xC3\xBC\xC3\x9F\xE2\x82\xAC \xF0\x9F\x98\x80 \xED\x9F\xBF \xF4\x8F\xBF\xBF\"", true},
        {"\"\x7f\"", true},
        // Left to the general parser, which reads them.
        {R"({"u":"\u00e9\ud83d\ude00"})", false},
        {"1.5", false},
        {"-2.0e-3", false},
        {"1E3", false},
        {"1234567890123456789", false},
        {"18446744073709551615", false},
        {"-9223372036854775808", false},
        {"\xEF\xBB\xBF{\"bom\":1}", false},
        {nested(JsonInput::kMaxJsonDepth), true},
        // Refused by both.
        {nested(JsonInput::kMaxJsonDepth + 1), false},
        {"", false},
        {"   ", false},
        {"01", false},
        {"-", false},
        {"-x", false},
        {"1.", false},
        {"tru", false},
        {"nulll", false},
        {"[1,]", false},
        {"[1 2]", false},
        {"{\"a\" 1}", false},
        {"{\"a\":1,}", false},
        {"{a:1}", false},
        {"[1]x", false},
        {"\"open", false},
        {"\"tab\there\"", false},
        {"\"bad escape \\x\"", false},
        {"\"overlong \xC0\x80\"", false},
        {"\"surrogate \xED\xA0\x80\"", false},
        {"\"beyond \xF4\x90\x80\x80\"", false},
        {"\"cut \xE2\x82\"", false},
        {"\"stray \x80\"", false},
        {"{\"total\":1e999}", false},
    };
    for (const Case &c : cases) {
        json quick;
        EXPECT_EQ(JsonQuickRead::tryRead(c.text, quick), c.quick) << c.text;
        const json expected = JsonInput::parse<json>(c.text, false);
        EXPECT_TRUE(sameValue(JsonQuickRead::parse(c.text), expected)) << c.text;
        if (c.quick) {
            EXPECT_TRUE(sameValue(quick, expected)) << c.text;
        }
    }
    // A value read out of a larger document gets the depth left to it there.
    json out;
    EXPECT_TRUE(JsonQuickRead::tryRead(nested(10), out, 10));
    EXPECT_FALSE(JsonQuickRead::tryRead(nested(10), out, 9));
    EXPECT_FALSE(JsonQuickRead::tryRead(nested(JsonInput::kMaxJsonDepth + 1), out, 100000));
}

TEST(JsonQuickRead, NamedMembersReadAsTheWholeObjectReadsThem)
{
    // A name asked for twice too.
    const std::vector<std::string> names{"status", "voteCount", "absent", "status"};
    struct Case {
        std::string text;
        bool quick;
    };
    const std::vector<Case> cases{
        {R"({"title": "a \"quoted\" [brace} \\", "status": "planned", "voterIds": ["x", {"y": "]"}], "voteCount": 7})",
         true},
        {R"({"real": 1.5e3, "nested": {"status": "inner"}, "status": null})", true},
        // A repeated name: the last value.
        {R"({"status": "first", "status": "last", "voteCount": -3})", true},
        {R"({})", true},
        {" { \"voteCount\" : 0 } ", true},
        // A named value the quick reader leaves, and texts that are no object.
        {R"({"status": "caf\u00e9"})", false},
        {R"({"voteCount": 2.5})", false},
        {R"(["status", 1])", false},
        {R"({"status": "x"} trailing)", false},
        {R"({"status": "x",})", false},
        {R"({"open": "never closed)", false},
    };
    for (const Case &c : cases) {
        std::vector<std::optional<json>> values;
        ASSERT_EQ(JsonQuickRead::readMembers(c.text, names, values), c.quick) << c.text;
        if (!c.quick) continue;
        const json whole = JsonInput::parse<json>(c.text);
        ASSERT_EQ(values.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto it = whole.find(names[i]);
            ASSERT_EQ(values[i].has_value(), it != whole.end()) << c.text << " " << names[i];
            if (values[i]) {
                EXPECT_TRUE(sameValue(*values[i], *it)) << c.text << " " << names[i];
            }
        }
    }
}

} // namespace
