// The theme editor: the theme Save builds, the derived brightness, the
// colour dialog's hex and HSL rules, icon images and the preview values.
#include "models/AppThemeData.h"
#include "providers/AppThemeContext.h"
#include "screens/themes/ThemeColorDialogModel.h"
#include "screens/themes/ThemeEditorModel.h"
#include "screens/themes/ThemeEditorState.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace
{

// Lightness from 0 to 1 of a colour packed as 0xAARRGGBB; alpha plays no part in it.
double lightnessOf(quint32 argb)
{
    return QColor::fromRgba(argb).toHsl().lightnessF();
}

// Gives an opaque packed colour. Packing rounds each channel to eight bits, so lightness read back
// from it is slightly off, and the tests compare with a tolerance of 0.01.
quint32 withLightness(double hue, double saturation, double lightness)
{
    return QColor::fromHslF(hue, saturation, lightness).rgba();
}

// The format is named, so the content is PNG whatever the suffix of the path. A failed write is
// reported with EXPECT because ASSERT cannot be used in a function that returns a value.
QString writePng(const QString &path, QColor color = Qt::red)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

// Gives the icon tests a storage root of their own, with a "picked" folder in it that plays the
// place the user chooses files from.
class ThemeEditorFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        AppPaths::setRootForTesting(home.path());
        ImagePickerHelper::cacheDocsDir();
        ASSERT_TRUE(QDir().mkpath(home.path() + u"/picked"_s));
    }
    void TearDown() override { AppPaths::setRootForTesting(QString()); }

    // Writes the image anew on each call and returns its path, so it can be used directly as an
    // argument.
    QString picked(const QString &name) { return writePng(home.path() + u"/picked/"_s + name); }

    QTemporaryDir home;
};

} // namespace

TEST(ThemeEditorState, NewThemeSavedAtOnceHasTheEditorDefaults)
{
    ThemeEditorState state;
    // Only the description is filled in; the other values checked below are what an untouched
    // editor gives.
    state.description = u"Mine"_s;
    ASSERT_TRUE(state.validationError().isEmpty());
    // The argument is the time of saving in milliseconds since the epoch. A theme without an id
    // takes its id from it, here custom_1700000000123, and createdAt holds the same number.
    const AppTheme theme = state.buildTheme(1700000000123);

    EXPECT_EQ(theme.id, u"custom_1700000000123"_s);
    EXPECT_EQ(theme.name, u"My Theme"_s);
    EXPECT_EQ(theme.author, u"Unknown"_s);
    EXPECT_EQ(theme.version, u"1.0.0"_s);
    // Whole colour sets are compared, so a colour that the editor filled in without being asked
    // would fail the test, not just a wrong seed.
    AppThemeColors seedOnly;
    seedOnly.seedColor = 0xFF673AB7;
    EXPECT_EQ(theme.lightColors, seedOnly);
    EXPECT_EQ(theme.darkColors, seedOnly);
    EXPECT_EQ(theme.bubbleStyle, BubbleStyle::rounded);
    EXPECT_FALSE(theme.fontFamily.has_value());
    EXPECT_TRUE(theme.showProfileImages);
    EXPECT_DOUBLE_EQ(theme.profileImageRadius, 22.0);
    EXPECT_FALSE(theme.customIcons.has_value());
    EXPECT_FALSE(theme.isDarkTheme);
    EXPECT_FALSE(theme.isBuiltIn);
    ASSERT_TRUE(theme.createdAt.has_value());
    EXPECT_EQ(theme.createdAt->millisecondsSinceEpoch(), 1700000000123);
}

