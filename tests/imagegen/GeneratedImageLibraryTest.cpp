/*
 * Runs the generated-picture library against the fixture's database and real files: what the
 * service lists, what a deletion touches, and how the grid model selects, shows and opens entries.
 * The fixture's tests write files and chats first, then look at them through the service or the
 * model and compare names, order and counts. Stored paths and files on disk are matched by file
 * name; a file that no message names is an orphan. A deletion changes the stored messages, the
 * files, the kept tiles and the open chat, so the deletion test looks at all of them.
 */
#include "engine/ChatProviderFixture.h"

#include "screens/imagegen/GeneratedImageLibraryModel.h"
#include "services/imagegen/GeneratedImageLibraryService.h"
#include "services/storage/PictureTiles.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace
{

// Files and chats are put in place directly, past the chat engine. The exact counts in the tests
// rely on each test starting with an empty images folder.
class PictureLibrary : public ChatProviderFixture
{
protected:
    QString imagesDir() const
    {
        QDir().mkpath(AppPaths::generatedImagesDir());
        return AppPaths::generatedImagesDir();
    }
    // The default bytes are no readable picture, which is enough where only names and times
    // matter. The file closes when the function returns, so the caller sees the finished content.
    // It uses EXPECT because ASSERT needs a function returning void.
    QString writeLibraryFile(const QString &path, const QByteArray &bytes = "png")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Sets the list and the single path, which repeats the first entry. With an empty list
    // value(0) gives an empty string and both fields still hold a value, so a message meant to
    // have no pictures must reset them.
    ChatMessage withPictures(const QString &id, const QStringList &paths, qint64 atMs,
                             const std::optional<QString> &info = std::nullopt)
    {
        ChatMessage m = message(id, u"assistant"_s, u"Here."_s, atMs);
        m.generatedImagePaths = paths;
        m.generatedImagePath = paths.value(0);
        m.generatedImageInfo = info;
        m.imagePrompt = u"a fox"_s;
        return m;
    }
    void storeChat(const QString &id, const QString &title, const QList<ChatMessage> &messages)
    {
        ChatConversation c{.id = id, .title = title};
        TestUtil::await(db.insertConversationWithMessages(c, messages));
    }
    // Marks an orphan with a trailing star, so one string shows both the file and its kind:
    // "orphan.png*".
    QStringList keysOf(const QList<GeneratedImageLibraryItem> &items)
    {
        QStringList keys;
        for (const auto &item : items)
            keys.append(generatedFileKey(item.path) + (item.isOrphan ? u"*"_s : QString()));
        return keys;
    }
};

} // namespace

TEST(PictureLibraryRules, FileKeysAndStripping)
{
    // The backslash counts as a separator whatever the platform, so a path written on Windows
    // still matches by name.
    EXPECT_EQ(generatedFileKey(u"C:\\images\\img_1.png"_s), u"img_1.png"_s);
    EXPECT_EQ(generatedFileKey(u"img_1.png"_s), u"img_1.png"_s);
    EXPECT_EQ(generatedFileKey(u"/a/b/"_s), QString());

    ChatMessage m;
    m.id = u"m"_s;
    m.content = u"text"_s;
    m.expression = u"happy"_s;
    m.generatedImagePaths = QStringList{u"/x/a.png"_s, u"/x/b.png"_s, u"/x/c.png"_s};
    m.generatedImagePath = u"/x/a.png"_s;
    m.generatedImageInfo = u"{}"_s;
    ChatMessage alternative;
    // The alternative names b.png in another folder; it is to be stripped along with the message's
    // own b.png, since only names are compared.
    alternative.generatedImagePaths = QStringList{u"/y/b.png"_s};
    m.alternatives = QList<ChatMessage>{alternative};
    // No value means that nothing matched and the message needs no rewrite.
    EXPECT_FALSE(stripGeneratedImageFiles(m, {}).has_value());
    EXPECT_FALSE(stripGeneratedImageFiles(m, {u"zzz.png"_s}).has_value());
    const auto one = stripGeneratedImageFiles(m, {u"b.png"_s});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->generatedImagePaths, (QStringList{u"/x/a.png"_s, u"/x/c.png"_s}));
    // The info stays as long as a picture is left; it goes only with the last one.
    EXPECT_EQ(one->generatedImageInfo, u"{}"_s);
    EXPECT_EQ(one->alternatives->first().generatedImagePaths, std::nullopt);
    const auto all = stripGeneratedImageFiles(m, {u"a.png"_s, u"b.png"_s, u"c.png"_s});
    ASSERT_TRUE(all);
    EXPECT_FALSE(all->generatedImagePath.has_value());
    EXPECT_FALSE(all->generatedImagePaths.has_value());
    EXPECT_FALSE(all->generatedImageInfo.has_value());
    EXPECT_EQ(all->content, u"text"_s);
    EXPECT_EQ(all->expression, u"happy"_s);

    // Both sides of each limit: 599 gives 2 columns, 600 and 899 give 3, 900 gives 4.
    for (double width : {599.0, 600.0, 899.0, 900.0})
        EXPECT_EQ(GeneratedImageLibraryModel::columnsForWidth(width), width >= 900 ? 4 : width >= 600 ? 3 : 2);
}

