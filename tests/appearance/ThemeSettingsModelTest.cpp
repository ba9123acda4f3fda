// The themes page over a real theme provider, theme cache and the local
// cloud back-end: picking, storing what the editor saved, deleting, sharing
// and getting gallery themes, and the app's colours following the choice.
#include "screens/themes/ThemeSettingsModel.h"
#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/themes/ThemeEditorModel.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "services/themes/ThemeService.h"
#include "support/TestUtil.h"
#include "utils/MaterialColorScheme.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Ids come back in row order, so one list comparison checks both which themes are shown and in
// what order. A row without an "id" key adds an empty string instead of being skipped.
QStringList idsOf(const QVariantList &rows)
{
    QStringList ids;
    for (const QVariant &row : rows)
        ids.append(row.toMap().value(u"id"_s).toString());
    return ids;
}

// Gives the first row with this id, or an empty map when there is none. Flags read from an empty
// map come out false, so only a true flag also shows that the row exists.
QVariantMap rowOf(const QVariantList &rows, const QString &id)
{
    for (const QVariant &row : rows) {
        if (row.toMap().value(u"id"_s).toString() == id) return row.toMap();
    }
    return {};
}

// Wires the real objects the way the page uses them: the service gets the cloud, the provider gets
// the service, and the page gets the provider and the settings. Google Test builds a new fixture
// for each test, so themes and messages do not carry over from one to the next.
class ThemesPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here makes Google Test skip the test body, so no test runs without a
        // usable folder.
        ASSERT_TRUE(home.isValid());
        // The root is redirected before the other set-up calls, so a path they take from AppPaths
        // lies in the temporary folder.
        AppPaths::setRootForTesting(home.path());
        ImagePickerHelper::cacheDocsDir();
        cloud.initializeApp();
        // The service has to be in place before load(), which looks for the chosen theme among the
        // cached ones. Light mode is fixed because the tests compare the palette with schemes
        // computed with false as the second argument.
        provider.setThemeService(&service);
        provider.setThemeMode(u"light"_s);
        provider.load(u"default"_s);
        page.setThemeProvider(&provider);
        page.setSettingsProvider(&settings);
    }
    // The root is static and outlives the fixture. TearDown runs before the members are destroyed,
    // so the root is changed before the temporary folder is deleted.
    void TearDown() override { AppPaths::setRootForTesting(QString()); }

    // Runs the editor on `themeId` (empty: a new theme) and stores what it saves.
    QString saveFromEditor(const QString &themeId, const QString &name, QColor seed)
    {
        ThemeEditorModel editor;
        if (!themeId.isEmpty()) {
            for (const AppTheme &t : provider.installedThemes()) {
                // Only installed themes are searched, and the built-ins are not among them. An id
                // that is not found leaves the editor as it is for a new theme, so callers that
                // edit compare the returned id with the one they passed.
                if (t.id == themeId) editor.startWith(ThemeEditorState::fromTheme(t));
            }
        }
        editor.setName(name);
        editor.setDescription(u"About "_s + name);
        editor.setColor(u"seed"_s, seed);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns a QString.
        EXPECT_TRUE(editor.save());
        // The editor lives only until this function returns, and the tests look at the page and
        // the provider right afterwards without running an event loop.
        page.storeEditorResult(&editor);
        return editor.result().id;
    }

    QStringList messages() const
    {
        // The spy keeps one argument list per emission, and the text is the first argument. This
        // is the whole history since the fixture was built, so tests interested in the latest
        // message use last().
        QStringList texts;
        for (const auto &args : *messageSpy)
            texts.append(args.at(0).toString());
        return texts;
    }

    // Declaration order matters from here on. Members are built top to bottom: cloud and service
    // need home.path(), service takes the address of cloud, and the spy needs page. Destruction
    // runs the other way, so the folder is removed after everything that was given a path inside
    // it.
    QTemporaryDir home;
    LocalCloudBackend cloud{home.path() + u"/cloud"_s};
    ThemeService service{home.path() + u"/themes"_s, &cloud};
    ThemeProvider provider{nullptr};
    SettingsProvider settings;
    ThemeSettingsModel page;
    std::unique_ptr<QSignalSpy> messageSpy = std::make_unique<QSignalSpy>(&page, &ThemeSettingsModel::message);
};

} // namespace