TEST(ThemeEditorState, SaveNeedsANameAndThenADescription)
{
    struct Case {
        QString name, description, error;
    };
    // Blank text counts as missing. The second row lacks both texts and gets only the name's
    // error, since the name is checked first.
    for (const Case &c :
         {Case{u""_s, u"d"_s, u"Theme name is required"_s}, Case{u"   "_s, u""_s, u"Theme name is required"_s},
          Case{u"Dusk"_s, u" \t"_s, u"Description is required"_s}, Case{u"Dusk"_s, u"Warm"_s, QString()}}) {
        ThemeEditorState state;
        state.name = c.name;
        state.description = c.description;
        EXPECT_EQ(state.validationError(), c.error) << c.name.toStdString() << "|" << c.description.toStdString();
    }
    // Outer spaces are trimmed when the theme is built, not only when it is validated.
    ThemeEditorState spaced;
    spaced.name = u"  Dusk  "_s;
    spaced.description = u" Warm "_s;
    spaced.author = u"  Ana "_s;
    const AppTheme theme = spaced.buildTheme(1);
    EXPECT_EQ(theme.name, u"Dusk"_s);
    EXPECT_EQ(theme.description, u"Warm"_s);
    EXPECT_EQ(theme.author, u"Ana"_s);
}

TEST(ThemeEditorState, OtherBrightnessIsShiftedAndTextColoursStay)
{
    // Light design: fills towards dark (L × 0.4).
    ThemeEditorState light;
    // 0.9 × 0.4 gives the 0.36 expected in the dark set; hue must survive the shift. The
    // gradient's 0.8 and 0.5 become 0.32 and 0.2 in the same way.
    light.userBubbleColor = withLightness(0.55, 0.6, 0.9);
    light.userBubbleTextColor = 0xFF101010;
    light.gradient = {withLightness(0.1, 0.5, 0.8), withLightness(0.7, 0.5, 0.5)};
    const AppTheme fromLight = light.buildTheme(1);
    EXPECT_EQ(fromLight.lightColors.userBubbleColor, light.userBubbleColor);
    ASSERT_TRUE(fromLight.darkColors.userBubbleColor);
    EXPECT_NEAR(lightnessOf(*fromLight.darkColors.userBubbleColor), 0.36, 0.01);
    EXPECT_NEAR(QColor::fromRgba(*fromLight.darkColors.userBubbleColor).toHsl().hslHueF(), 0.55, 0.01);
    // Text colours are copied to the other set without a shift.
    EXPECT_EQ(fromLight.darkColors.userBubbleTextColor, light.userBubbleTextColor);
    // A colour the user never set stays unset in the derived set too, so no fixed colour is made
    // up for it.
    EXPECT_FALSE(fromLight.darkColors.assistantBubbleColor.has_value());
    ASSERT_TRUE(fromLight.darkColors.backgroundGradient);
    ASSERT_EQ(fromLight.darkColors.backgroundGradient->size(), 2);
    EXPECT_NEAR(lightnessOf(fromLight.darkColors.backgroundGradient->at(0)), 0.32, 0.01);
    EXPECT_NEAR(lightnessOf(fromLight.darkColors.backgroundGradient->at(1)), 0.2, 0.01);

    // Dark design: fills towards light (1 − (1 − L) × 0.4), the designed set is the dark one.
    ThemeEditorState dark;
    dark.designDark = true;
    // 1 − (1 − 0.1) × 0.4 gives the 0.64 expected in the light set.
    dark.scaffoldBackground = withLightness(0.6, 0.3, 0.1);
    // Half transparent on purpose: the shift may change lightness but must carry alpha over.
    dark.settingsListTileColor = QColor::fromHslF(0.3, 0.4, 0.2, 0.5).rgba();
    const AppTheme fromDark = dark.buildTheme(1);
    EXPECT_TRUE(fromDark.isDarkTheme);
    EXPECT_EQ(fromDark.darkColors.scaffoldBackground, dark.scaffoldBackground);
    ASSERT_TRUE(fromDark.lightColors.scaffoldBackground);
    EXPECT_NEAR(lightnessOf(*fromDark.lightColors.scaffoldBackground), 0.64, 0.01);
    ASSERT_TRUE(fromDark.lightColors.settingsListTileColor);
    EXPECT_NEAR(QColor::fromRgba(*fromDark.lightColors.settingsListTileColor).alphaF(), 0.5, 0.01);
}

