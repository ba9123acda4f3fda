/*
 * Drives the appearance page's model against a real settings provider: a setter is called on the
 * model, then the provider's stored record or the model's view is read back. The fixture moves the
 * app's storage root to a temporary folder and gives the model its provider before a test body
 * runs. The record and the view are checked apart, because some rules change only what is shown
 * and leave the stored value alone. The storage root and the battery probe are process-wide, so
 * the tests that set them put them back at the end.
 */
#include "screens/appearance/AppearanceSettingsModel.h"
#include "models/AppSettings.h"
#include "providers/ThemeProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/settings/SettingsHubModel.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "support/SettingsProviderTestPeer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace
{

class AppearancePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here returns from SetUp only, but gtest then skips the test body and
        // still runs TearDown.
        ASSERT_TRUE(home.isValid());
        // The root is set before the documents folder is cached, so that the cached folder belongs
        // to this test.
        AppPaths::setRootForTesting(home.path());
        // The app caches its documents folder at start; so does the test.
        ImagePickerHelper::cacheDocsDir();
        page.setSettingsProvider(&owner);
    }
    void TearDown() override { AppPaths::setRootForTesting(QString()); }

    // Members are destroyed in reverse order: the page goes before the provider it points to, and
    // the folder goes last.
    QTemporaryDir home;
    SettingsProvider owner;
    AppearanceSettingsModel page;
};

} // namespace

TEST(AppearanceRules, ThemeWarningAndEnterKeyTexts)
{
    struct Case {
        bool builtIn, themeDark, effectiveDark;
        QString warning;
    };
    const QString noDark = u"This custom theme does not support dark mode. Change your theme to enable it."_s;
    const QString noLight = u"This custom theme does not support light mode. Change your theme to enable it."_s;
    // The warning needs a custom theme whose own brightness differs from the effective one. The
    // first two rows share the same mismatch, and only the built-in flag silences the first.
    for (const Case &c :
         {Case{true, false, true, {}}, Case{false, false, true, noDark}, Case{false, true, false, noLight},
          Case{false, true, true, {}}, Case{false, false, false, {}}})
        EXPECT_EQ(AppearanceSettingsModel::themeWarning(c.builtIn, c.themeDark, c.effectiveDark), c.warning);
    EXPECT_EQ(AppearanceSettingsModel::enterKeyDescription(u"send"_s), u"Enter sends · Shift+Enter for a new line"_s);
    EXPECT_EQ(AppearanceSettingsModel::enterKeyDescription(u"newline"_s), u"Enter always starts a new line"_s);
    // A value that is neither "send" nor "newline" still gets a text, the one that depends on the
    // device.
    EXPECT_EQ(AppearanceSettingsModel::enterKeyDescription(u"odd"_s),
              u"Send on a computer keyboard, new line on phone"_s);
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"appearance"_s), SettingsHubModel::Page::AppearanceSettings);
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"imageGeneration"_s), SettingsHubModel::Page::ImageGenerationSettings);
}

