// The app's files are its owner's alone: folders 0700, files 0600, for what a
// start creates, what an attach copies (through a symlink too), and what an
// older version left readable to other users.
#include "StorageTestEnv.h"

#include "services/composer/FilePickerHelper.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/FilePrivacy.h"
#include "services/storage/SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace
{

// The permission bits of a path itself (a symlink is not followed); -1 when absent.
int modeOf(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // Masks off the file type but keeps the setuid, setgid and sticky bits, so a stray one makes
    // the comparison fail.
    return int(st.st_mode & 07777);
}

// Missing parent folders are created with whatever mode the umask gives; only the file itself gets
// the mode asked for. The ASSERT macros need a void function and leave just this helper, not the
// test that called it.
void writeFile(const QString &path, const QByteArray &bytes, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    // Set explicitly because the umask cuts the mode at creation: under 022 a file meant to be
    // 0664 would end up 0644.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

void makeFolder(const QString &path, int mode)
{
    // mkpath also succeeds for a folder that exists, so this can loosen one that the fixture has
    // already made.
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

struct Expected {
    const char *path; // below the test root
    int mode;
};

class FilePrivacyTest : public StorageTest
{
protected:
    void expectModes(const std::vector<Expected> &table)
    {
        // Every row is checked even after a mismatch. The message prints the mode in octal, and an
        // absent path shows up as -1, which matches no row.
        for (const Expected &e : table)
            EXPECT_EQ(modeOf(root() + u'/' + QLatin1String(e.path)), e.mode)
                << e.path << " is 0" << std::oct << modeOf(root() + u'/' + QLatin1String(e.path));
    }
};

} // namespace

TEST_F(FilePrivacyTest, AnOlderReadableLayoutIsTightenedAtStartAndNewFilesAreTheOwners)
{
    // What an older version left: everything readable by other local users.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // Lies outside the app's root and is reached only through the link made below, so a pass that
    // follows links would change its mode and be noticed.
    const QString shared = outside.filePath(QStringLiteral("shared.txt"));
    writeFile(shared, "not the app's", 0644);
    makeFolder(root() + QStringLiteral("/data"), 0755);
    {
        // SQLite creates this file with a mode of its own choosing, so the readable 0644 is set
        // after the block has ended the connection.
        SqliteDatabase db(root() + QStringLiteral("/data/chat_app.db"));
        db.exec("CREATE TABLE old_rows (x TEXT)");
        db.exec("INSERT INTO old_rows VALUES ('kept')");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(root() + QStringLiteral("/data/chat_app.db")).constData(), 0644), 0);
    makeFolder(root() + QStringLiteral("/data/Documents/attachments"), 0755);
    writeFile(root() + QStringLiteral("/data/Documents/attachments/old.pdf"), "%PDF-old", 0644);
    writeFile(root() + QStringLiteral("/data/Documents/images/old.png"), "png", 0664);
    writeFile(root() + QStringLiteral("/data/error-reports/parvel-error-old.log"), "log", 0644);
    // Tightening takes away the bits of group and others and keeps the owner's: 0755 becomes 0700,
    // while the 0664 picture becomes 0600.
    writeFile(root() + QStringLiteral("/data/support/bin/helper"), "#!/bin/sh\n", 0755);
    makeFolder(root() + QStringLiteral("/cache/thumbs"), 0775);
    writeFile(root() + QStringLiteral("/cache/thumbs/a.jpg"), "jpg", 0644);
    ASSERT_TRUE(QFile::link(shared, root() + QStringLiteral("/data/Documents/link.txt")));
    const QByteArray before = [&] {
        QFile f(root() + QStringLiteral("/data/Documents/attachments/old.pdf"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // Start: the data and cache folders are first used, the database opened.
    DatabaseService store;
    // The opened database brings its -wal and -shm files with it. SQLite creates them with the
    // permissions of the main file, so that one has to be tightened first. The connection stays
    // open through the checks, because closing the last one normally removes both files.
    ASSERT_TRUE(TestUtil::await(store.database()));
    // Called for its effect only: asking for the folder is what tightens the cache tree.
    AppPaths::cacheDir();

    expectModes({
        {"data", 0700},
        {"data/chat_app.db", 0600},
        {"data/chat_app.db-wal", 0600},
        {"data/chat_app.db-shm", 0600},
        {"data/Documents", 0700},
        {"data/Documents/attachments", 0700},
        {"data/Documents/attachments/old.pdf", 0600},
        {"data/Documents/images", 0700},
        {"data/Documents/images/old.png", 0600},
        {"data/error-reports", 0700},
        {"data/error-reports/parvel-error-old.log", 0600},
        {"data/support/bin/helper", 0700}, // still runnable by its owner
        {"cache", 0700},
        {"cache/thumbs", 0700},
        {"cache/thumbs/a.jpg", 0600},
        {"data/Documents/link.txt", 0777}, // the link itself is left alone...
    });
    EXPECT_EQ(modeOf(shared), 0644) << "...and so is the file it points at, outside the app's folders";
    // Only permissions changed: stored files keep their bytes, the database its rows.
    QFile pdf(root() + QStringLiteral("/data/Documents/attachments/old.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll(), before);
    SqliteDatabase *db = TestUtil::await(store.database());
    EXPECT_NO_THROW(db->exec("SELECT x FROM old_rows"));

    // Attaching: a document reached through a symlink, an executable one, and a picture.
    writeFile(outside.filePath(QStringLiteral("notes.txt")), "my notes", 0755);
    ASSERT_TRUE(
        QFile::link(outside.filePath(QStringLiteral("notes.txt")), outside.filePath(QStringLiteral("via.txt"))));
    // Neither the link's 0777 nor the 0755 of the file behind it may carry over to the copy.
    const DocumentAttachResult viaLink = FilePickerHelper::attachFromPath(outside.filePath(QStringLiteral("via.txt")));
    ASSERT_TRUE(viaLink.attachment) << viaLink.error.toStdString();
    writeFile(outside.filePath(QStringLiteral("plain.md")), "# plain", 0644);
    const DocumentAttachResult plain = FilePickerHelper::attachFromPath(outside.filePath(QStringLiteral("plain.md")));
    ASSERT_TRUE(plain.attachment) << plain.error.toStdString();
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(outside.filePath(QStringLiteral("pic.png"))));
    // save() leaves the mode to the umask, so a source readable by others is set up by hand.
    ASSERT_EQ(::chmod(QFile::encodeName(outside.filePath(QStringLiteral("pic.png"))).constData(), 0644), 0);
    const std::optional<QString> image =
        ImagePickerHelper::copyToPermanentLocation(outside.filePath(QStringLiteral("pic.png")));
    ASSERT_TRUE(image);

    const QString docs = root() + QStringLiteral("/data/Documents/");
    // The document helper returns full paths, the picture helper one relative to the Documents
    // folder, hence the prefix on the last entry.
    for (const QString &copy : QStringList{viaLink.attachment->filePath, plain.attachment->filePath, docs + *image}) {
        SCOPED_TRACE(copy.toStdString());
        ASSERT_TRUE(copy.startsWith(docs));
        EXPECT_EQ(modeOf(copy), 0600);
    }
    // The attach went through the link to this file, so its mode would show a change made to the
    // source instead of the copy.
    EXPECT_EQ(modeOf(outside.filePath(QStringLiteral("notes.txt"))), 0755) << "the user's own file is not touched";

    // A folder made later in the run is the owner's as well.
    const QString later = AppPaths::generatedImagesDir();
    // The pass at start is over by now, so the private mode has to come from the call that hands
    // out the folder.
    EXPECT_EQ(modeOf(later), 0700);
}

TEST_F(FilePrivacyTest, OwnerOnlyHelpersNeverFollowALink)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.filePath(QStringLiteral("t.txt"));
    writeFile(target, "x", 0644);
    const QString link = root() + QStringLiteral("/l.txt");
    ASSERT_TRUE(QFile::link(target, link));
    // The two helpers answer differently for a link: makePrivateFile refuses it, as it does a
    // missing path, while makeOwnerOnly reports success. Neither may change the target, which has
    // to stay 0644.
    EXPECT_FALSE(FilePrivacy::makePrivateFile(link));
    EXPECT_TRUE(FilePrivacy::makeOwnerOnly(link));
    EXPECT_EQ(modeOf(target), 0644);
    EXPECT_FALSE(FilePrivacy::makePrivateFile(root() + QStringLiteral("/missing")));
}
