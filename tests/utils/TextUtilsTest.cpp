/*
 * Checks small independent helpers against literal inputs: recognising SQLite errors by their
 * message, finding the list inside a JSON reply, mapping selected text back to its Markdown
 * source, naming locales and looking up admin accounts. The admin ids persist between calls, so
 * the test that sets them empties them again at its end.
 */
#include "utils/AppAdminConfig.h"
#include "utils/ImageServerJson.h"
#include "utils/LocaleDisplayNames.h"
#include "utils/SelectionUtils.h"
#include "utils/SqliteErrors.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

TEST(SqliteErrors, UniqueConstraint)
{
    EXPECT_TRUE(isSqliteUniqueConstraint(u"UNIQUE constraint failed: conversations.id"_qs));
    EXPECT_TRUE(isSqliteUniqueConstraint(u"DatabaseException(SQLITE_CONSTRAINT_PRIMARYKEY)"_qs));
    // 1555 is SQLite's extended result code for a primary key violation; here the number has to be
    // enough, as the message names no constraint.
    EXPECT_TRUE(isSqliteUniqueConstraint(u"insert failed (code 1555)"_qs));
    // This message also contains "constraint failed", so matching those words alone would be too
    // broad.
    EXPECT_FALSE(isSqliteUniqueConstraint(u"FOREIGN KEY constraint failed"_qs));
    EXPECT_FALSE(isSqliteUniqueConstraint(u""_qs));
}

TEST(ImageServerJson, JsonAsList)
{
    EXPECT_EQ(jsonAsList(Json::parse(R"([1, 2])")), Json::parse("[1, 2]"));
    // The object under "data" is no list and is passed over; "models" then wins over "items",
    // giving ["a"].
    EXPECT_EQ(jsonAsList(Json::parse(R"({"data": {"x": 1}, "models": ["a"], "items": ["b"]})")),
              Json::parse(R"(["a"])"));
    // An empty list is still a list that was found, unlike the two inputs below, which yield no
    // value.
    EXPECT_EQ(jsonAsList(Json::parse(R"({"result": []})")), Json::array());
    EXPECT_FALSE(jsonAsList(Json::parse(R"({"data": "x"})")));
    EXPECT_FALSE(jsonAsList(Json::parse(R"("x")")));
}

TEST(ImageServerJson, LooksLikeA1111Options)
{
    EXPECT_TRUE(looksLikeA1111Options(Json::parse(R"({"sd_model_checkpoint": "v1-5"})")));
    EXPECT_TRUE(looksLikeA1111Options(Json::parse(R"({"samples_format": "png", "other": 1})")));
    EXPECT_FALSE(looksLikeA1111Options(Json::parse(R"({"SD_VAE": 1})")));
    // The name is an element of an array here, not a key of an object, so it does not count.
    EXPECT_FALSE(looksLikeA1111Options(Json::parse(R"(["sd_vae"])")));
}

TEST(SelectionUtils, ExtractMarkdown)
{
    struct Case {
        const char16_t *selection;
        const char16_t *source;
        const char16_t *expected;
    };
    // In the second case the selection shows "•" where the source has "- ". The result is cut from
    // the source between the first and last matched characters, so the heading's "# " is lost
    // while the inner "- " stays.
    const Case cases[] = {
        // Marks inside the matched stretch stay; those before and after do not.
        {u"bold and code", u"Some **bold** and `code` here.", u"bold** and `code"},
        {u"Title\n• one\n• two", u"# Title\n\n- one\n- two\n", u"Title\n\n- one\n- two"},
        {u"first item second", u"1. first item\n2. second", u"first item\n2. second"},
        // Case-sensitive, so too little matches and the selection comes back.
        {u"BOLD AND CODE", u"Some **bold** and `code` here.", u"BOLD AND CODE"},
        {u"", u"anything", u""},
        {u"  \n ", u"anything", u"  \n "},
        {u"xyz", u"abc", u"xyz"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SelectionUtils::extractMarkdown(QString::fromUtf16(c.selection), QString::fromUtf16(c.source)),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.selection).toStdString();
    }
}

TEST(SelectionUtils, EightyPercentThreshold)
{
    // Nine of ten characters in order is enough; seven of ten is not.
    EXPECT_EQ(SelectionUtils::extractMarkdown(u"abcdefghiZ"_qs, u"abcdefghi"_qs), u"abcdefghi");
    // Seven of ten is 70 %, so the selection comes back whole, XYZ included. The 90 % match above
    // returns source text instead and so loses its Z.
    EXPECT_EQ(SelectionUtils::extractMarkdown(u"abcdefgXYZ"_qs, u"abcdefg"_qs), u"abcdefgXYZ");
}

TEST(LocaleDisplayNames, DisplayName)
{
    // Both "-" and "_" separate the parts, and letter case is ignored. Unknown parts fall back to
    // their code, as in "xx (YY)". The second part is treated as the region, so zh-Hans-CN ends in
    // "(HANS)" and its CN is not shown.
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"de_CH", u"German (Switzerland)"},
        {u"en-GB", u"English (UK)"},
        {u"pt", u"Portuguese"},
        {u"zh-Hans-CN", u"Chinese (Simplified) (HANS)"},
        {u"xx_YY", u"xx (YY)"},
        {u"EN-us", u"English (US)"},
        {u"nb_NO", u"Norwegian Bokmål (Norway)"},
        {u"fil-PH", u"Filipino (Philippines)"},
    };
    for (const auto &[code, name] : cases)
        EXPECT_EQ(LocaleDisplayNames::displayName(QString::fromUtf16(code)), QString::fromUtf16(name));
}

TEST(AppAdminConfig, IsAdmin)
{
    EXPECT_FALSE(AppAdminConfig::isAdmin(std::nullopt));
    EXPECT_FALSE(AppAdminConfig::isAdmin(u"user-1"_qs));
    AppAdminConfig::setAdminAccountIds({u"user-1"_qs});
    EXPECT_TRUE(AppAdminConfig::isAdmin(u"user-1"_qs));
    EXPECT_FALSE(AppAdminConfig::isAdmin(std::nullopt));
    EXPECT_FALSE(AppAdminConfig::isAdmin(u"user-2"_qs));
    AppAdminConfig::setAdminAccountIds({});
}

} // namespace
