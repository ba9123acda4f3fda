// The appearance page, the themes page and the theme editor shown in a
// window: they draw without QML warnings, the editor's Save reaches the
// themes page and the app's colours, and pictures go to the screenshots folder.
#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "services/themes/ThemeService.h"
#include "support/ShownQmlView.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace
{
// The run's tag in picture names (the X server run writes beside the offscreen one).
QString themesShotTag()
{
    // An unset variable reads as an empty string, so both cases give no suffix; a tag of "x" gives
    // "-x".
    const QString tag = qEnvironmentVariable("PARVEL_SCREENSHOT_TAG");
    return tag.isEmpty() ? QString() : u'-' + tag;
}

// List delegates have no QObject parent, so they are looked up through the visual tree.
QQuickItem *findShownItem(QQuickItem *under, const QString &name)
{
    // Searches depth first and returns the first match, or null when there is none.
    // QObject::findChild follows object parents and would miss these items.
    if (!under) return nullptr;
    if (under->objectName() == name) return under;
    for (QQuickItem *child : under->childItems()) {
        if (QQuickItem *found = findShownItem(child, name)) return found;
    }
    return nullptr;
}

// These tests work on the app's one ThemeProvider, not on a copy. SetUp points it at a service in
// the temporary folder, and TearDown has to undo whatever a test left in it.
class ThemeScreensView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        AppPaths::setRootForTesting(home.path());
        ImagePickerHelper::cacheDocsDir();
        // The backend is started and signed in before the provider gets the service that uses it.
        cloud.initializeApp();
        cloud.signInAnonymously();
        // The offscreen platform is given the software renderer, so windows can be grabbed without
        // a GPU. Qt wants the graphics API chosen before the first window sets up its scene graph.
        if (QGuiApplication::platformName() == u"offscreen"_s)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Screens read the app's one provider; it keeps its cache in this test's folder.
        ThemeProvider::instance().setThemeService(&service);
        // Loads a known theme and fixes the mode, so the pictures do not depend on the machine's
        // own light or dark setting.
        ThemeProvider::instance().load(u"default"_s);
        ThemeProvider::instance().setThemeMode(u"light"_s);
    }
    void TearDown() override
    {
        // The app's provider outlives the test: it goes back to a fresh install's state.
        ThemeProvider &themes = ThemeProvider::instance();
        // Goes through a copy of the list, because each removal changes the provider's own list
        // while the loop runs.
        for (const AppTheme &theme : QList<AppTheme>(themes.installedThemes()))
            themes.removeDownloadedTheme(theme.id);
        themes.selectTheme(u"default"_s);
        themes.setThemeMode(u"system"_s);
        // The service is a member of the fixture and is destroyed after TearDown, so the provider
        // must let go of it here. It comes after the removals, which still work on the installed
        // themes.
        themes.setThemeService(nullptr);
        AppPaths::setRootForTesting(QString());
    }
    // Saves the window at two widths, for example as name-700.png and name-1200.png, and leaves it
    // 1200 wide. An ASSERT that fails here ends only this helper; the calling test goes on with
    // the failure recorded.
    void shoot(ShownQmlView &shown, const QString &name)
    {
        const QString dir = TestPaths::binaryDir() + u"/screenshots"_s;
        QDir().mkpath(dir);
        for (int width : {700, 1200}) {
            shown.view.resize(width, 900);
            // Gives the page time to lay itself out at the new width before the picture is taken.
            QTest::qWait(150);
            const QImage picture = shown.view.grabWindow();
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(picture.save(dir + u"/%1-%2%3.png"_s.arg(name).arg(width).arg(themesShotTag())));
        }
    }
    QVariantMap withSettings()
    {
        // The cast makes the variant hold a plain QObject pointer, the type the property is handed
        // over as.
        return {{u"settingsProvider"_s, QVariant::fromValue(static_cast<QObject *>(&owner))}};
    }

    // The order of these members matters. The cloud and the service build their paths from home,
    // and the service takes the cloud's address, so home comes first; destruction runs the other
    // way round.
    QTemporaryDir home;
    LocalCloudBackend cloud{home.path() + u"/cloud"_s};
    ThemeService service{home.path() + u"/themes"_s, &cloud};
    SettingsProvider owner;
};