TEST_F(ThemesPage, FreshInstallListsTheBuiltInsWithDefaultSelected)
{
    const QVariantList rows = page.myThemes();
    EXPECT_EQ(idsOf(rows), (QStringList{u"default"_s, u"messenger"_s}));
    for (const QVariant &row : rows) {
        EXPECT_TRUE(row.toMap().value(u"builtIn"_s).toBool());
        EXPECT_FALSE(row.toMap().value(u"canUpload"_s).toBool());
    }
    EXPECT_TRUE(rowOf(rows, u"default"_s).value(u"selected"_s).toBool());
    // Default has no gradient: five swatches starting with its seed; messenger shows its gradient.
    const QVariantList swatches = rowOf(rows, u"default"_s).value(u"swatches"_s).toList();
    // ASSERT, because first() on an empty list below would be undefined behaviour.
    ASSERT_EQ(swatches.size(), 5);
    EXPECT_EQ(swatches.first().value<QColor>(), QColor(u"#673AB7"_s));
    EXPECT_TRUE(rowOf(rows, u"default"_s).value(u"gradient"_s).toList().isEmpty());
    EXPECT_EQ(rowOf(rows, u"messenger"_s).value(u"gradient"_s).toList().size(), 3);
    // Nobody fetched the gallery yet.
    EXPECT_TRUE(page.communityThemes().isEmpty());
    EXPECT_FALSE(page.loadingCommunity());
}

TEST_F(ThemesPage, NewThemeIsStoredSelectedRememberedAndDrawsTheApp)
{
    // A new theme needs no separate step to become the selected one: saving it stores it, selects
    // it and writes the id to the settings.
    const QString id = saveFromEditor(QString(), u"Forest"_s, QColor(u"#2E7D32"_s));
    EXPECT_EQ(idsOf(page.myThemes()).last(), id);
    const QVariantMap row = rowOf(page.myThemes(), id);
    EXPECT_TRUE(row.value(u"selected"_s).toBool());
    EXPECT_TRUE(row.value(u"canUpload"_s).toBool());
    EXPECT_EQ(provider.selectedThemeId(), id);
    EXPECT_EQ(settings.settings().selectedThemeId, id);
    // The app's palette is the new theme's, and its file is in the cache.
    const MaterialColor::ColorScheme expected = MaterialColor::tonalSpotScheme(0xFF2E7D32, false);
    // The seed #2E7D32 becomes 0xFF2E7D32 once the opaque alpha byte is added, so both sides start
    // from the same colour.
    EXPECT_EQ(provider.theme()->primary(), QColor::fromRgba(expected.role(u"primary"_s)));
    EXPECT_TRUE(service.loadCachedTheme(id).has_value());

    // A second provider reading the same cache (the next start) finds and applies it.
    ThemeProvider nextStart(nullptr);
    // The new provider shares only the service with the first one, so a theme it finds must have
    // come from the cache and not from the first provider's memory.
    nextStart.setThemeService(&service);
    nextStart.setThemeMode(u"light"_s);
    nextStart.load(settings.settings().selectedThemeId);
    EXPECT_EQ(nextStart.currentTheme().name, u"Forest"_s);
    EXPECT_EQ(nextStart.theme()->primary(), provider.theme()->primary());
}

