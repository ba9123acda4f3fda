// The theme cache on disk, the shared gallery on the local cloud back-end, the
// provider operations on top of them, custom theme icons and the shipped
// theme fonts.
#include "models/AppTheme.h"
#include "providers/AppThemeContext.h"
#include "providers/ThemeProvider.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/themes/ThemeService.h"
#include "support/TestUtil.h"
#include "utils/BundledGoogleFonts.h"
#include "utils/GoogleFontLoadError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QProcess>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Starts from a built-in theme so that the colours are complete, then gives it its own id and name
// and clears the built-in flag, as a user's theme would have.
AppTheme galleryTestTheme(const QString &id, const QString &name = QStringLiteral("Sunset"))
{
    AppTheme t = ThemeProvider::builtInThemes().at(1);
    t.id = id;
    t.name = name;
    t.isBuiltIn = false;
    t.author = QStringLiteral("someone");
    return t;
}

// Returns void because a failed ASSERT leaves the function with a plain return. Such a failure
// ends only this helper; the calling test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Gives each test its own temporary folder with a signed-in local cloud, a theme service that
// caches beside it, and a provider working through that service. Tests can therefore check the
// provider's state, the cache files and the gallery documents against each other.
class ThemeGallery : public ::testing::Test
{
protected:
    // The account id is kept because uploads build their document id from it. The provider gets
    // its service here, before a test uses it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud.initializeApp();
        account = cloud.signInAnonymously();
        provider.setThemeService(&service);
    }

    // Waits for the cloud's answer and returns it; an absent document comes back as an empty
    // optional.
    std::optional<CloudDocument> document(const QString &id)
    {
        return TestUtil::await(cloud.getDocument(QStringLiteral("themes"), id));
    }
    void putDocument(const QString &id, json data)
    {
        TestUtil::await(cloud.setDocument(QStringLiteral("themes"), id, std::move(data), false));
    }
    // Builds a gallery entry as stored in the cloud. An empty uploader or original id leaves its
    // key out altogether instead of storing an empty string, which is how the community list test
    // makes entries without an owner.
    json galleryDocument(const QString &id, const QString &uploader, const QString &original, int downloads)
    {
        json data = galleryTestTheme(id, QStringLiteral("Doc ") + id).toJson();
        data["downloadCount"] = downloads;
        if (!uploader.isEmpty()) data["uploadedBy"] = uploader.toStdString();
        if (!original.isEmpty()) data["originalThemeId"] = original.toStdString();
        return data;
    }

    // The order of these members matters: the cloud and the service take their paths from dir, and
    // the service takes the cloud's address. Destruction runs the other way, so the folder is
    // removed after its users are gone.
    QTemporaryDir dir;
    LocalCloudBackend cloud{dir.path() + QStringLiteral("/cloud")};
    QString account;
    ThemeService service{dir.path() + QStringLiteral("/themes"), &cloud};
    ThemeProvider provider{nullptr};
};

} // namespace

// Covers which files count as cached themes, which ids are refused, and a full write, read and
// delete of one theme.
TEST_F(ThemeGallery, CacheListsJsonFilesOnlyAndRefusesIdsThatAreNotFileNames)
{
    // Removes the folder if it already exists and is empty, so that the listing call below has to
    // create it.
    QDir(dir.path()).rmdir(QStringLiteral("themes"));
    EXPECT_TRUE(service.listCachedThemeIds().isEmpty());
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/themes")).exists()) << "the folder is created on first use";

    const QString folder = service.cacheFolder();
    writeFile(folder + QStringLiteral("/plain.json"), "{}");
    writeFile(folder + QStringLiteral("/notes.txt"), "x");
    writeFile(folder + QStringLiteral("/twice.json.json"), "{}");
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("folder.json")));
    QStringList ids = service.listCachedThemeIds();
    // Sorted because the order of the listing is not what is tested. The text file and the folder
    // named like a theme are left out, and "twice.json.json" is listed as "twice", without either
    // suffix.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("plain"), QStringLiteral("twice")}));

    // A theme whose id climbs out of the folder is neither written nor read.
    for (const QString &id : {QStringLiteral("../escaped"), QStringLiteral(".."), QStringLiteral("."),
                              QStringLiteral("a/b"), QStringLiteral("a\\b"), QString()}) {
        // cacheTheme reports nothing to the caller, so a refusal shows only in the failed load and
        // in the absence of a file outside the folder.
        service.cacheTheme(galleryTestTheme(id));
        EXPECT_FALSE(service.loadCachedTheme(id).has_value()) << id.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/escaped.json")));
    // A complete, valid theme is placed outside the folder, so the load below can fail only
    // because of its id and not because the file is absent or broken.
    writeFile(dir.path() + QStringLiteral("/outside.json"),
              QByteArray::fromStdString(galleryTestTheme("x").toJson().dump()));
    EXPECT_FALSE(service.loadCachedTheme(QStringLiteral("../outside")).has_value());

    const AppTheme theme = galleryTestTheme(QStringLiteral("custom_42"));
    service.cacheTheme(theme);
    // Compares the whole theme, so a field that took part in the comparison but got lost on the
    // way to disk and back would fail here.
    EXPECT_EQ(service.loadCachedTheme(QStringLiteral("custom_42")), theme);
    service.deleteCachedTheme(QStringLiteral("custom_42"));
    EXPECT_FALSE(service.loadCachedTheme(QStringLiteral("custom_42")).has_value());
}

