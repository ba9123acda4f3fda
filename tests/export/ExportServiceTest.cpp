/*
 * Runs the export service against a database and files kept in the fixture's temporary root. The
 * tests store or build chats, let the service write them out and then look at what reached the
 * disk: the zip is read back through libarchive, permissions come from stat, and the share step
 * ends in a presenter that records its arguments. Tasks are awaited to their end, so a result can
 * be checked on the next line. The service's clock is replaced where a full file name is compared,
 * which lets the expected name be written out literally.
 */
#include "ExportTestEnv.h"

#include "services/export/ExportService.h"
#include "services/export/ExportText.h"

#include <QDir>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <utime.h>

namespace
{

// Remembers what it was handed and answers as told.
class RecordingPresenter : public SharePresenter
{
public:
    // The lists grow together, one item per call, so last() on each of them describes the same
    // share. Nothing is awaited here, so the task is done as soon as it has run.
    QCoro::Task<ShareResult> shareFile(QString path, QString mimeType, QString subject, QRectF origin) override
    {
        paths.append(path);
        mimeTypes.append(mimeType);
        subjects.append(subject);
        origins.append(origin);
        co_return ShareResult{.status = answer};
    }
    // Read when a share happens, not when the presenter is built, so a test can change it between
    // two exports.
    ShareResult::Status answer = ShareResult::Status::success;
    QStringList paths, mimeTypes, subjects;
    QList<QRectF> origins;
};

struct ZipEntryRead {
    QString name;
    QByteArray content;
    time_t mtime = 0;
    QString compression;
};

// Entries come back in the order the reader delivers them, which the test on the info entry's
// place relies on. libarchive reads straight from the given bytes without copying them, so they
// must stay alive until archive_read_free.
QList<ZipEntryRead> readZipBack(const QByteArray &bytes)
{
    QList<ZipEntryRead> entries;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_memory(a, bytes.constData(), size_t(bytes.size())), ARCHIVE_OK);
    archive_entry *entry = nullptr;
    // An error ends this loop just as the end of the archive does, so a damaged zip shows up as
    // too few entries in the caller's count.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        ZipEntryRead read;
        read.name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        read.mtime = archive_entry_mtime(entry);
        char buffer[4096];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            read.content.append(buffer, qsizetype(n));
        // archive_read_data gives 0 at the end of an entry and a negative value on failure. An
        // entry of 5000 bytes takes two reads, 4096 and 904, and then the 0 expected here.
        EXPECT_EQ(n, 0);
        read.compression = QString::fromLatin1(archive_format_name(a));
        entries.append(read);
    }
    archive_read_free(a);
    return entries;
}

// The strings are taken by value because a coroutine keeps its parameters in its own frame, while
// a reference could dangle after a suspension. Message ids are built from the chat id, so chat "a"
// with two messages gets a_0 from the user and a_1 from the assistant; a count of 0 stores a chat
// without messages.
QCoro::Task<void> storeChat(QString id, QString title, Timestamp updated, int messageCount)
{
    DatabaseService db;
    const ChatConversation conversation{.id = id, .title = title, .createdAt = updated, .updatedAt = updated};
    co_await db.insertConversation(conversation);
    for (int i = 0; i < messageCount; ++i) {
        const ChatMessage message{.id = id + u"_" + QString::number(i),
                                  .content = u"line " + QString::number(i),
                                  .role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                  .timestamp = updated};
        co_await db.insertMessage(message, id);
    }
}

} // namespace

using ExportServiceFiles = ExportTest;

// The chats are stored with falling update times, and the entries are expected in that same order,
// newest first. "Notes" and "notes" differ only in case and still count as a clash, so the second
// becomes "notes (2)". The chat titled "_export_info" has to give way to the info entry although
// that one is written after it.
TEST_F(ExportServiceFiles, AllChatsZipHasUniqueNamesAndTheInfoEntryLast)
{
    TestUtil::await(storeChat(QStringLiteral("a"), QStringLiteral("Notes"), localTime(2024, 5, 3, 10, 0, 0), 2));
    TestUtil::await(storeChat(QStringLiteral("b"), QStringLiteral("notes"), localTime(2024, 5, 2, 10, 0, 0), 1));
    TestUtil::await(storeChat(QStringLiteral("c"), QStringLiteral("_export_info"), localTime(2024, 5, 1, 10, 0, 0), 0));
    TestUtil::await(
        storeChat(QStringLiteral("d"), QStringLiteral("Ünïcode\n title"), localTime(2024, 4, 1, 10, 0, 0), 1));

    ExportService service;
    const Timestamp exportTime = localTime(2024, 6, 1, 9, 30, 15);
    service.setClock([exportTime] { return exportTime; });
    const QString path = TestUtil::await(service.exportAllChatsToZip());
    EXPECT_EQ(QFileInfo(path).fileName(), u"parvel_export_2024-06-01 09-30-15.zip");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<ZipEntryRead> entries = readZipBack(file.readAll());
    ASSERT_EQ(entries.size(), 5);
    QStringList names;
    for (const ZipEntryRead &e : entries) {
        names.append(e.name);
        // Entry times are whole seconds, hence the division by 1000. The export time ends in an
        // odd second, 15, which the classic zip time field cannot hold because it counts in steps
        // of two, so equality also needs the finer time stamp in the entry.
        EXPECT_EQ(e.mtime, time_t(exportTime.millisecondsSinceEpoch() / 1000)) << e.name.toStdString();
    }
    EXPECT_EQ(names, (QStringList{u"Notes.txt"_qs, u"notes (2).txt"_qs, u"_export_info (2).txt"_qs,
                                  u"Ünïcode title.txt"_qs, u"_export_info.txt"_qs}));
    EXPECT_TRUE(entries[0].content.startsWith(QByteArray(QByteArray(60, '=') + "\nChat Export: Notes\n")));
    // The info entry lists the chats by title, without the " (2)" their file names received, and
    // its total of 4 leaves itself out. The line break in the last title has become a single
    // space.
    EXPECT_EQ(QString::fromUtf8(entries[4].content).toStdString(), "Parvel - Chat Export\n"
                                                                   "Export Date: 2024-06-01 09-30-15\n"
                                                                   "Total Conversations: 4\n"
                                                                   "\n"
                                                                   "Conversations:\n"
                                                                   "- Notes (2 messages)\n"
                                                                   "- notes (1 messages)\n"
                                                                   "- _export_info (0 messages)\n"
                                                                   "- Ünïcode title (1 messages)\n");
}