// The theme mode's segments follow the user's text size while the page is shown.
TEST_F(ThemeScreensView, TheModeSegmentsFollowTheTextSizeAtOnce)
{
    AppThemeData &theme = *ThemeProvider::instance().theme();
    // The theme object belongs to the app's provider and TearDown does not reset its text scale,
    // so the test remembers it and puts it back.
    const double before = theme.textScale();
    ShownQmlView shown(u"AppearanceSettingsScreen"_s, withSettings(), QSize(1200, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QQuickItem *segment = findShownItem(shown.view.contentItem(), u"segment_light"_s);
    ASSERT_NE(segment, nullptr);
    ASSERT_FALSE(segment->childItems().isEmpty());
    // The label is taken as the segment's first visual child, so putting another item before it in
    // the segment breaks this test.
    QQuickItem *label = segment->childItems().first();
    const auto pixelSize = [&] { return label->property("font").value<QFont>().pixelSize(); };
    EXPECT_EQ(pixelSize(), theme.bodyMedium());
    // A scale of 1.5, set while the page is already shown: the label has to follow without being
    // built again.
    theme.setTextScale(21.0 / 14.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelSize() == theme.bodyMedium(); }, 2000))
        << pixelSize() << " for " << theme.bodyMedium();
    // The wait above would also pass if neither size had changed, so this makes sure that the text
    // really grew.
    EXPECT_GT(pixelSize(), 14);
    theme.setTextScale(before);
}

} // namespace