// Follows one theme through a refused upload, a first upload and a second one under the same id.
TEST_F(ThemeGallery, UploadCreatesThenMergesAndRemovesOlderCopies)
{
    // This back-end has no signed-in account, so the upload must return false and leave its themes
    // collection empty.
    LocalCloudBackend signedOut(dir.path() + QStringLiteral("/other"));
    ThemeService anonymous(dir.path() + QStringLiteral("/themes"), &signedOut);
    EXPECT_FALSE(TestUtil::await(anonymous.uploadTheme(galleryTestTheme(QStringLiteral("custom_1")))));
    EXPECT_TRUE(
        TestUtil::await(signedOut.queryDocuments(CloudQuery{.collection = QStringLiteral("themes")})).isEmpty());

    // The document id joins account and theme id: account "u1" and theme "custom_1" give
    // "u1__custom_1". Uploading the same theme again from the same account thus reaches the same
    // document.
    const QString docId = account + QStringLiteral("__custom_1");
    ASSERT_TRUE(TestUtil::await(service.uploadTheme(galleryTestTheme(QStringLiteral("custom_1")))));
    const std::optional<CloudDocument> first = document(docId);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->data["id"], docId.toStdString());
    EXPECT_EQ(first->data["originalThemeId"], "custom_1");
    EXPECT_EQ(first->data["uploadedBy"], account.toStdString());
    EXPECT_EQ(first->data["downloadCount"], 0);
    ASSERT_TRUE(CloudTimestamp::is(first->data["uploadedAt"]));
    ASSERT_TRUE(CloudTimestamp::is(first->data["updatedAt"]));
    EXPECT_EQ(first->data["name"], "Sunset");

    // Downloads counted meanwhile, and an older copy of the same theme under
    // another document id.
    TestUtil::await(cloud.incrementField(QStringLiteral("themes"), docId, QStringLiteral("downloadCount"), 7));
    // This copy shares both uploader and original id with the upload, so the next upload must
    // remove it. The one after it differs in its uploader alone and must stay.
    putDocument(QStringLiteral("stale_copy"), galleryDocument(QStringLiteral("stale_copy"), account, "custom_1", 1));
    putDocument(QStringLiteral("someone_elses"),
                galleryDocument(QStringLiteral("someone_elses"), QStringLiteral("other"), "custom_1", 1));

    ASSERT_TRUE(TestUtil::await(service.uploadTheme(galleryTestTheme(QStringLiteral("custom_1"), "Dusk"))));
    const std::optional<CloudDocument> second = document(docId);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->data["name"], "Dusk");
    // The first upload stored 0 and 7 downloads were added since. An upload that replaced the
    // whole document would put the count back to 0 and renew uploadedAt; only the theme's own
    // content, such as the name, may change.
    EXPECT_EQ(second->data["downloadCount"], 7);
    EXPECT_EQ(second->data["uploadedAt"], first->data["uploadedAt"]);
    EXPECT_FALSE(document(QStringLiteral("stale_copy")).has_value());
    EXPECT_TRUE(document(QStringLiteral("someone_elses")).has_value());
}

