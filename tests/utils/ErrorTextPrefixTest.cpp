/*
 * Puts failure texts through the prefix removal directly, then once more by way of an exception
 * object.
 */
#include "utils/ErrorText.h"

#include <gtest/gtest.h>

#include <stdexcept>

// What a screen shows of a failure carries no developer's type name in front.
TEST(ErrorTextPrefix, DropsTheExceptionNamesBeforeTheMessage)
{
    // One prefix goes, and only from the very front: the doubled one keeps its second half.
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"Exception: No response from model", "No response from model"},
        {"FormatException: malformed UTF-8 in the reply", "malformed UTF-8 in the reply"},
        {"Connection refused", "Connection refused"},
        {"The Exception: is in the middle", "The Exception: is in the middle"},
        {"Exception: Exception: twice", "Exception: twice"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorText::withoutExceptionPrefix(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
    // Here the name is part of the message itself, so ofException has to strip it too.
    EXPECT_EQ(ErrorText::ofException(std::runtime_error("FormatException: bad JSON")), QStringLiteral("bad JSON"));
}