TEST(ThemeEditorState, EditingKeepsTheIdAndDropsColoursTheEditorDoesNotEdit)
{
    // The stored theme mixes values the editor edits with ones it does not, such as primary and
    // the download count. The two seeds differ so that the test can tell which set was read.
    AppTheme stored;
    stored.id = u"custom_42"_s;
    stored.name = u"Night"_s;
    stored.description = u"Dark one"_s;
    stored.version = u"3.0.0"_s;
    stored.downloadCount = 12;
    stored.previewImageUrl = u"https://example.test/p.png"_s;
    stored.isDarkTheme = true;
    stored.lightColors.seedColor = 0xFF112233;
    stored.darkColors.seedColor = 0xFF445566;
    stored.darkColors.userBubbleColor = 0xFF202030;
    stored.darkColors.primary = 0xFFD16BA5;
    stored.darkColors.appBarBackground = 0xFF000000;
    stored.darkColors.backgroundGradient = QList<quint32>{0xFF010203};
    stored.customIcons = QMap<QString, QString>{{u"input_send"_s, u"/x/send.png"_s}};
    stored.profileImageRadius = 40; // outside the slider's range: kept until the slider moves

    const ThemeEditorState state = ThemeEditorState::fromTheme(stored);
    EXPECT_TRUE(state.designDark);
    EXPECT_EQ(state.seedColor, 0xFF445566u); // the dark set, since the theme is dark
    EXPECT_EQ(state.userBubbleColor, stored.darkColors.userBubbleColor);
    EXPECT_EQ(state.gradient, QList<quint32>{0xFF010203});
    EXPECT_DOUBLE_EQ(state.avatarSize, 40);

    // The state carries the id of the theme it came from, so the time 99 does not turn into a new
    // id.
    const AppTheme saved = state.buildTheme(99);
    EXPECT_EQ(saved.id, u"custom_42"_s);
    // Version, download count, preview image and the colours without an editor row are not carried
    // through the state. They come back as for a new theme, whatever was stored.
    EXPECT_EQ(saved.version, u"1.0.0"_s);
    EXPECT_EQ(saved.downloadCount, 0);
    EXPECT_FALSE(saved.previewImageUrl.has_value());
    EXPECT_FALSE(saved.darkColors.primary.has_value());
    EXPECT_FALSE(saved.darkColors.appBarBackground.has_value());
    EXPECT_DOUBLE_EQ(saved.profileImageRadius, 40);
    EXPECT_EQ(saved.customIcons, stored.customIcons);

    // What Save returns is a theme document that reads back the same.
    EXPECT_EQ(AppTheme::fromJson(saved.toJson()), saved);
}

TEST(ThemeEditorState, HexFormIsSixUpperCaseDigitsWhateverTheAlpha)
{
    EXPECT_EQ(ThemeEditorState::hexOf(0xFF673AB7), u"#673AB7"_s);
    EXPECT_EQ(ThemeEditorState::hexOf(0x00000000), u"#000000"_s);
    // Alpha 0x80 is dropped and the letters come out in upper case.
    EXPECT_EQ(ThemeEditorState::hexOf(0x80abcdef), u"#ABCDEF"_s);
}

TEST(ThemeColorDialog, HexFieldTakesSixDigitsAndKeepsAlpha)
{
    struct Case {
        QString text;
        bool accepted;
    };
    // Leading hashes are stripped, even two of them, and exactly six hex digits must remain.
    // "0x1234", " 12345" and "+12345" are six characters long, and a number parser such as strtoul
    // with base 16 would accept them, so each character has to be checked.
    for (const Case &c :
         {Case{u"#1a2B3c"_s, true}, Case{u"1A2B3C"_s, true}, Case{u"##1A2B3C"_s, true}, Case{u"ABC"_s, false},
          Case{u"#1234567"_s, false}, Case{u"12345G"_s, false}, Case{u"0x1234"_s, false}, Case{u" 12345"_s, false},
          Case{u"+12345"_s, false}, Case{QString(), false}}) {
        ThemeColorDialogModel dialog;
        // Starts from red with alpha 0x80, so that a typed colour which resets alpha is noticed.
        dialog.start(QColor::fromRgba(0x80FF0000));
        const QColor before = dialog.color();
        EXPECT_EQ(dialog.submitHex(c.text), c.accepted) << c.text.toStdString();
        if (c.accepted) {
            // rgb() puts 0xFF in the alpha byte, so the mask leaves the three colour bytes to
            // compare.
            EXPECT_EQ(dialog.color().rgb() & 0xFFFFFF, 0x1A2B3Cu) << c.text.toStdString();
            EXPECT_NEAR(dialog.alpha(), 128 / 255.0, 0.002);
            EXPECT_EQ(dialog.hexText(), c.text); // the field keeps what was typed
        } else {
            // A refused text leaves the whole colour alone, alpha included.
            EXPECT_EQ(dialog.color(), before) << c.text.toStdString();
        }
    }
}