TEST_F(ThemesPage, EditedThemeMovesLastAndOnlyTheSelectedOneTakesEffect)
{
    const QString first = saveFromEditor(QString(), u"One"_s, QColor(u"#C62828"_s));
    const QString second = saveFromEditor(QString(), u"Two"_s, QColor(u"#1565C0"_s));
    ASSERT_EQ(provider.selectedThemeId(), second);

    // Editing the theme that is not selected leaves the selection alone.
    EXPECT_EQ(saveFromEditor(first, u"One edited"_s, QColor(u"#6A1B9A"_s)), first);
    EXPECT_EQ(provider.selectedThemeId(), second);
    // mid(2) skips the two built-ins, which stay in front. The full order is default, messenger,
    // second, first: the edited theme was taken out of its place and added at the end.
    EXPECT_EQ(idsOf(page.myThemes()).mid(2), (QStringList{second, first}));
    // Still two, so the edit replaced the stored theme under its id and made no copy. The count
    // also shows that built-ins are not part of installedThemes().
    EXPECT_EQ(provider.installedThemes().size(), 2);

    // Editing the selected one puts its colours in force at once.
    EXPECT_EQ(saveFromEditor(second, u"Two edited"_s, QColor(u"#EF6C00"_s)), second);
    EXPECT_EQ(provider.selectedThemeId(), second);
    EXPECT_EQ(provider.currentTheme().name, u"Two edited"_s);
    const MaterialColor::ColorScheme expected = MaterialColor::tonalSpotScheme(0xFFEF6C00, false);
    EXPECT_EQ(provider.theme()->primary(), QColor::fromRgba(expected.role(u"primary"_s)));
    EXPECT_EQ(idsOf(page.myThemes()).last(), second);
}

TEST_F(ThemesPage, DeletingTheSelectedThemeFallsBackToDefault)
{
    const QString id = saveFromEditor(QString(), u"Gone"_s, QColor(u"#00838F"_s));
    EXPECT_EQ(page.deleteConfirmText(id), u"Remove \"Gone\" from your downloaded themes?"_s);
    page.remove(u"default"_s); // built-in: nothing happens
    // Three rows: the two built-ins and "Gone".
    EXPECT_EQ(idsOf(page.myThemes()).size(), 3);
    page.remove(id);
    EXPECT_EQ(idsOf(page.myThemes()), (QStringList{u"default"_s, u"messenger"_s}));
    EXPECT_EQ(provider.selectedThemeId(), u"default"_s);
    EXPECT_TRUE(rowOf(page.myThemes(), u"default"_s).value(u"selected"_s).toBool());
    EXPECT_FALSE(service.loadCachedTheme(id).has_value());
    // The stored choice stays; the next start resolves it to "default".
    EXPECT_EQ(settings.settings().selectedThemeId, id);
}

TEST_F(ThemesPage, SharingNeedsAnAccountLeavesIconsOutAndHidesTheButton)
{
    const QString id = saveFromEditor(QString(), u"Shared"_s, QColor(u"#AD1457"_s));
    TestUtil::await(page.runUpload(id));
    // The whole history is compared, so this also shows that saving from the editor sends no
    // message of its own.
    EXPECT_EQ(messages(), QStringList{u"Please sign in to upload themes"_s});

    // An icon path names a file in this user's home: it does not travel.
    AppTheme withIcon = provider.installedThemes().last();
    withIcon.customIcons = QMap<QString, QString>{{u"input_send"_s, home.path() + u"/send.png"_s}};
    // Adding a theme under an id that is already installed replaces it, so the upload below reads
    // the version with the icon.
    provider.addCustomTheme(withIcon);

    const QString account = cloud.signInAnonymously();
    TestUtil::await(page.runUpload(id));
    EXPECT_EQ(messages().last(), u"\"Shared\" uploaded to community!"_s);
    EXPECT_FALSE(rowOf(page.myThemes(), id).value(u"canUpload"_s).toBool());
    // The document id joins account and theme id with two underscores: account "u1" sharing
    // "custom_5" would be stored as "u1__custom_5". Two users can therefore share themes with
    // equal local ids.
    const std::optional<CloudDocument> document =
        TestUtil::await(cloud.getDocument(u"themes"_s, account + u"__"_s + id));
    ASSERT_TRUE(document.has_value());
    EXPECT_FALSE(document->data.contains("customIcons"));
    // The gallery reloads after a share.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.loadingCommunity() && !page.communityThemes().isEmpty(); }));
    EXPECT_EQ(idsOf(page.communityThemes()), QStringList{account + u"__"_s + id});
}