TEST_F(ThemeScreensView, EditorSaveReachesTheThemesPageAndTheApp)
{
    ShownQmlView shown(u"ThemeSettingsScreen"_s, withSettings(), QSize(1200, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    shoot(shown, u"themes-my-themes"_s);

    QObject *editorPage = shown.root->findChild<QObject *>(u"themeEditorPage"_s);
    ASSERT_TRUE(editorPage);
    QMetaObject::invokeMethod(shown.root, "openEditor", Q_ARG(QVariant, QString()));
    QObject *editorScreen = nullptr;
    // The editor does not have to exist right after the call, so it is polled for up to five
    // seconds. The lambda keeps the pointer it finds for the lines below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            editorScreen = shown.root->findChild<QObject *>(u"themeEditor"_s);
            return editorScreen != nullptr;
        },
        5000));
    QObject *editor = editorScreen->property("model").value<QObject *>();
    ASSERT_TRUE(editor);
    // The model is driven by property and method names, as QML would do it. A renamed member fails
    // when the test runs and not when it compiles.
    editor->setProperty("name", u"Sunrise"_s);
    editor->setProperty("description", u"Warm mornings"_s);
    QMetaObject::invokeMethod(editor, "setColor", Q_ARG(QString, u"seed"_s), Q_ARG(QColor, QColor(u"#E65100"_s)));
    QMetaObject::invokeMethod(editor, "setColor", Q_ARG(QString, u"userBubble"_s), Q_ARG(QColor, QColor(u"#FFE0B2"_s)));
    // A colour must be added before index 0 can be set. The second one is left as added, so the
    // gradient ends up with two colours.
    QMetaObject::invokeMethod(editor, "addGradientColor");
    QMetaObject::invokeMethod(editor, "setGradientColor", Q_ARG(int, 0), Q_ARG(QColor, QColor(u"#FFF3E0"_s)));
    QMetaObject::invokeMethod(editor, "addGradientColor");
    editor->setProperty("bubbleStyle", u"tail"_s);
    for (int tab = 0; tab < 3; ++tab) {
        editorScreen->setProperty("tab", tab);
        QTest::qWait(100);
        shoot(shown, u"theme-editor-tab%1"_s.arg(tab));
    }
    // Starts as false, so both a refused save and a call that never reached the method fail the
    // check below.
    bool saved = false;
    QMetaObject::invokeMethod(editor, "save", Q_RETURN_ARG(bool, saved));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editorPage->property("visible").toBool(); }, 5000));

    ThemeProvider &themes = ThemeProvider::instance();
    // Exactly one theme is expected, which relies on every earlier test having removed its own in
    // TearDown.
    ASSERT_EQ(themes.installedThemes().size(), 1);
    EXPECT_EQ(themes.selectedThemeId(), themes.installedThemes().first().id);
    // The choice is held twice, in the theme provider and in the user's settings, and the two must
    // agree after a save.
    EXPECT_EQ(owner.settings().selectedThemeId, themes.selectedThemeId());
    EXPECT_EQ(themes.theme()->userBubbleColor(), QColor(u"#FFE0B2"_s)) << "the app draws with the saved theme";
    EXPECT_EQ(themes.theme()->bubbleStyle(), u"tail"_s);
    QTest::qWait(100);
    shoot(shown, u"themes-after-save"_s);

    shown.root->setProperty("tab", 1);
    QTest::qWait(100);
    shoot(shown, u"themes-community-empty"_s);

    // Two shared themes in the gallery, one of them already installed here.
    for (const AppTheme &builtIn : ThemeProvider::builtInThemes()) {
        AppTheme shared = builtIn;
        // The shared copy needs an id of its own, such as someone__default, so that it does not
        // clash with the built-in theme it was made from.
        shared.id = u"someone__"_s + builtIn.id;
        shared.name = builtIn.name + u" by a friend"_s;
        shared.author = u"Ana"_s;
        shared.isBuiltIn = false;
        nlohmann::ordered_json data = shared.toJson();
        // Only the messenger theme gets a download count above zero, so the list shows both kinds
        // of card.
        data["downloadCount"] = builtIn.id == u"messenger"_s ? 12 : 0;
        TestUtil::await(cloud.setDocument(u"themes"_s, shared.id, data, false));
    }
    // Only one of the shared themes is installed, and before the list is fetched, so that the page
    // shows an installed card beside one that is not.
    TestUtil::await(themes.downloadAndInstallTheme(u"someone__default"_s));
    TestUtil::await(themes.fetchCommunityThemes());
    QTest::qWait(100);
    auto *list = shown.root->findChild<QQuickItem *>(u"communityList"_s);
    ASSERT_TRUE(list);
    QQuickItem *installed = findShownItem(list, u"communityCard_someone__default"_s);
    QQuickItem *other = findShownItem(list, u"communityCard_someone__messenger"_s);
    ASSERT_TRUE(installed && other);
    EXPECT_TRUE(installed->property("installed").toBool());
    EXPECT_FALSE(other->property("installed").toBool());
    shoot(shown, u"themes-community-list"_s);
    // Checked last, so that it covers warnings from the editor, the save and both tabs.
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

TEST_F(ThemeScreensView, AppearancePageLightAndDark)
{
    for (const QString &mode : {u"light"_s, u"dark"_s}) {
        // The mode is set before the page is built, so it is drawn in that mode from the start.
        ThemeProvider::instance().setThemeMode(mode);
        // A new window for each mode, so warnings from the light run cannot be mixed up with those
        // from the dark one.
        ShownQmlView shown(u"AppearanceSettingsScreen"_s, withSettings(), QSize(1200, 900));
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        shoot(shown, u"appearance-"_s + mode);
        QObject *themesPage = shown.root->findChild<QObject *>(u"themesPage"_s);
        ASSERT_TRUE(themesPage);
        // The themes page's content is looked for only after open(), and may take a moment to
        // appear.
        QMetaObject::invokeMethod(themesPage, "open");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shown.root->findChild<QObject *>(u"themeSettings"_s) != nullptr; }, 5000));
        QTest::qWait(100);
        shoot(shown, u"appearance-themes-"_s + mode);
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    }
}