TEST(ThemeColorDialog, SlidersAndPresetsRewriteTheHexField)
{
    ThemeColorDialogModel dialog;
    dialog.start(QColor(u"#673AB7"_s));
    EXPECT_EQ(dialog.hexText(), u"#673AB7"_s);
    // Qt gives the hue as a fraction of the circle while the dialog uses degrees, hence the factor
    // of 360.
    EXPECT_NEAR(dialog.hue(), QColor(u"#673AB7"_s).toHsl().hslHueF() * 360, 0.5);
    // Lightness 0 is black for any hue and saturation, so the expected text is exact.
    dialog.setLightness(0);
    EXPECT_EQ(dialog.hexText(), u"#000000"_s);
    // Alpha is set before the preset is chosen, so that the check below can tell that it was kept.
    dialog.setAlpha(0.25);
    dialog.choosePreset(QColor(u"#4CAF50"_s));
    EXPECT_EQ(dialog.hexText(), u"#4CAF50"_s);
    EXPECT_NEAR(dialog.alpha(), 0.25, 0.001); // a preset keeps alpha
    EXPECT_EQ(dialog.alphaText(), u"25%"_s);
    EXPECT_EQ(ThemeColorDialogModel::presets().size(), 20);
}

TEST(ThemeEditorModel, GradientHoldsFiveAtMostAndAnEmptiedOneIsSavedAsNone)
{
    ThemeEditorModel editor;
    editor.setColor(u"seed"_s, QColor(u"#112233"_s));
    // Seven calls are made and the last two are ignored, since the list is full at five.
    for (int i = 0; i < 7; ++i)
        editor.addGradientColor();
    EXPECT_EQ(editor.gradient().size(), 5);
    EXPECT_FALSE(editor.canAddGradient());
    // An added colour starts out as the seed, which is why the seed was set first.
    EXPECT_EQ(editor.gradient().first().toMap().value(u"hex"_s), u"#112233"_s);
    // Index 4 is the last of five. Removing index 0 then moves this colour to index 3, where it is
    // still the last.
    editor.setGradientColor(4, QColor(u"#ABCDEF"_s));
    editor.removeGradientColor(0);
    EXPECT_TRUE(editor.canAddGradient());
    EXPECT_EQ(editor.gradient().last().toMap().value(u"hex"_s), u"#ABCDEF"_s);
    editor.removeGradientColor(9); // out of range: nothing
    EXPECT_EQ(editor.gradient().size(), 4);
    // Index 0 is removed each time because the list moves up after every removal.
    for (int i = 0; i < 4; ++i)
        editor.removeGradientColor(0);
    // Without a description save() would refuse, and there would be no result to look at.
    editor.setDescription(u"d"_s);
    ASSERT_TRUE(editor.save());
    EXPECT_FALSE(editor.result().lightColors.backgroundGradient.has_value());
}

