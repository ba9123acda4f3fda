/*
 * Checks theming from colour arithmetic up to the values that controls receive. Seed colours are
 * turned into tones and schemes, themes go to JSON and back, and a provider picks the current
 * theme by id from the built-ins and a cache folder. The chosen theme and mode reach AppThemeData,
 * which derives the palette, the gradient and the font that the later tests read. The cache test
 * uses the JSON form to write its own files, so a break in the round trip can show up there too.
 * No test leaves state for another: each makes its own provider, data object or temporary folder.
 */
#include "models/AppTheme.h"
#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "services/themes/ThemeService.h"
#include "support/ColourContrast.h"
#include "utils/JsonFormatError.h"
#include "utils/MaterialColorScheme.h"

#include <QFile>
#include <QFont>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using nlohmann::ordered_json;

// Takes the largest of the three channel differences and ignores alpha, so a limit of 2 lets every
// channel be off by up to 2. For example 0xFF65558F against 0xFF67558E differs by 2, 0 and 1,
// which gives 2.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TEST(MaterialColor, TonesHaveTheirLightnessAndKeepTheHue)
{
    // Only the hue is taken from the seed. Chroma is fixed at 36 and the loop supplies the tone,
    // so a drift in hue can't be blamed on the seed's own lightness.
    const MaterialColor::Hct seed = MaterialColor::hctFromArgb(0xFF6750A4);
    for (int tone : {10, 20, 40, 60, 80, 90, 95}) {
        const QRgb c = MaterialColor::argbFromHct(seed.hue, 36, tone);
        // Colours are rounded to 8 bits a channel, so lightness and hue come back slightly off and
        // need a tolerance.
        EXPECT_NEAR(MaterialColor::lstarFromArgb(c), tone, 0.6) << tone;
        EXPECT_NEAR(MaterialColor::hctFromArgb(c).hue, seed.hue, 3.0) << tone;
    }
    // The end tones must be pure white and pure black although a chroma of 36 is still asked for.
    // The mask drops the alpha byte from the comparison.
    EXPECT_EQ(MaterialColor::argbFromHct(seed.hue, 36, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(MaterialColor::argbFromHct(seed.hue, 36, 0) & 0xFFFFFF, 0u);
}

TEST(MaterialColor, TonalSpotSchemeFromTheBaselineSeed)
{
    // The Material 3 baseline colours generated from #6750A4 (tonal spot).
    const auto light = MaterialColor::tonalSpotScheme(0xFF6750A4, false);
    EXPECT_LE(channelDistance(light.role(QStringLiteral("primary")), 0xFF65558F), 2);
    EXPECT_EQ(light.role(QStringLiteral("onPrimary")) & 0xFFFFFF, 0xFFFFFFu);
    const auto dark = MaterialColor::tonalSpotScheme(0xFF6750A4, true);
    EXPECT_LE(channelDistance(dark.role(QStringLiteral("primary")), 0xFFCFBDFE), 2);
    // Lightness runs from 0 to 100, so the two surfaces must sit near opposite ends: under 8 in
    // the dark scheme, about 98 in the light one.
    EXPECT_LT(MaterialColor::lstarFromArgb(dark.role(QStringLiteral("surface"))), 8);
    EXPECT_NEAR(MaterialColor::lstarFromArgb(light.role(QStringLiteral("surface"))), 98, 0.6);
}

TEST(AppTheme, MinimalDocumentReadsWithDefaultsAndRoundTrips)
{
    // The seed is an ARGB value in decimal: 4284955319 is 0xFF673AB7. Author and version are left
    // out, the bubble style is unknown and the radius is an integer, so one document covers a
    // default, a fallback and a number conversion.
    const ordered_json doc = ordered_json::parse(R"({"id":"t1","name":"T","lightColors":{"seedColor":4284955319},
        "darkColors":{"seedColor":4284955319},"profileImageRadius":30,"bubbleStyle":"nope","customIcons":{}})");
    const AppTheme t = AppTheme::fromJson(doc);
    EXPECT_EQ(t.author, QStringLiteral("Unknown"));
    EXPECT_EQ(t.version, QStringLiteral("1.0.0"));
    EXPECT_EQ(t.bubbleStyle, BubbleStyle::rounded);
    EXPECT_DOUBLE_EQ(t.profileImageRadius, 30.0);
    EXPECT_EQ(t.lightColors.seedColor, 0xFF673AB7u);
    const ordered_json written = t.toJson();
    EXPECT_FALSE(written.contains("customIcons")) << "an empty icon map is omitted";
    // The radius was read from the integer 30 but has to be written as a floating-point number.
    EXPECT_TRUE(written["profileImageRadius"].is_number_float());
    AppTheme back = AppTheme::fromJson(written);
    // The empty icon map is not written, so it can't come back from the JSON. Copying it over lets
    // the comparison cover all the other fields.
    back.customIcons = t.customIcons;
    EXPECT_EQ(back, t);

    // A built-in theme has to survive the trip whole, with no field patched before the comparison.
    const AppTheme messenger = ThemeProvider::builtInThemes().at(1);
    EXPECT_EQ(AppTheme::fromJson(messenger.toJson()), messenger);
}

TEST(AppTheme, CreationTimeKeepsMicrosecondsAndBadTimesAreAbsent)
{
    // Six fraction digits are finer than a millisecond: a time held in milliseconds would come
    // back as .123 and fail the string comparison.
    const ordered_json doc = ordered_json::parse(R"({"id":"t","name":"n","lightColors":{"seedColor":1},
        "darkColors":{"seedColor":1},"createdAt":"2024-05-01T12:30:00.123456Z"})");
    const AppTheme t = AppTheme::fromJson(doc);
    ASSERT_TRUE(t.createdAt.has_value());
    EXPECT_EQ(t.toJson()["createdAt"], "2024-05-01T12:30:00.123456Z");
    // Only the time differs from the good document. An unreadable time leaves the optional empty,
    // whereas an unreadable colour rejects the whole theme.
    ordered_json bad = doc;
    bad["createdAt"] = "yesterday";
    EXPECT_FALSE(AppTheme::fromJson(bad).createdAt.has_value());
}

