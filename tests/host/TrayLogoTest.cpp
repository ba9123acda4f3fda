// The tray logo drawn in both kinds.
#include "TrayLogo.h"

#include <gtest/gtest.h>

#include <QColor>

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

TEST(TrayLogo, TintingChangesTheInkAndKeepsTheShape)
{
    for (const bool filled : {false, true}) {
        const QImage logo = TrayLogo::makeMenuBarLogo(filled);
        const QImage light = TrayLogo::tinted(logo, QColor(240, 240, 240)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(light.size(), logo.size());
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x) {
                const QRgb before = logo.pixel(x, y);
                const QRgb after = light.pixel(x, y);
                ASSERT_NEAR(qAlpha(after), qAlpha(before), 1) << x << "," << y;
                // Fully drawn pixels carry the new ink.
                if (qAlpha(before) == 255) {
                    ASSERT_EQ(qRed(after), 240) << x << "," << y;
                }
            }
    }
}

TEST(TrayLogo, OnAPanelTheInkSitsInsideARimOfTheOtherColour)
{
    const QImage logo = TrayLogo::makeMenuBarLogo(true);
    const QImage panel =
        TrayLogo::forPanel(logo, Qt::black, QColor(250, 250, 250)).convertToFormat(QImage::Format_ARGB32);
    // Inside the body: the ink, untouched by the rim.
    const QRgb inside = panel.pixel(28, 23);
    EXPECT_EQ(qAlpha(inside), 255);
    EXPECT_EQ(qRed(inside), 0);
    // Just left of the body's edge, where the logo itself is clear: the rim.
    const int y = 16;
    int edge = 0;
    while (edge < 36 && qAlpha(logo.pixel(edge, y)) < 255)
        ++edge;
    ASSERT_GT(edge, 1);
    ASSERT_LT(qAlpha(logo.pixel(edge - 2, y)), 8);
    const QRgb rim = panel.pixel(edge - 2, y);
    EXPECT_GT(qAlpha(rim), 200);
    EXPECT_NEAR(qRed(rim), 250, 2);
    // Far from the logo it stays clear.
    EXPECT_EQ(qAlpha(panel.pixel(35, 0)), 0);
}

} // namespace