// Checks how copies are grouped and ordered, and what a single unreadable document does to the
// result.
TEST_F(ThemeGallery, CommunityListKeepsTheMostDownloadedCopyOfEachUploadersTheme)
{
    // Two copies by uploader A of the same original: only the one with 10 downloads may be listed,
    // not the one with 3.
    putDocument(QStringLiteral("a1"), galleryDocument(QStringLiteral("a1"), QStringLiteral("A"), "t", 3));
    putDocument(QStringLiteral("a2"), galleryDocument(QStringLiteral("a2"), QStringLiteral("A"), "t", 10));
    // Neither entry has an uploader or an original id. They must not be taken for copies of each
    // other, so both stay.
    putDocument(QStringLiteral("n1"), galleryDocument(QStringLiteral("n1"), QString(), QString(), 5));
    putDocument(QStringLiteral("n2"), galleryDocument(QStringLiteral("n2"), QString(), QString(), 1));
    putDocument(QStringLiteral("b1"), galleryDocument(QStringLiteral("b1"), QStringLiteral("B"), "t", 4));

    QSignalSpy changed(&provider, &ThemeProvider::changed);
    TestUtil::await(provider.fetchCommunityThemes());
    // One fetch announces two changes, and the loading flag is down again once the fetch has
    // ended.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(provider.isLoadingCommunity());
    QStringList ids;
    for (const AppTheme &t : provider.communityThemes())
        ids.append(t.id);
    // Ordered by downloads, highest first: 10, 5, 4, 1. The entry from B stays although it has the
    // same original id as A's, because copies are grouped per uploader.
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("a2"), QStringLiteral("n1"), QStringLiteral("b1"), QStringLiteral("n2")}));
    EXPECT_EQ(provider.availableThemes().size(), 2) << "listed gallery themes are not installed";

    // One document that does not make a theme empties the whole list.
    json broken = galleryDocument(QStringLiteral("bad"), QStringLiteral("C"), "x", 0);
    // Without its light colours the document cannot be turned into a theme. The four good entries
    // are still in the cloud, yet the fetched list ends up empty.
    broken.erase("lightColors");
    putDocument(QStringLiteral("bad"), broken);
    TestUtil::await(provider.fetchCommunityThemes());
    EXPECT_TRUE(provider.communityThemes().isEmpty());
}

// Walks a gallery theme through a failed download, an install, a repeated install, a restart and
// its removal.
TEST_F(ThemeGallery, DownloadInstallsCachesAndCountsOnce)
{
    QSignalSpy changed(&provider, &ThemeProvider::changed);
    EXPECT_FALSE(TestUtil::await(provider.downloadAndInstallTheme(QStringLiteral("missing"))));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(document(QStringLiteral("missing")).has_value()) << "nothing counted for a missing theme";

    putDocument(QStringLiteral("g1"), galleryDocument(QStringLiteral("g1"), QStringLiteral("A"), "t", 4));
    provider.selectTheme(QStringLiteral("g1")); // selected before it is installed: resolves to default
    // Drops the signals of the selection, so the next count belongs to the download alone.
    changed.clear();
    ASSERT_TRUE(TestUtil::await(provider.downloadAndInstallTheme(QStringLiteral("g1"))));
    EXPECT_EQ(changed.count(), 1);
    // The id was selected earlier, so installing the theme is enough to make it current, without a
    // second selection.
    EXPECT_EQ(provider.currentTheme().id, QStringLiteral("g1"));
    EXPECT_EQ(provider.currentTheme().downloadCount, 4) << "the count as read, before this download";
    // The document started at 4 and this download adds one. The installed copy above keeps the 4
    // it was read with.
    EXPECT_EQ(document(QStringLiteral("g1"))->data["downloadCount"], 5);
    EXPECT_TRUE(service.loadCachedTheme(QStringLiteral("g1")).has_value());

    // A second download replaces the installed copy; a fresh provider finds it in the cache.
    ASSERT_TRUE(TestUtil::await(provider.downloadAndInstallTheme(QStringLiteral("g1"))));
    // Installed themes are keyed by id: the second download must not add a second entry.
    EXPECT_EQ(provider.installedThemes().size(), 1);
    ThemeProvider restarted(nullptr);
    restarted.setThemeService(&service);
    restarted.load(QStringLiteral("g1"));
    EXPECT_EQ(restarted.currentTheme().id, QStringLiteral("g1"));

    changed.clear();
    provider.removeDownloadedTheme(QStringLiteral("g1"));
    // Removing the theme in use announces two changes and falls back to the default theme; its
    // cache file goes too.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(provider.currentTheme().id, QStringLiteral("default"));
    EXPECT_TRUE(provider.installedThemes().isEmpty());
    EXPECT_TRUE(service.listCachedThemeIds().isEmpty());
}