TEST(AppTheme, BadDocumentsFail)
{
    // A seed of the wrong type and, below, missing dark colours must both surface as
    // JsonFormatError. Another exception type, such as the JSON library's own, would fail the
    // check.
    EXPECT_THROW(AppTheme::fromJson(ordered_json::parse(
                     R"({"id":"t","name":"n","lightColors":{"seedColor":"red"},"darkColors":{"seedColor":1}})")),
                 JsonFormatError);
    EXPECT_THROW(AppTheme::fromJson(ordered_json::parse(R"({"id":"t","name":"n","lightColors":{"seedColor":1}})")),
                 JsonFormatError);
}

TEST(ThemeProvider, LoadResolvesIdsAndSkipsCachedBuiltIns)
{
    QTemporaryDir dir;
    // Declared before the provider, so it is destroyed after the provider that was given its
    // address.
    ThemeService cache(dir.path() + QStringLiteral("/themes"));
    ThemeProvider provider(nullptr);
    provider.setThemeService(&cache);
    // A copy of a built-in has every field filled in, so only the id and the two flags need
    // changing. The dark flag matters further down, where light mode is chosen.
    AppTheme custom = ThemeProvider::builtInThemes().first();
    custom.id = QStringLiteral("custom_1");
    custom.isBuiltIn = false;
    custom.isDarkTheme = true;
    cache.cacheTheme(custom);
    // A cached file that claims a built-in id is ignored whatever its name,
    // and one that does not parse is left out.
    AppTheme fakeDefault = custom;
    fakeDefault.id = QStringLiteral("default");
    QFile renamed(cache.cacheFolder() + QStringLiteral("/not_default.json"));
    ASSERT_TRUE(renamed.open(QIODevice::WriteOnly));
    renamed.write(QByteArray::fromStdString(fakeDefault.toJson().dump()));
    // Closing flushes the buffered bytes, so the load below finds a complete file.
    renamed.close();
    QFile damaged(cache.cacheFolder() + QStringLiteral("/damaged.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"id\": ");
    damaged.close();

    provider.load(QStringLiteral("messenger"));
    EXPECT_EQ(provider.currentTheme().bubbleStyle, BubbleStyle::pill);
    // The cache holds three files: custom_1, the one claiming "default" and the damaged one. Only
    // custom_1 counts as installed, and the id list places it after the built-ins.
    EXPECT_EQ(provider.installedThemes().size(), 1);
    EXPECT_EQ(provider.availableThemeIds(),
              (QStringList{QStringLiteral("default"), QStringLiteral("messenger"), QStringLiteral("custom_1")}));

    // The messenger theme is still current here, so an id that can't be resolved must switch to
    // the default and not just leave the old theme in place.
    provider.load(QStringLiteral("deleted_theme"));
    EXPECT_EQ(provider.currentTheme().id, QStringLiteral("default"));

    // A dark custom theme is dark in every mode.
    provider.selectTheme(QStringLiteral("custom_1"));
    provider.setThemeMode(QStringLiteral("light"));
    EXPECT_TRUE(provider.dark());
    EXPECT_TRUE(provider.theme()->dark());

    // The mode is still light from the step above. This theme doesn't force darkness, so the
    // provider has to leave the dark state again.
    provider.selectTheme(QStringLiteral("messenger"));
    EXPECT_FALSE(provider.dark());
    EXPECT_EQ(provider.theme()->primary(), QColor(0xD1, 0x6B, 0xA5));
    EXPECT_EQ(provider.theme()->bubbleRadius(), 28);
    EXPECT_EQ(provider.theme()->backgroundGradient().size(), 3);
}

// Plain controls follow every built-in theme in both modes and stay readable:
// button, field and window text against their backgrounds, the selection's
// text against the selection (at the large-text bar); disabled text is the same colour, faded.
TEST(ThemeProvider, PlainControlsTakeTheThemesColoursReadably)
{
    ThemeProvider provider(nullptr);
    for (const AppTheme &theme : ThemeProvider::builtInThemes()) {
        for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
            provider.selectTheme(theme.id);
            provider.setThemeMode(mode);
            // Bound after both the theme and the mode are set, so the palette belongs to the pair
            // named in the failure message.
            const AppThemeData &data = *provider.theme();
            const QPalette palette = data.controlsPalette();
            const std::string where = QString(theme.id + QLatin1Char('/') + mode).toStdString();
            EXPECT_EQ(palette.color(QPalette::Window), data.scaffoldBackground()) << where;
            EXPECT_EQ(palette.color(QPalette::Highlight), data.primary()) << where;
            // A palette keeps separate colours for each state. This makes sure a button doesn't
            // change colour when its window loses focus.
            EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Button), palette.color(QPalette::Button)) << where;
            // Contrast ratios run from 1 for equal colours to 21 for black on white; 4.5 is the
            // usual minimum for text of normal size.
            EXPECT_GE(contrastRatio(palette.color(QPalette::ButtonText), palette.color(QPalette::Button)), 4.5)
                << where;
            EXPECT_GE(contrastRatio(palette.color(QPalette::Text), palette.color(QPalette::Base)), 4.5) << where;
            EXPECT_GE(contrastRatio(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 4.5)
                << where;
            // The theme's own filled-button pair (a light pink theme's white on pink is 3.3).
            EXPECT_GE(contrastRatio(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), 3.0)
                << where;
            // QColor lightness goes from 0 to 255, so 128 splits it in half and the window colour
            // must fall on the side that the dark flag names.
            EXPECT_EQ(palette.color(QPalette::Window).lightness() < 128, data.dark()) << where;
            const QColor disabled = palette.color(QPalette::Disabled, QPalette::ButtonText);
            // rgb() leaves out the alpha, so this compares the plain colour, and the fading is
            // checked separately below.
            EXPECT_EQ(disabled.rgb(), data.onSurface().rgb()) << where;
            EXPECT_LT(disabled.alphaF(), 0.5) << where;
        }
    }
}