// Stored pictures (resolved to namesakes in the current folder), orphans once each,
// no dot files, no sub-folders, two messages naming one file listed twice.
TEST_F(PictureLibrary, ListsStoredPicturesAndOrphans)
{
    const QString folder = imagesDir();
    writeLibraryFile(folder + u"/m1_0.png"_s);
    writeLibraryFile(folder + u"/moved.png"_s);
    writeLibraryFile(folder + u"/orphan.png"_s);
    writeLibraryFile(folder + u"/.hidden.png"_s);
    writeLibraryFile(folder + u"/sub/deep.png"_s);
    // moved.png is stored under another folder but has a namesake in the images folder, so it
    // resolves there. lost.png has none and keeps its stored path.
    storeChat(u"c1"_s, u"Foxes"_s,
              {withPictures(u"m1"_s, {folder + u"/m1_0.png"_s, u"/old/install/moved.png"_s}, 1000),
               withPictures(u"m2"_s, {folder + u"/m1_0.png"_s}, 2000),
               withPictures(u"m3"_s, {u"/gone/lost.png"_s}, 3000)});

    GeneratedImageLibraryService library(db);
    const QList<GeneratedImageLibraryItem> items = TestUtil::await(library.listAll());
    QStringList keys = keysOf(items);
    EXPECT_EQ(keys.count(u"m1_0.png"_s), 2) << keys.join(u',').toStdString();
    EXPECT_TRUE(keys.contains(u"moved.png"_s));
    EXPECT_TRUE(keys.contains(u"orphan.png*"_s));
    EXPECT_TRUE(keys.contains(u"lost.png"_s));
    // Two from m1, one each from m2 and m3, and one orphan; the dot file and the one in the
    // sub-folder add nothing.
    EXPECT_EQ(keys.size(), 5) << keys.join(u',').toStdString();
    for (const auto &item : items) {
        if (generatedFileKey(item.path) == u"moved.png"_s) {
            EXPECT_EQ(item.path, folder + u"/moved.png"_s);
        }
        if (generatedFileKey(item.path) == u"lost.png"_s) {
            EXPECT_EQ(item.path, u"/gone/lost.png"_s);
        }
        if (!item.isOrphan) {
            EXPECT_EQ(item.conversationTitle, u"Foxes"_s);
        }
    }
    // Newest first: the orphan by its file's time (now), then the messages by theirs.
    QStringList order;
    for (const auto &item : items)
        order.append(item.messageId.value_or(u"-"_s));
    EXPECT_EQ(order, (QStringList{u"-"_s, u"m3"_s, u"m2"_s, u"m1"_s, u"m1"_s})) << order.join(u',').toStdString();
}