TEST_F(AppearancePage, SwitchesFollowTheirRules)
{
    // Low battery mode shows the glass off and keeps it from changing.
    SettingsProviderTestPeer::record(owner).glassEffectsEnabled = true;
    page.setToggle(u"lowBatteryMode"_s, true);
    EXPECT_TRUE(owner.settings().lowBatteryMode);
    EXPECT_FALSE(page.view().glassEffects);
    EXPECT_FALSE(page.view().glassEnabled);
    // The view already says false, so only the stored record can show that this call was ignored:
    // it must still hold true.
    page.setToggle(u"glassEffects"_s, false);
    EXPECT_TRUE(owner.settings().glassEffectsEnabled);

    // Hidden pictures: the rows under the switch do not react.
    page.setToggle(u"hideAvatars"_s, true);
    // The present value is read instead of assumed, and its opposite is requested, so an ignored
    // call shows up whatever the default is.
    const bool header = owner.settings().showChatHeaderAvatar;
    page.setToggle(u"showChatHeaderAvatar"_s, !header);
    EXPECT_EQ(owner.settings().showChatHeaderAvatar, header);
    page.setToggle(u"hideAvatars"_s, false);
    // The same call as before now goes through, which proves that hideAvatars blocked it and not
    // the key.
    page.setToggle(u"showChatHeaderAvatar"_s, !header);
    EXPECT_EQ(owner.settings().showChatHeaderAvatar, !header);

    page.setEnterKeyBehavior(u"send"_s);
    EXPECT_EQ(owner.settings().enterKeyBehavior, u"send"_s);
    // An unknown word is dropped and the last valid choice stays; it does not fall back to a
    // default.
    page.setEnterKeyBehavior(u"sideways"_s);
    EXPECT_EQ(owner.settings().enterKeyBehavior, u"send"_s);
    page.setExpressionSpriteMode(u"panel"_s);
    EXPECT_EQ(owner.settings().expressionSpriteMode, u"panel"_s);

    // 40 is above the slider's range and is stored as its upper limit, 24.
    page.setSlider(u"fontSize"_s, 40);
    EXPECT_DOUBLE_EQ(owner.settings().chatFontSize, 24);
    // The dim value is kept in percent, so 37 reads as "37%" and is not a fraction of 1.
    page.setSlider(u"wallpaperDim"_s, 37);
    EXPECT_EQ(page.view().wallpaperDimText, u"37%"_s);
    page.setThemeMode(u"dark"_s);
    EXPECT_EQ(owner.settings().themeMode, ThemeMode::dark);
    page.setThemeMode(u"purple"_s);
    EXPECT_EQ(owner.settings().themeMode, ThemeMode::dark);

    // The record is changed behind the model's back, and the next view() call must show it. A
    // level that is not set counts as advanced.
    SettingsProviderTestPeer::record(owner).aiExperienceLevel = u"beginner"_s;
    EXPECT_FALSE(page.view().advanced);
    SettingsProviderTestPeer::record(owner).aiExperienceLevel.reset();
    EXPECT_TRUE(page.view().advanced);
}

// A picked picture is copied under the documents folder and stored relative;
// a file that is no picture stores nothing; removing keeps the dim value.
TEST_F(AppearancePage, PicturesAreCopiedAndRemoved)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString picture = outside.filePath(u"me.png"_s);
    ASSERT_TRUE(image.save(picture));
    // The name ends in .png but the content is text, so a check of the suffix alone would let it
    // through.
    const QString notPicture = outside.filePath(u"notes.png"_s);
    QFile text(notPicture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    // Closing writes out the buffered text before the model opens the file.
    text.close();

    EXPECT_FALSE(page.pickPicture(u"user"_s, QUrl::fromLocalFile(notPicture)));
    EXPECT_FALSE(owner.settings().userAvatarPath.has_value());
    ASSERT_TRUE(page.pickPicture(u"wallpaper"_s, QUrl::fromLocalFile(picture)));
    ASSERT_TRUE(owner.settings().chatBackgroundPath.has_value());
    EXPECT_FALSE(QFileInfo(*owner.settings().chatBackgroundPath).isAbsolute());
    EXPECT_TRUE(page.view().hasWallpaper);
    page.setSlider(u"wallpaperDim"_s, 40);
    page.removePicture(u"wallpaper"_s);
    EXPECT_FALSE(page.view().hasWallpaper);
    EXPECT_DOUBLE_EQ(owner.settings().chatBackgroundOverlayOpacity, 40);
}

// The battery setting shows only on a machine with a battery, or while it is on.
TEST(AppearanceBattery, TheLowBatteryRowNeedsABatteryOrBeingOn)
{
    // There is no fixture here, so the test moves the storage root itself and resets it at the
    // end.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    AppPaths::setRootForTesting(home.path());
    for (const bool battery : {false, true}) {
        // The probe is static, so it is replaced before the provider and the page of this round
        // are built.
        AppearanceSettingsModel::setBatteryProbeForTesting([battery] { return battery; });
        SettingsProvider owner;
        AppearanceSettingsModel page;
        page.setSettingsProvider(&owner);
        EXPECT_EQ(page.view().showLowBatteryMode, battery);
        page.setToggle(u"lowBatteryMode"_s, true);
        // Without a battery this call turns a hidden row into a shown one; with a battery the row
        // was there already.
        EXPECT_TRUE(page.view().showLowBatteryMode) << "a mode that is on can be turned off";
    }
    // The probe would otherwise stay in place for later tests in the same process.
    AppearanceSettingsModel::setBatteryProbeForTesting(nullptr);
    AppPaths::setRootForTesting(QString());
}
