/*
 * Checks how AvatarPalette picks a primary and a secondary colour from a picture, and when it
 * returns the default pair instead. Most pictures are flat fills, so the expected colour can be
 * worked out by hand. Results are mostly compared as hue, saturation and lightness with a
 * tolerance, because the picked colour is rounded into buckets and then lifted.
 */
#include "utils/AvatarPalette.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The format has to keep alpha, or the transparent fills would turn opaque and no longer test what
// they are for.
QImage filled(QColor color, int side = 96)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

const AvatarPalette kDefaults = AvatarPalette::defaults();

TEST(AvatarPalette, PicturesWithNothingUsableGiveTheDefaults)
{
    EXPECT_EQ(AvatarPalette::fromImage(filled(QColor(0, 0, 255, 120))), kDefaults); // transparent
    EXPECT_EQ(AvatarPalette::fromImage(filled(QColor(224, 172, 105))), kDefaults);  // skin tone
    EXPECT_EQ(AvatarPalette::fromImage(QImage()), kDefaults);
    // A caller's own fallback pair must come back, not the built-in one.
    EXPECT_EQ(AvatarPalette::fromImage(filled(Qt::transparent), 0xFF112233, 0xFF445566),
              AvatarPalette::defaults(0xFF112233, 0xFF445566));
}

TEST(AvatarPalette, GreyFallsToTheLooseSampleAndItsCoolComplement)
{
    const AvatarPalette p = AvatarPalette::fromImage(filled(QColor(128, 128, 128)));
    const PaletteHsl primary = AvatarPalette::toHsl(p.primary);
    // Grey has no hue and reads as 0; its saturation of 0 is raised to 0.35.
    EXPECT_NEAR(primary.h, 0.0, 0.5);
    EXPECT_NEAR(primary.s, 0.35, 0.01);
    const PaletteHsl secondary = AvatarPalette::toHsl(p.secondary);
    // The complement lies 140 degrees further on: 0 gives 140 here, green's 120 gives 260 below,
    // and blue's 240 gives 380, which is 20.
    EXPECT_NEAR(secondary.h, 140.0, 0.5);
    EXPECT_NEAR(secondary.s, 0.55, 0.01);
    EXPECT_NEAR(secondary.l, 0.48, 0.01);
}

TEST(AvatarPalette, OneBlueKeepsTheDefaultSecondaryUnlessItIsTooClose)
{
    const AvatarPalette p = AvatarPalette::fromImage(filled(QColor(0, 0, 255)));
    const PaletteHsl primary = AvatarPalette::toHsl(p.primary);
    EXPECT_NEAR(primary.h, 240.0, 0.5);
    EXPECT_NEAR(primary.s, 0.92, 0.01);                        // lifted
    // Five bits turn 255 into 248, a lightness of 248 / 510 = 0.486; times 0.92 plus 0.08 makes
    // 0.527.
    EXPECT_NEAR(primary.l, 0.92 * (248 / 510.0) + 0.08, 1e-6); // lifted from the 5-bit bucket
    EXPECT_EQ(p.secondary, kDefaults.secondary);

    // A default secondary next to the blue is replaced by the complement; its
    // hue 20 lands in the orange band and becomes 195.
    const AvatarPalette close =
        AvatarPalette::fromImage(filled(QColor(0, 0, 255)), AvatarPalette::kDefaultPrimary, p.primary.toArgb());
    EXPECT_NEAR(AvatarPalette::toHsl(close.secondary).h, 195.0, 0.5);
}

TEST(AvatarPalette, SurroundingsOutweighTheCentre)
{
    QImage image = filled(QColor(20, 160, 90)); // green surroundings
    QPainter painter(&image);
    // The square covers 576 of 9216 pixels, about 6 percent. Its hue is near 314, the green's is
    // 150.
    painter.fillRect(36, 36, 24, 24, QColor(200, 30, 160)); // a magenta centre
    painter.end();
    const AvatarPalette p = AvatarPalette::fromImage(image);
    EXPECT_NEAR(AvatarPalette::toHsl(p.primary).h, 150.0, 3.0);
    EXPECT_GT(AvatarPalette::toHsl(p.secondary).h, 290.0); // the centre is the accent
}

TEST(AvatarPalette, TheAccentMustBeFartherThan48)
{
    const PaletteColor black{0, 0, 0, 1};
    EXPECT_DOUBLE_EQ(AvatarPalette::_colorDistance(black, {48 / 255.0, 0, 0, 1}), 48.0);
    // Distance is measured on the 0 to 255 scale, and exactly 48 is still too close.
    EXPECT_FALSE(AvatarPalette::isDistinctAccent(black, {48 / 255.0, 0, 0, 1}));
    EXPECT_TRUE(AvatarPalette::isDistinctAccent(black, {48.01 / 255.0, 0, 0, 1}));
}

TEST(AvatarPalette, ColourOperations)
{
    EXPECT_NEAR(AvatarPalette::toHsl(AvatarPalette::_complementCool(PaletteColor::fromArgb(0xFF00FF00))).h, 260.0, 0.5);
    const PaletteHsl lifted = AvatarPalette::toHsl(AvatarPalette::_liftForGlass(PaletteColor::fromArgb(0xFF101010)));
    EXPECT_NEAR(lifted.s, 0.35, 1e-9);
    // The lift alone would bring this near-black to about 0.14, so 0.28 is a lower limit.
    EXPECT_NEAR(lifted.l, 0.28, 1e-9);
    EXPECT_EQ(AvatarPalette::towardDefaultSecondary(0xFF2B6CFF), 0xFF2B6CFFu);
    // Black moves 45 percent of the way to 0xFF2B6CFF: 43, 108 and 255 become 19, 49 and 115.
    EXPECT_EQ(AvatarPalette::towardDefaultSecondary(0xFF000000), 0xFF133173u);
    EXPECT_EQ(PaletteColor::fromArgb(0xFF4A9BB5).toArgb(), 0xFF4A9BB5u);
}

TEST(AvatarPalette, FilesDecodeScaledAndFailuresGiveTheDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big.jpg"));
    QImage photo(4000, 3000, QImage::Format_RGB32); // 12 MP
    photo.fill(QColor(30, 170, 60));
    ASSERT_TRUE(photo.save(big, "JPEG", 80));
    // JPEG shifts colours a little, hence the wide tolerance; the fill's own hue is about 133.
    EXPECT_NEAR(AvatarPalette::toHsl(AvatarPalette::fromFile(big).primary).h, 135.0, 8.0);

    const QString junk = dir.filePath(QStringLiteral("junk.png"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A correct PNG signature with no image after it, so the file is recognised by its start and
    // fails only while decoding.
    file.write("\x89PNG\r\n\x1a\n not really");
    file.close();
    const QString empty = dir.filePath(QStringLiteral("empty.png"));
    // Opening for writing is enough to create the file with no bytes in it.
    QFile(empty).open(QIODevice::WriteOnly);
    for (const QString &path : {junk, empty, dir.filePath(QStringLiteral("missing.png")), QString()})
        EXPECT_EQ(AvatarPalette::fromFile(path, 0xFF010203, 0xFF040506),
                  AvatarPalette::defaults(0xFF010203, 0xFF040506));
}

} // namespace