// Deleting rewrites the messages, then removes only the app's own files: a stored
// path elsewhere is stripped from its message and its file left; a link in the
// images folder is not followed.
TEST_F(PictureLibrary, DeletionIsConfinedToTheImagesFolder)
{
    const QString folder = imagesDir();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = writeLibraryFile(elsewhere.filePath(u"precious.png"_s));
    const QString target = writeLibraryFile(elsewhere.filePath(u"target.png"_s));
    // The link lies in the images folder but points out of it, so its path alone looks like one of
    // the app's own files.
    ASSERT_TRUE(QFile::link(target, folder + u"/link.png"_s));
    const QString a = writeLibraryFile(folder + u"/m1_0.png"_s);
    const QString b = writeLibraryFile(folder + u"/m1_1.png"_s);
    const QString orphan = writeLibraryFile(folder + u"/orphan.png"_s);
    storeChat(u"c1"_s, u"Foxes"_s,
              {withPictures(u"m1"_s, {a, b}, 1000, uR"({"provider":"comfyui"})"_s),
               withPictures(u"m2"_s, {outside, folder + u"/link.png"_s}, 2000)});
    // Opens the chat, so its messages are also held in memory and the deletion has to update that
    // copy too.
    TestUtil::await(provider.selectConversation(u"c1"_s));
    // Both pictures have been shown small: their kept tiles.
    for (const QString &shown : {a, b}) {
        // Overwrites the placeholder bytes with a real PNG, as only a decodable picture can yield
        // a tile.
        QImage picture(600, 600, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(shown, "PNG"));
        ASSERT_FALSE(PictureTiles::load(shown, QSize(200, 200)).isNull());
    }
    // Each picture keeps its tiles in a folder of its own, so counting folders counts pictures
    // with tiles.
    const auto tileFolders = [] {
        return QDir(PictureTiles::folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    ASSERT_EQ(tileFolders(), 2);

    GeneratedImageLibraryService library(db);
    QList<GeneratedImageLibraryItem> items = TestUtil::await(library.listAll());
    QList<GeneratedImageLibraryItem> doomed;
    // Leaves out only m1_1.png: the list to delete holds m1_0.png, the orphan, the outside file
    // and the link.
    for (const auto &item : items)
        if (generatedFileKey(item.path) != u"m1_1.png"_s) doomed.append(item);
    // The return value counts removed files, not stripped entries: the outside file and the link
    // leave m2 but add nothing to the 2.
    const int deleted = TestUtil::await(provider.images().deleteGeneratedLibraryItems(doomed));
    EXPECT_EQ(deleted, 2) << "m1_0.png and the orphan";
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(orphan));
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_TRUE(QFile::exists(outside)) << "a file outside the images folder is never deleted";
    EXPECT_TRUE(QFile::exists(target)) << "a link is not followed";
    EXPECT_EQ(tileFolders(), 1) << "a deleted picture's kept tile goes with it";

    const std::optional<ChatMessage> m1 = TestUtil::await(db.getMessage(u"m1"_s));
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->allGeneratedImagePaths(), QStringList{b});
    EXPECT_EQ(m1->generatedImageInfo, uR"({"provider":"comfyui"})"_s);
    const std::optional<ChatMessage> m2 = TestUtil::await(db.getMessage(u"m2"_s));
    ASSERT_TRUE(m2);
    EXPECT_TRUE(m2->allGeneratedImagePaths().isEmpty());
    EXPECT_FALSE(m2->generatedImageInfo.has_value());
    // The open chat shows the same.
    for (const ChatMessage &m : provider.currentMessages()) {
        if (m.id == u"m1"_s) {
            EXPECT_EQ(m.allGeneratedImagePaths(), QStringList{b});
        }
        if (m.id == u"m2"_s) {
            EXPECT_TRUE(m.allGeneratedImagePaths().isEmpty());
        }
    }
    EXPECT_EQ(TestUtil::await(library.deleteItems({})), 0);
}