TEST_F(ThemesPage, GettingAGalleryThemeInstallsItWithoutSelectingIt)
{
    cloud.signInAnonymously();
    // Index 1 is messenger, borrowed as a complete, valid theme. It needs its own id and a cleared
    // built-in flag to count as somebody else's custom theme.
    AppTheme shared = ThemeProvider::builtInThemes().at(1);
    shared.id = u"someone__custom_5"_s;
    shared.name = u"Pastel"_s;
    shared.isBuiltIn = false;
    // Icon paths from the sharer's machine, one of them aimed at this machine's files.
    shared.customIcons = QMap<QString, QString>{{u"input_send"_s, u"/home/someone/Documents/theme_icons/x/send.png"_s},
                                                {u"input_mic"_s, u"/etc/passwd"_s}};
    json data = shared.toJson();
    data["downloadCount"] = 0;
    data["uploadedBy"] = "someone";
    data["originalThemeId"] = "custom_5";
    TestUtil::await(cloud.setDocument(u"themes"_s, shared.id, data, false));
    // Copied after the gallery fields were added, so the missing light colours are the only
    // difference from the document that loads.
    json broken = data;
    broken.erase("lightColors");

    TestUtil::await(provider.fetchCommunityThemes());
    QVariantMap card = rowOf(page.communityThemes(), shared.id);
    EXPECT_FALSE(card.value(u"installed"_s).toBool());
    // The author line is not taken from uploadedBy, which says "someone".
    EXPECT_EQ(card.value(u"author"_s).toString(), u"by Parvel"_s);
    EXPECT_EQ(card.value(u"downloadCount"_s).toInt(), 0);

    TestUtil::await(page.runGet(shared.id));
    EXPECT_EQ(messages().last(), u"Theme \"Pastel\" downloaded!"_s);
    EXPECT_TRUE(rowOf(page.communityThemes(), shared.id).value(u"installed"_s).toBool());
    EXPECT_EQ(idsOf(page.myThemes()).last(), shared.id);
    // Unlike a save from the editor, getting a theme leaves the selection where it was.
    EXPECT_EQ(provider.selectedThemeId(), u"default"_s);
    // Icons pointing anywhere but this machine's icon folder are dropped on arrival.
    const std::optional<AppTheme> cached = service.loadCachedTheme(shared.id);
    ASSERT_TRUE(cached.has_value());
    // With both paths dropped the optional itself is unset, rather than holding an empty map.
    EXPECT_FALSE(cached->customIcons.has_value());

    // An id with no document ends in a message; the awaited task still completes.
    TestUtil::await(page.runGet(u"nobody__missing"_s));
    EXPECT_EQ(messages().last(), u"Failed to download theme"_s);

    // One damaged gallery document empties the list: the page shows its empty state again.
    TestUtil::await(cloud.setDocument(u"themes"_s, u"bad__1"_s, broken, false));
    TestUtil::await(provider.fetchCommunityThemes());
    EXPECT_TRUE(page.communityThemes().isEmpty());
}

TEST_F(ThemesPage, DamagedThemeFilesAreLeftOutAndAnUnknownStoredIdGivesDefault)
{
    const QString folder = service.cacheFolder();
    // Writes straight into the cache folder, past the service, so contents the service would not
    // produce can be planted. The QFile closes when the lambda returns, which flushes the bytes
    // before load() reads them.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    AppTheme good = ThemeProvider::builtInThemes().at(0);
    good.id = u"custom_1"_s;
    good.isBuiltIn = false;
    write(u"custom_1.json"_s, QByteArray::fromStdString(good.toJson().dump()));
    // Three kinds of damage follow: valid JSON with a word as the seed colour, JSON cut off in the
    // middle, and valid JSON that is an array and not an object. Each must be left out without
    // taking custom_1 with it.
    json mistyped = good.toJson();
    mistyped["id"] = "custom_2";
    mistyped["lightColors"]["seedColor"] = "purple";
    write(u"custom_2.json"_s, QByteArray::fromStdString(mistyped.dump()));
    write(u"custom_3.json"_s, "{\"id\": \"custom_3\", \"name\": ");
    write(u"custom_4.json"_s, "[1, 2, 3]");

    // There is no file for custom_9, so this one call checks both the reading of the folder and
    // the fallback for an unknown id.
    provider.load(u"custom_9"_s);
    EXPECT_EQ(idsOf(page.myThemes()), (QStringList{u"default"_s, u"messenger"_s, u"custom_1"_s}));
    EXPECT_EQ(provider.currentTheme().id, u"default"_s);
}