TEST_F(ExportServiceFiles, ExportFolderIsPrivateAndForgetsDayOldFiles)
{
    const QString dir = ExportService::_exportDirectory();
    const QString stale = dir + u"/old.txt";
    const QString fresh = dir + u"/new.txt";
    ExportService::writeExportFile(stale, "old");
    ExportService::writeExportFile(fresh, "new");
    // The file ages are set from the system time, while the clock given to the service below
    // stands still at one moment and shows up in the file name.
    const time_t twoDaysAgo = time(nullptr) - 2 * 24 * 3600;
    const utimbuf times{twoDaysAgo, twoDaysAgo};
    ASSERT_EQ(utime(QFile::encodeName(stale).constData(), &times), 0);

    ExportService service;
    service.setClock([] { return Timestamp::fromMillisecondsSinceEpoch(1'717'000'000'000); });
    const QString written = TestUtil::await(service.exportChatToTxt(fixtureConversation(), fixtureMessages()));
    // The title's double space and its tab each shrink to one space and both quotes become
    // underscores. Another underscore then joins the clock's milliseconds, which is why two stand
    // before the number.
    EXPECT_EQ(QFileInfo(written).fileName(), u"Trip planning _notes__1717000000000.txt");
    // The old file was aged after the folder had been asked for, so it is the export itself that
    // has to clear it.
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(fresh));

    struct stat info {
    };
    ASSERT_EQ(stat(QFile::encodeName(dir).constData(), &info), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits: the folder
    // is open to its owner alone, and so is the file, without the execute bit.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(QFile::encodeName(written).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(written.startsWith(root()));
}

TEST_F(ExportServiceFiles, EachFormatIsSharedWithItsMimeTypeAndADismissalIsPassedOn)
{
    // Declared before the service, which is handed its address, so it is destroyed after it.
    RecordingPresenter presenter;
    ExportService service(&presenter);
    const QRectF origin(10, 20, 30, 40);
    // "csv" is not a format the service knows; it stands for any unknown name and is expected to
    // come out as plain text.
    const struct {
        const char *format;
        const char *suffix;
        const char *mime;
    } cases[] = {
        {"txt", ".txt", "text/plain"},        {"markdown", ".md", "text/markdown"},
        {"obsidian", ".md", "text/markdown"}, {"json", ".json", "application/json"},
        {"csv", ".txt", "text/plain"},
    };
    for (const auto &c : cases) {
        const ShareResult result = TestUtil::await(
            service.exportChat(fixtureConversation(), fixtureMessages(), QString::fromUtf8(c.format), origin));
        EXPECT_EQ(result.status, ShareResult::Status::success);
        EXPECT_TRUE(presenter.paths.last().endsWith(QString::fromUtf8(c.suffix))) << c.format;
        EXPECT_EQ(presenter.mimeTypes.last().toStdString(), c.mime);
        EXPECT_EQ(presenter.subjects.last(), u"Chat Export from Parvel");
        EXPECT_EQ(presenter.origins.last(), origin);
        EXPECT_TRUE(QFile::exists(presenter.paths.last()));
    }
    presenter.answer = ShareResult::Status::dismissed;
    EXPECT_EQ(TestUtil::await(service.exportChat(fixtureConversation(), fixtureMessages(), u"txt"_qs, origin)).status,
              ShareResult::Status::dismissed);
    // Without a presenter the failure reaches the caller.
    ExportService unshared;
    // catchFailure turns the failed task into its message, so the reason can be compared like an
    // ordinary string.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(
                  unshared.exportChat(fixtureConversation(), fixtureMessages(), u"txt"_qs, origin))),
              u"Sharing is not available");
}
