#include "utils/TextCut.h"

#include <gtest/gtest.h>

namespace
{

TEST(TextCut, NeverSplitsASurrogatePair)
{
    // "a😀b": 'a', the pair D83D DE00, 'b' — four UTF-16 units.
    const QString text = u"a\U0001F600b"_qs;
    struct Case {
        qsizetype maxUnits;
        QString expected;
    };
    const Case cases[] = {
        {-3, QString()},        {0, QString()}, {1, u"a"_qs},
        {2, u"a"_qs}, // would end on the high half: the pair goes whole
        {3, u"a\U0001F600"_qs}, {4, text},      {100, text},
    };
    for (const Case &c : cases) {
        const QString cut = cutUtf16Safe(text, c.maxUnits);
        EXPECT_EQ(cut, c.expected) << "maxUnits " << c.maxUnits;
        EXPECT_LE(cut.size(), std::max<qsizetype>(c.maxUnits, 0));
        // Whatever is cut survives a round trip through UTF-8.
        EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut) << "maxUnits " << c.maxUnits;
    }
}

TEST(TextCut, CutNeverEndsOnAHighSurrogate)
{
    // A lone high surrogate at the cut point goes too; a text short enough is
    // returned untouched.
    const QString loneHigh = u"x"_qs + QChar(0xD83D) + u"yz"_qs;
    EXPECT_EQ(cutUtf16Safe(loneHigh, 2), u"x"_qs);
    EXPECT_EQ(cutUtf16Safe(loneHigh, 3), loneHigh.left(3));
    EXPECT_EQ(cutUtf16Safe(loneHigh, 10), loneHigh);
    const QString pairAtEnd = u"ab\U0001F600"_qs;
    EXPECT_EQ(cutUtf16Safe(pairAtEnd, 3), u"ab"_qs);
    EXPECT_EQ(cutUtf16Safe(pairAtEnd, 4), pairAtEnd);
}

} // namespace

namespace
{

TEST(TextCut, TailNeverStartsOnALowSurrogate)
{
    const QString text = u"a\U0001F600b"_qs; // a, D83D DE00, b
    struct Case {
        qsizetype maxUnits;
        QString expected;
    };
    const Case cases[] = {
        {0, QString()},         {1, u"b"_qs}, {2, u"b"_qs}, // would start on the low half: the pair stays out
        {3, u"\U0001F600b"_qs}, {9, text},
    };
    for (const Case &c : cases) {
        const QString tail = tailUtf16Safe(text, c.maxUnits);
        EXPECT_EQ(tail, c.expected) << "maxUnits " << c.maxUnits;
        EXPECT_EQ(QString::fromUtf8(tail.toUtf8()), tail) << "maxUnits " << c.maxUnits;
    }
}

} // namespace