// The mark belongs to the content that was uploaded, not just to the id.
TEST_F(ThemeGallery, UploadedMarkLastsUntilTheThemeIsEdited)
{
    const AppTheme theme = galleryTestTheme(QStringLiteral("custom_9"));
    provider.addCustomTheme(theme);
    EXPECT_TRUE(service.loadCachedTheme(QStringLiteral("custom_9")).has_value());
    ASSERT_TRUE(TestUtil::await(provider.uploadTheme(theme)));
    EXPECT_TRUE(provider.isThemeUploaded(QStringLiteral("custom_9")));
    // Adding a theme under an existing id replaces the installed one and clears its mark, so there
    // is still one entry, now with the new name.
    provider.addCustomTheme(galleryTestTheme(QStringLiteral("custom_9"), QStringLiteral("Edited")));
    EXPECT_FALSE(provider.isThemeUploaded(QStringLiteral("custom_9")));
    EXPECT_EQ(provider.installedThemes().size(), 1);
    EXPECT_EQ(provider.installedThemes().first().name, QStringLiteral("Edited"));
}

TEST(ThemeIcon, OnlyImagesInsideTheIconFolderReplaceTheFallback)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/theme_icons");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/custom_1")));
    // A real image is saved both inside and outside the icon folder, so when the outside one is
    // refused, its location is the reason and not its content.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString inside = folder + QStringLiteral("/custom_1/input_send.png");
    ASSERT_TRUE(image.save(inside));
    const QString outside = dir.path() + QStringLiteral("/input_send.png");
    ASSERT_TRUE(image.save(outside));
    writeFile(folder + QStringLiteral("/custom_1/broken.png"), "not an image");

    struct IconCase {
        QString path;
        bool shown;
    };
    // The paths are judged by where they lead, not by how they are spelled. The second climbs out
    // of custom_1 and back in, so it is accepted; the third starts with the icon folder but ends
    // at the existing image beside it, so it is refused. The last one is the folder itself, which
    // is no image.
    const IconCase cases[] = {
        {inside, true},
        {folder + QStringLiteral("/custom_1/../custom_1/input_send.png"), true},
        {folder + QStringLiteral("/../input_send.png"), false},
        {outside, false},
        {QStringLiteral("/Users/someone/Documents/theme_icons/custom_1/input_send.png"), false},
        {folder + QStringLiteral("/custom_1/missing.png"), false},
        {folder + QStringLiteral("/custom_1/broken.png"), false},
        {folder, false},
    };
    for (const IconCase &c : cases) {
        AppTheme theme = galleryTestTheme(QStringLiteral("custom_1"));
        theme.customIcons = QMap<QString, QString>{{QStringLiteral("input_send"), c.path}};
        const auto file = AppThemeContext::customIconFile(theme, QStringLiteral("input_send"), folder);
        EXPECT_EQ(file.has_value(), c.shown) << c.path.toStdString();
        // The theme has no entry for this icon, so there is nothing to show whatever the path of
        // the other one is.
        EXPECT_FALSE(AppThemeContext::customIconFile(theme, QStringLiteral("input_mic"), folder).has_value());
    }
}

TEST(ThemeFonts, ShippedFamiliesResolveAndOthersFallBack)
{
    // With fetching off, a family that is not shipped has to fail at once instead of depending on
    // the network.
    BundledGoogleFonts::disableRuntimeFetching();
    // One family's files register on their own, before the rest are read.
    EXPECT_TRUE(BundledGoogleFonts::loadBundledFamily(QStringLiteral("Sora")));
    // Loading a family a second time succeeds as well. Names are matched with their case, so
    // "inter" below is not "Inter".
    EXPECT_TRUE(BundledGoogleFonts::loadBundledFamily(QStringLiteral("Sora")));
    EXPECT_FALSE(BundledGoogleFonts::loadBundledFamily(QStringLiteral("inter")));
    EXPECT_FALSE(BundledGoogleFonts::loadBundledFamily(QStringLiteral("Poppins")));
    const QStringList shipped = BundledGoogleFonts::loadBundledFonts();
    // The three families Debian packages, in the order of the eight.
    EXPECT_EQ(BundledGoogleFonts::shippedFamilies(),
              QStringList({QStringLiteral("Inter"), QStringLiteral("Sora"), QStringLiteral("Manrope")}));
    struct FontCase {
        const char *family;
        const char *resolved;
    };
    // An empty second name means that the family must not resolve. That holds even for DejaVu
    // Sans, which is a valid font name but not a shipped theme font.
    const FontCase cases[] = {
        {"Inter", "Inter"}, {"Manrope", "Manrope"}, {"Sora", "Sora"},    {"inter", ""},
        {"Poppins", ""},    {"Merriweather", ""},   {"DejaVu Sans", ""}, {"", ""},
    };
    for (const FontCase &c : cases) {
        const QString family = QString::fromUtf8(c.family);
        EXPECT_EQ(BundledGoogleFonts::familyOrEmpty(family), QString::fromUtf8(c.resolved)) << c.family;
        if (*c.resolved) {
            EXPECT_TRUE(shipped.contains(family)) << c.family << " is usable";
            const QFont font = BundledGoogleFonts::styleOrFallback(family, QFont());
            // QFont returns the family that was asked for; QFontInfo tells which one the system
            // really matched, so a silent substitute would show here.
            EXPECT_EQ(QFontInfo(font).family(), family);
        }
    }
    QFont base(QStringLiteral("DejaVu Sans"));
    // For a family that is not shipped, the caller's own font comes back with its family
    // unchanged.
    EXPECT_EQ(BundledGoogleFonts::styleOrFallback(QStringLiteral("Poppins"), base).family(),
              QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(BundledGoogleFonts::defaultUiFamily(), QStringLiteral("Inter"));
    EXPECT_TRUE(GoogleFontLoadError::matches(
        QStringLiteral("Poppins: font is missing from the bundled files and runtime fetching is off")));
}

// The shipped theme fonts are stored uncompressed: the font database then
// reads them in place, and a compressed file would be copied into memory for
// the database and again for every thread that draws with it.
TEST(ThemeFonts, ShippedFilesAreStoredUncompressed)
{
    const QDir folder(QStringLiteral(":/parvel/fonts"));
    const QStringList files = folder.entryList(QDir::Files);
    // An empty or misnamed folder would let the loop below pass without checking a single file.
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        const QResource resource(folder.filePath(file));
        ASSERT_TRUE(resource.isValid()) << file.toStdString();
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression) << file.toStdString();
        // The resource gives the size of the stored bytes and QFileInfo the size of the file as
        // read; without compression the two agree.
        EXPECT_EQ(resource.size(), QFileInfo(folder.filePath(file)).size()) << file.toStdString();
    }
}