TEST(ThemeEditorModel, SaveReportsTheMissingTextAndStaysOtherwiseHandsTheThemeOn)
{
    ThemeEditorModel editor;
    // The spies record each emission; messages.at(1).at(0) is the first argument of the second
    // message.
    QSignalSpy messages(&editor, &ThemeEditorModel::message);
    QSignalSpy saved(&editor, &ThemeEditorModel::saved);
    editor.setName(u"  "_s);
    EXPECT_FALSE(editor.save());
    // With the name in place the second try gets as far as the description, so the two refusals
    // give different messages.
    editor.setName(u"Dusk"_s);
    EXPECT_FALSE(editor.save());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).at(0).toString(), u"Theme name is required"_s);
    EXPECT_EQ(messages.at(1).at(0).toString(), u"Description is required"_s);
    EXPECT_EQ(saved.size(), 0);

    editor.setDescription(u"Warm"_s);
    // Alpha 0x40 is replaced here, so 0x40FF8800 is stored as 0xFFFF8800. The list tile below
    // takes the same input and keeps it as it is.
    editor.setColor(u"userBubble"_s, QColor::fromRgba(0x40FF8800)); // no alpha on this row
    editor.setColor(u"listTile"_s, QColor::fromRgba(0x40FF8800));   // alpha allowed here
    // An unknown row name must do no harm: the save below still succeeds and the known rows keep
    // their colours.
    editor.setColor(u"nonsense"_s, QColor(Qt::red));
    editor.setBubbleStyle(u"tail"_s);
    editor.setFontFamily(u"Sora"_s);
    // The size is rounded to a whole number, so 26.6 becomes 27.
    editor.setAvatarSize(26.6);
    ASSERT_TRUE(editor.save());
    EXPECT_EQ(saved.size(), 1);
    const AppTheme &theme = editor.result();
    EXPECT_EQ(theme.lightColors.userBubbleColor, 0xFFFF8800u);
    EXPECT_EQ(theme.lightColors.settingsListTileColor, 0x40FF8800u);
    EXPECT_EQ(theme.bubbleStyle, BubbleStyle::tail);
    EXPECT_EQ(theme.fontFamily, u"Sora"_s);
    EXPECT_DOUBLE_EQ(theme.profileImageRadius, 27);
    EXPECT_TRUE(theme.id.startsWith(u"custom_"_s));

    // A family we do not ship is the system font.
    editor.setFontFamily(u"Comic Sans"_s);
    EXPECT_EQ(editor.fontFamily(), QString());
}

TEST(ThemeEditorModel, PreviewFollowsGradientAvatarSizeAndName)
{
    ThemeEditorModel editor;
    QVariantMap p = editor.preview();
    // Without a gradient the preview's background is the plain surface colour, and the header is
    // the same colour at 85% opacity.
    const QColor surface = editor.previewTheme()->surface();
    EXPECT_EQ(p.value(u"background"_s).value<QColor>(), surface);
    QColor header = surface;
    header.setAlphaF(0.85);
    EXPECT_EQ(p.value(u"headerColor"_s).value<QColor>(), header);
    EXPECT_EQ(p.value(u"userBubble"_s).value<QColor>(), editor.previewTheme()->primary());
    EXPECT_EQ(p.value(u"title"_s).toString(), u"My Theme"_s);

    // Once there is a gradient the header turns fully transparent.
    editor.addGradientColor();
    // A blank name shows the default title in the preview, although save() would refuse it.
    editor.setName(u"   "_s);
    p = editor.preview();
    EXPECT_TRUE(p.value(u"hasGradient"_s).toBool());
    EXPECT_EQ(p.value(u"headerColor"_s).value<QColor>().alpha(), 0);
    EXPECT_EQ(p.value(u"title"_s).toString(), u"My Theme"_s);

    struct Case {
        double size, header, list, bubble;
    };
    // The header and bubble avatars stop growing at 20 while the list avatar takes the full size:
    // 27 gives 20, 27 and 20. At 17 the limit is not reached and all three agree.
    for (const Case &c : {Case{27, 20, 27, 20}, Case{17, 17, 17, 17}}) {
        editor.setAvatarSize(c.size);
        p = editor.preview();
        EXPECT_DOUBLE_EQ(p.value(u"headerAvatarRadius"_s).toDouble(), c.header);
        EXPECT_DOUBLE_EQ(p.value(u"listAvatarRadius"_s).toDouble(), c.list);
        EXPECT_DOUBLE_EQ(p.value(u"bubbleAvatarRadius"_s).toDouble(), c.bubble);
    }
    editor.setBubbleStyle(u"tail"_s);
    p = editor.preview();
    // The tail is the one corner of 4 among the 18s: the third entry for the user and the fourth
    // for the assistant.
    EXPECT_EQ(p.value(u"userCorners"_s).toList(), (QVariantList{18, 18, 4, 18}));
    EXPECT_EQ(p.value(u"assistantCorners"_s).toList(), (QVariantList{18, 18, 18, 4}));

    // Designing for dark draws the preview dark.
    editor.setDesignDark(true);
    EXPECT_TRUE(editor.previewTheme()->dark());
}

