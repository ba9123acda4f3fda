// The request-line and header-field syntax, the same read from bytes (a
// request head as it came) and from text (a phone's request message).
#include "utils/HttpSyntax.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

namespace
{

// One text with the answer expected from each of the three checks, whichever form it is read in.
struct SyntaxCase {
    const char *text; // UTF-8
    bool token;
    bool target;
    bool value;
};

} // namespace

TEST(HttpSyntax, TokensTargetsAndValuesReadAlikeFromBytesAndText)
{
    // The rows sit on the borders between the rules: a tab is fine in a field value but not in a
    // token, a line break or DEL fails all three, and an empty text is a value but neither token
    // nor target.
    const SyntaxCase cases[] = {
        {"GET", true, false, true},
        {"M-SEARCH", true, false, true},
        {"!#$%&'*+-.^_`|~09azAZ", true, false, true},
        {"", false, false, true},
        {"GET /x", false, false, true},
        {"GET\r\nHost: x", false, false, false},
        {"G\tET", false, false, true},
        {"(GET)", false, false, true},
        {"a:b", false, false, true},
        {"P\xc3\x96ST", false, false, true},
        {"/v1/models?x=1", false, true, true},
        {"/caf\xc3\xa9", false, true, true},
        {"v1/models", false, false, true},
        {"/a b", false, false, true},
        {"/a#b", false, false, true},
        {"/a\x7f", false, false, false},
        {"/a\x01", false, false, false},
        {"a\tb", false, false, true},
        {"a\nb", false, false, false},
    };
    for (const SyntaxCase &c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray bytes(c.text);
        // A letter such as é is two bytes in one form and a single QChar in the other, yet both
        // must get the same answer.
        const QString text = QString::fromUtf8(bytes);
        EXPECT_EQ(HttpSyntax::isToken(QByteArrayView(bytes)), c.token);
        EXPECT_EQ(HttpSyntax::isToken(QStringView(text)), c.token);
        EXPECT_EQ(HttpSyntax::isOriginTarget(QByteArrayView(bytes)), c.target);
        EXPECT_EQ(HttpSyntax::isOriginTarget(QStringView(text)), c.target);
        EXPECT_EQ(HttpSyntax::isFieldValue(QByteArrayView(bytes)), c.value);
        EXPECT_EQ(HttpSyntax::isFieldValue(QStringView(text)), c.value);
    }
    // A NUL inside is no end of the text.
    const QByteArray nul("/a\0b", 4);
    // The explicit length of 4 keeps the NUL and the "b" in the array. A check that stopped at the
    // NUL would see only "/a" and accept it.
    EXPECT_FALSE(HttpSyntax::isOriginTarget(QByteArrayView(nul)));
    EXPECT_FALSE(HttpSyntax::isFieldValue(QByteArrayView(nul)));
}
