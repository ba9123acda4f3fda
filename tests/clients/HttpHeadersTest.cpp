/*
 * Checks that converting a TextMap to HttpHeaders and back loses neither order nor values.
 */
#include "models/HttpHeaders.h"

#include <gtest/gtest.h>

namespace
{

TEST(HttpHeaders, TextMapConversionKeepsOrderAndValues)
{
    TextMap map;
    map.insert(QStringLiteral("X-Zeta"), QStringLiteral("1"));
    map.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer k"));
    // The names are deliberately not in alphabetical order, so sorting would show, and the null
    // value checks that an entry without text is kept rather than dropped.
    map.insert(QStringLiteral("X-Alpha"), QString());

    const HttpHeaders headers = HttpHeaders::fromTextMap(map);
    const HttpHeaders expected{{QStringLiteral("X-Zeta"), QStringLiteral("1")},
                               {QStringLiteral("Authorization"), QStringLiteral("Bearer k")},
                               {QStringLiteral("X-Alpha"), QString()}};
    EXPECT_EQ(headers, expected);
    EXPECT_EQ(headers.toTextMap(), map);
    EXPECT_TRUE(HttpHeaders::fromTextMap(TextMap{}).isEmpty());
}

} // namespace