TEST(AppThemeData, FontIsTheDesktopsSizeTimesTheTextScaleInTheThemesFamily)
{
    QFont points(QStringLiteral("DejaVu Sans"));
    points.setPointSizeF(9);
    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(13);
    // A QFont has its size either in points or in pixels and reports -1 for the other, so each
    // case expects -1 in one of its two size fields.
    struct Case {
        QFont base;
        double scale;
        // Empty means the theme names no family, and the base font's own family must stay.
        QString themeFamily;
        double pointSize; // -1 where the size is in pixels
        int pixelSize;
        QString family;
    };
    // Point sizes keep their fraction: 9 times 1.25 is 11.25. Pixel sizes are whole numbers with
    // halves going up: 13 times 1.5 is 19.5 and becomes 20, 13 times 0.5 is 6.5 and becomes 7.
    const Case cases[] = {
        {points, 1.0, {}, 9, -1, QStringLiteral("DejaVu Sans")},
        {points, 1.5, {}, 13.5, -1, QStringLiteral("DejaVu Sans")},
        {points, 0.1, {}, 4.5, -1, QStringLiteral("DejaVu Sans")}, // the scale's floor, 0.5
        {points, 1.25, QStringLiteral("DejaVu Serif"), 11.25, -1, QStringLiteral("DejaVu Serif")},
        {pixels, 1.5, {}, -1, 20, QStringLiteral("DejaVu Sans")},
        {pixels, 0.5, QStringLiteral("DejaVu Serif"), -1, 7, QStringLiteral("DejaVu Serif")},
    };
    for (const Case &c : cases) {
        AppThemeData data;
        data.apply(ThemeProvider::builtInThemes().first(), false, c.themeFamily);
        data.setBaseFont(c.base);
        data.setTextScale(c.scale);
        const QFont font = data.font();
        const std::string where = QStringLiteral("%1 x%2").arg(c.base.toString()).arg(c.scale).toStdString();
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.pointSize) << where;
        EXPECT_EQ(font.pixelSize(), c.pixelSize) << where;
        EXPECT_EQ(font.family(), c.family) << where;
    }
}

TEST(AppThemeData, AChangeOfBaseFontIsAnnounced)
{
    AppThemeData data;
    QFont base = data.font();
    // Starting from the current font and altering its size makes the first call below a real
    // change.
    base.setPointSizeF(base.pointSizeF() + 3);
    int changes = 0;
    QObject::connect(&data, &AppThemeData::changed, [&] { ++changes; });
    data.setBaseFont(base);
    // The second call passes the same font, so it must not announce anything and the count stays
    // at 1.
    data.setBaseFont(base);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(data.font(), base);
}

} // namespace