// The grid: selection by file name survives a reload, a long press starts
// selecting, deleting ends select mode; the chat's own gallery lists its pictures.
TEST_F(PictureLibrary, GridSelectsAndDeletes)
{
    const QString folder = imagesDir();
    const QString a = writeLibraryFile(folder + u"/m1_0.png"_s);
    // The bytes are the same placeholder, so the file's ending alone must mark it as a video.
    const QString b = writeLibraryFile(folder + u"/m1_1.mp4"_s);
    storeChat(u"c1"_s, u"Foxes"_s,
              {withPictures(u"m1"_s, {a, b, u"/gone/x.png"_s}, 1000,
                            uR"({"provider":"comfyui","seed":5,"cfg_scale":7.0,"workflow":{"1":{}}})"_s)});

    GeneratedImageLibraryModel grid;
    // Watches the model's signals and indexes through the reload and the deletion below; in this
    // mode it logs a breach instead of stopping the run.
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Setting the provider starts the load, which ends later; rows may be read once loading() is
    // false.
    grid.setChatProvider(&provider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.loading(); }, 10000));
    ASSERT_EQ(grid.rowCount(), 3);
    const auto roleOf = [&](int row, int role) { return grid.data(grid.index(row), role); };
    int video = -1;
    int missing = -1;
    for (int row = 0; row < 3; ++row) {
        if (roleOf(row, GeneratedImageLibraryModel::VideoRole).toBool()) video = row;
        if (!roleOf(row, GeneratedImageLibraryModel::ExistsRole).toBool()) missing = row;
        EXPECT_EQ(roleOf(row, GeneratedImageLibraryModel::BadgeRole).toString(), u"ComfyUI"_s);
        EXPECT_EQ(roleOf(row, GeneratedImageLibraryModel::CaptionRole).toString(), u"a fox"_s);
    }
    EXPECT_GE(video, 0);
    EXPECT_GE(missing, 0);
    const QVariantMap detail = grid.detail(0);
    EXPECT_EQ(detail.value(u"title"_s).toString(), u"ComfyUI"_s);
    EXPECT_EQ(detail.value(u"details"_s).toString(), u"provider: comfyui\nseed: 5\ncfg_scale: 7.0"_s);
    EXPECT_TRUE(detail.value(u"chips"_s).toStringList().contains(u"seed  5"_s));

    EXPECT_TRUE(grid.tap(0)) << "outside select mode a tap opens the details";
    // Row 1 becomes selected by the press itself, and the tap on row 2 adds to it; in select mode
    // tap() returns false, so no details open.
    grid.longPress(1);
    EXPECT_TRUE(grid.selectMode());
    EXPECT_EQ(grid.selectedCount(), 1);
    EXPECT_FALSE(grid.tap(2));
    EXPECT_EQ(grid.selectedCount(), 2);
    TestUtil::await(grid.load());
    EXPECT_EQ(grid.selectedCount(), 2) << "the selection survives a reload";

    // Rows 1 and 2 are the video and the missing file. Both leave the message, so one row remains,
    // but only one file was there to remove.
    const int deleted = TestUtil::await(grid.deleteSelectedItems());
    EXPECT_FALSE(grid.selectMode());
    EXPECT_EQ(grid.selectedCount(), 0);
    EXPECT_EQ(deleted, 1) << "the video; the missing file counts nothing";
    EXPECT_EQ(grid.rowCount(), 1);

    // The open chat's gallery comes from the messages in memory.
    TestUtil::await(provider.selectConversation(u"c1"_s));
    GeneratedImageLibraryModel gallery;
    // The id is set before the provider, so that the load the provider starts is already limited
    // to this chat.
    gallery.setConversationId(u"c1"_s);
    gallery.setChatProvider(&provider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gallery.loading(); }, 10000));
    EXPECT_EQ(gallery.rowCount(), 1);
}

