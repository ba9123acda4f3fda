// Text written straight from values must be the library's own dump, byte for
// byte: backups and the cloud host's answers are compared with it.
#include "utils/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

namespace
{

std::string libraryDump(const std::string &text)
{
    return nlohmann::ordered_json(text).dump();
}

} // namespace

TEST(JsonText, EveryAsciiByteIsWrittenAsTheLibraryDoes)
{
    for (int b = 0; b < 128; ++b) {
        const std::string text = std::string("a") + char(b) + "z";
        std::string out = "prefix";
        ASSERT_TRUE(JsonText::appendString(out, text)) << b;
        EXPECT_EQ(out, "prefix" + libraryDump(text)) << "byte " << b;
    }
}

TEST(JsonText, WellFormedTextMatchesTheLibrary)
{
    const std::string cases[] = {
        "",
        "plain words",
        std::string("nul\0inside", 10),
        "caf\xC3\xA9 na\xC3\xAFve",              // two-byte
        "\xE6\x9D\xB1\xE4\xBA\xAC \xE2\x80\x94", // three-byte
        "\xF0\x9F\x98\x80 smile",                // four-byte
        "\xEF\xBB\xBF starts with a byte order mark",
        "\xED\x9F\xBF and \xEE\x80\x80", // around the surrogates
        "\xF4\x8F\xBF\xBF last code point",
        "\"quoted\" \\back\\ \t\r\n\b\f \x7F",
        std::string(5000, 'x') + "\n" + std::string(5000, '\x1F'),
    };
    for (const std::string &text : cases) {
        std::string out;
        ASSERT_TRUE(JsonText::appendString(out, text)) << text;
        EXPECT_EQ(out, libraryDump(text));
    }
}

TEST(JsonText, MalformedUtf8IsRefusedLikeTheLibraryAndWritesNothing)
{
    const std::string cases[] = {
        "\x80",             // a continuation alone
        "ab\xC3",           // cut short
        "\xC0\xAF",         // overlong
        "\xE0\x80\xAF",     // overlong three-byte
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xF5\x80\x80\x80", // no such lead
        "\xE2\x82",         // cut short
        "ok \xC3\x28 bad",  // lead without its continuation
    };
    for (const std::string &text : cases) {
        std::string out = "kept";
        EXPECT_FALSE(JsonText::appendString(out, text));
        EXPECT_EQ(out, "kept");
        EXPECT_THROW(libraryDump(text), nlohmann::ordered_json::type_error) << "the library refuses it too";
    }
}

TEST(JsonText, IntegersMatchTheLibrary)
{
    for (const std::int64_t value :
         {std::int64_t(0), std::int64_t(-9), std::int64_t(1700000000000), std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        std::string out;
        JsonText::appendInteger(out, value);
        EXPECT_EQ(out, nlohmann::ordered_json(value).dump());
    }
}