TEST_F(ThemeEditorFiles, IconsOfASavedThemeLiveInItsFolderOneFilePerSlot)
{
    ThemeEditorState stored;
    // Giving the state an id makes the editor treat the theme as saved before, so its icons go
    // into a folder named after that id.
    stored.themeId = u"custom_7"_s;
    ThemeEditorModel editor;
    editor.startWith(stored);
    ASSERT_TRUE(editor.pickIcon(u"input_send"_s, QUrl::fromLocalFile(picked(u"a.png"_s))));
    // A second pick for the same slot replaces the first. The copy is named after the slot and not
    // after the picked file, so neither a.png nor b.png appears in the folder.
    ASSERT_TRUE(editor.pickIcon(u"input_send"_s, QUrl::fromLocalFile(picked(u"b.png"_s))));
    const QString folder = AppThemeContext::themeIconFolder() + u"/custom_7"_s;
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{u"input_send.png"_s});
    EXPECT_EQ(editor.state().customIcons.value(u"input_send"_s), folder + u"/input_send.png"_s);

    // Not an image, or a slot that does not exist: nothing changes.
    const QString text = home.path() + u"/picked/notes.png"_s;
    // Plain text behind a .png name, so the refusal has to come from the content.
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_FALSE(editor.pickIcon(u"input_mic"_s, QUrl::fromLocalFile(text)));
    // The slot becomes part of a file name, and this one would lead out of the theme's folder. The
    // picture itself is valid, so the refusal is due to the slot name.
    EXPECT_FALSE(editor.pickIcon(u"../escape"_s, QUrl::fromLocalFile(picked(u"c.png"_s))));
    EXPECT_EQ(editor.state().customIcons.size(), 1);

    // Clearing every slot saves the theme without custom icons; the file stays.
    editor.clearIcon(u"input_send"_s);
    editor.setDescription(u"d"_s);
    ASSERT_TRUE(editor.save());
    // An empty icon map is saved as no value at all, not as an empty map.
    EXPECT_FALSE(editor.result().customIcons.has_value());
    EXPECT_TRUE(QFileInfo::exists(folder + u"/input_send.png"_s));
}

TEST_F(ThemeEditorFiles, UnsavedOrUnsafeThemesPickIntoFreshFolders)
{
    // This theme has no id yet, so there is no folder to share and each pick gets a new one.
    ThemeEditorModel fresh;
    ASSERT_TRUE(fresh.pickIcon(u"home_settings"_s, QUrl::fromLocalFile(picked(u"a.png"_s))));
    // Lets the clock move on, since a custom_ name is built from milliseconds and two picks within
    // the same one could get the same name.
    QThread::msleep(3);
    ASSERT_TRUE(fresh.pickIcon(u"input_mic"_s, QUrl::fromLocalFile(picked(u"b.png"_s))));
    const QString first = QFileInfo(fresh.state().customIcons.value(u"home_settings"_s)).dir().dirName();
    const QString second = QFileInfo(fresh.state().customIcons.value(u"input_mic"_s)).dir().dirName();
    EXPECT_TRUE(first.startsWith(u"custom_"_s));
    EXPECT_TRUE(second.startsWith(u"custom_"_s));
    EXPECT_NE(first, second);
    fresh.setDescription(u"d"_s);
    ASSERT_TRUE(fresh.save());
    ASSERT_TRUE(fresh.result().customIcons.has_value());
    // The map holds a path for each slot, so icons in different folders still end up in one theme.
    EXPECT_EQ(fresh.result().customIcons->size(), 2);

    // An id that could climb out of the icon folder does not name a folder.
    ThemeEditorState odd;
    // Joined to the icon folder as it stands, this id would climb two levels up.
    odd.themeId = u"../../outside"_s;
    ThemeEditorModel editor;
    editor.startWith(odd);
    ASSERT_TRUE(editor.pickIcon(u"input_send"_s, QUrl::fromLocalFile(picked(u"c.png"_s))));
    const QString path = editor.state().customIcons.value(u"input_send"_s);
    // The pick still succeeds, but into a fresh custom_ folder, as for a theme without an id.
    EXPECT_TRUE(path.startsWith(AppThemeContext::themeIconFolder() + u"/custom_"_s)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.path() + u"/outside"_s));
}