TEST_F(PictureLibrary, OpenInChatFindsAChatTheListHasNotSeenAndReportsAGoneOne)
{
    const QString picture = writeLibraryFile(imagesDir() + u"/m7_0.png"_s);
    // Stored behind the chat engine's back: its list does not hold the chat yet.
    storeChat(u"late"_s, u"Later chat"_s, {withPictures(u"m7"_s, {picture}, 1000)});
    ASSERT_FALSE(provider.conversationById(u"late"_s).has_value());

    GeneratedImageLibraryModel library;
    library.setChatProvider(&provider);
    QSignalSpy found(&library, &GeneratedImageLibraryModel::chatFound);
    QSignalSpy gone(&library, &GeneratedImageLibraryModel::chatUnavailable);
    // Looks the chat up in the database when the provider's list lacks it, then reports it with
    // the chat's and the message's id.
    EXPECT_TRUE(TestUtil::await(library.findChat(u"late"_s, u"m7"_s)));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).at(0).toString(), u"late"_s);
    EXPECT_EQ(found.at(0).at(1).toString(), u"m7"_s);

    for (const QString &id : {u"deleted-long-ago"_s, QString()})
        EXPECT_FALSE(TestUtil::await(library.findChat(id, u"m1"_s))) << id.toStdString();
    ASSERT_EQ(gone.size(), 2);
    EXPECT_EQ(gone.at(0).at(0).toString(), u"This chat is no longer available"_s);
    EXPECT_EQ(found.size(), 1);
}

// Orphans fall between the stored pictures by their files' times, and an
// alternative reply older than its message still lands in its place.
TEST_F(PictureLibrary, OrphansAndAlternativesTakeTheirPlaceByTime)
{
    const QString folder = imagesDir();
    // The time is set after the content is written, because writing would set it back to now.
    // ReadWrite keeps the bytes, which WriteOnly alone would truncate. A failed ASSERT leaves only
    // the lambda.
    const auto orphanAt = [&](const QString &name, qint64 atMs) {
        QFile file(writeLibraryFile(folder + u'/' + name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(atMs), QFileDevice::FileModificationTime));
    };
    for (const QString &name : {u"a.png"_s, u"b.png"_s, u"c.png"_s})
        writeLibraryFile(folder + u'/' + name);
    // These fall midway between messages at 1000, 2000 and 3000; a, b and c are placed by their
    // messages' times although their files were written just now.
    orphanAt(u"o1500.png"_s, 1500);
    orphanAt(u"o2500.png"_s, 2500);
    const auto order = [&] {
        QStringList keys;
        for (const auto &item : TestUtil::await(GeneratedImageLibraryService(db).listAll()))
            keys.append(generatedFileKey(item.path));
        return keys;
    };

    storeChat(u"c1"_s, u"Foxes"_s,
              {withPictures(u"m1"_s, {folder + u"/a.png"_s}, 1000), withPictures(u"m2"_s, {folder + u"/b.png"_s}, 2000),
               withPictures(u"m3"_s, {folder + u"/c.png"_s}, 3000)});
    EXPECT_EQ(order(), (QStringList{u"c.png"_s, u"o2500.png"_s, u"b.png"_s, u"o1500.png"_s, u"a.png"_s}));

    // The newest message carries an alternative made long before it.
    writeLibraryFile(folder + u"/alt.png"_s);
    ChatMessage withAlternative = withPictures(u"m4"_s, {}, 4000);
    // The helper set both fields although the list was empty; without the reset the message would
    // still carry an empty path.
    withAlternative.generatedImagePaths.reset();
    withAlternative.generatedImagePath.reset();
    // Its own time of 500 decides, not the 4000 of the message that holds it, so alt.png comes
    // last, after a.png at 1000.
    ChatMessage alternative = withPictures(u"m4alt"_s, {folder + u"/alt.png"_s}, 500);
    withAlternative.alternatives = QList<ChatMessage>{alternative};
    storeChat(u"c2"_s, u"Later"_s, {withAlternative});
    EXPECT_EQ(order(), (QStringList{u"c.png"_s, u"o2500.png"_s, u"b.png"_s, u"o1500.png"_s, u"a.png"_s, u"alt.png"_s}));
}