// Runs in the child process only (started by the test below with a font
// configuration that holds no system fonts): the shipped families must then
// come from the shipped files.
TEST(ThemeFontsChild, DISABLED_ShippedFamiliesDrawWithoutSystemCopies)
{
    // The parent test sets this variable. Anyone else who runs the disabled tests gets a skip,
    // since the checks below need a font database without the three families.
    if (qEnvironmentVariable("PARVEL_FONTS_CHILD") != QLatin1String("1")) GTEST_SKIP();
    // Must come before anything registers the shipped files; a family found here would be a system
    // copy, and the rest would prove nothing.
    for (const char *family : {"Inter", "Manrope", "Sora"})
        ASSERT_FALSE(QFontDatabase::hasFamily(QString::fromUtf8(family))) << family << " is not on the machine here";
    // This is the only call between the two loops, so the second one expects the families to be
    // registered once it returns.
    BundledGoogleFonts::disableRuntimeFetching();
    for (const char *family : {"Inter", "Manrope", "Sora"}) {
        const QString name = QString::fromUtf8(family);
        EXPECT_TRUE(QFontDatabase::hasFamily(name)) << family;
        EXPECT_EQ(BundledGoogleFonts::familyOrEmpty(name), name);
        QFont bold = BundledGoogleFonts::styleOrFallback(name, QFont());
        bold.setWeight(QFont::Bold);
        // The bold variant must come from the same family and not from a substitute.
        EXPECT_EQ(QFontInfo(bold).family(), name);
        EXPECT_TRUE(QFontInfo(bold).bold()) << family;
    }
    EXPECT_EQ(BundledGoogleFonts::defaultUiFamily(), QStringLiteral("Inter"));
}

// A machine without Inter, Manrope and Sora installed draws the shipped files
// (where they are installed, as here, the system's copies are left to draw).
TEST(ThemeFonts, ShippedFilesServeAMachineWithoutTheFamilies)
{
    // The check needs a process of its own: fonts already registered in this one, and the
    // configuration it started with, would decide the result.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("fonts.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // No font folder at all: the child's font database starts empty.
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>%1</cachedir></fontconfig>\n")
                     .arg(dir.filePath(QStringLiteral("cache")))
                     .toUtf8());
    // Closing writes out the buffered text, so the child finds a complete configuration.
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PARVEL_FONTS_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("FONTCONFIG_FILE"), config.fileName());
    // In a sharded run the child would inherit these variables, and its only test could fall to
    // another shard and never run.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    QProcess child;
    child.setProcessEnvironment(env);
    // Joins standard output and standard error, so the failure messages below show everything the
    // child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program with a filter for the one child test. Its name begins with
    // DISABLED_, so GoogleTest leaves it out unless the first argument is given.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ThemeFontsChild.DISABLED_ShippedFamiliesDrawWithoutSystemCopies")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: GoogleTest also returns 0 when the test was skipped or
    // the filter matched nothing. This line appears only if exactly one test ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
