// The tray logo drawn in both kinds.
#include "TrayLogo.h"

#include <gtest/gtest.h>

namespace
{

// Alpha at a point given in logo points (origin bottom left).
int alphaAt(const QImage &logo, double x, double y)
{
    return qAlpha(logo.pixel(int(x * 2), int((18 - y) * 2)));
}

TEST(TrayLogo, OutlineAndFilledDifferInBodyAndTextLines)
{
    const QImage outline = TrayLogo::makeMenuBarLogo(false);
    const QImage filled = TrayLogo::makeMenuBarLogo(true);
    ASSERT_EQ(outline.size(), QSize(36, 36));
    ASSERT_EQ(filled.size(), QSize(36, 36));
    ASSERT_TRUE(outline.hasAlphaChannel());

    struct Case {
        double x, y;
        bool inOutline, inFilled;
    };
    const Case cases[] = {
        {14.0, 6.5, false, true},   // inside the body, clear of the text lines
        {5.0, 8.85, true, false},   // on a text line: drawn in the outline, cut out of the filled logo
        {8.0, 13.45, true, false},  // the top text line
        {1.15, 10.0, true, true},   // the body's left edge
        {15.15, 15.55, true, true}, // the large sparkle's centre
        {0.3, 0.3, false, false},   // the corner stays clear
        {17.7, 2.0, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(alphaAt(outline, c.x, c.y) > 128, c.inOutline) << c.x << "," << c.y;
        EXPECT_EQ(alphaAt(filled, c.x, c.y) > 128, c.inFilled) << c.x << "," << c.y;
    }
    // Drawn in black only.
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 36; ++x) {
            const QRgb p = filled.pixel(x, y);
            EXPECT_EQ(qRed(p) | qGreen(p) | qBlue(p), 0);
        }
}

} // namespace
