// Voice-pack archives from outside: links are judged by where they lead once
// the pack is unpacked (a chain of links each harmless by its text can lead
// out), entries are counted, and a refused extraction leaves nothing of itself
// behind, in staging neither.
#include "support/SpeechHome.h"

#include "services/downloads/ArchiveExtractor.h"
#include "services/speech/VoicePackImportService.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

using namespace Qt::StringLiterals;

namespace
{

// One entry of a test archive. The field that is filled decides its kind: a symlink target comes
// first, then a hard link, otherwise it is a regular file with the data. Paths are written as
// given, so a test can also name a place outside the destination.
struct PackEntry {
    QByteArray path;
    QByteArray data{};
    QByteArray symlink{};  // a symbolic link to this target
    QByteArray hardlink{}; // a hard link to this entry
};

// Builds the archive in memory through libarchive. Entries are written in list order, which
// matters to the cases where a link comes before the link it leads through.
QByteArray packTarBz2(const QList<PackEntry> &entries)
{
    QByteArray bytes;
    archive *out = archive_write_new();
    archive_write_add_filter_bzip2(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open(
        out, &bytes, nullptr,
        [](archive *, void *data, const void *buffer, size_t length) -> la_ssize_t {
            // The callback has to report the whole length as taken, since libarchive reads a
            // smaller number as a partial write and a negative one as a failure.
            static_cast<QByteArray *>(data)->append(static_cast<const char *>(buffer), qsizetype(length));
            return la_ssize_t(length);
        },
        nullptr);
    for (const PackEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        if (!e.symlink.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.symlink.constData());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            if (!e.hardlink.isEmpty()) archive_entry_set_hardlink(entry, e.hardlink.constData());
            // A tar header carries the size ahead of the data, so it must be set before the header
            // is written. Hard links have no data of their own and get 0.
            archive_entry_set_size(entry, e.hardlink.isEmpty() ? e.data.size() : 0);
        }
        archive_write_header(out, entry);
        if (e.symlink.isEmpty() && e.hardlink.isEmpty())
            archive_write_data(out, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    // Closing flushes the last compressed block and the end of the archive into the buffer, so the
    // bytes are complete only after this.
    archive_write_close(out);
    archive_write_free(out);
    return bytes;
}

// Replaces a file already at that path and returns the path, so that calls can be nested. The file
// is closed on return, which makes its content readable to the caller. EXPECT is used because
// ASSERT can't stand in a function that returns a value.
QString writePackFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Waits for the extraction and gives its failure as text, so that the tests can compare messages.
QString packExtractFailure(const QString &archive, const QString &destination)
{
    return TestUtil::await(TestUtil::catchFailure(extractTarBz2Archive(archive, {}, destination)));
}

// Everything below `folder`, links listed as themselves.
QStringList packFolderContents(const QString &folder)
{
    QStringList names;
    // The System filter is needed to list broken links on Unix, which would otherwise go unnoticed
    // as leftovers. Links to folders are not followed, so a circle can't trap the walk.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, and the tests compare whole lists.
    names.sort();
    return names;
}

using VoicePackArchive = SpeechHomeTest;

// The pack unpacks into out/x; out/secret.txt lies outside it. Each link's
// text stays inside, yet pack/b leads to the pack's folder and pack/a, "b/..",
// one above it.
TEST_F(VoicePackArchive, LinkChainsThatLeadOutAreRefused)
{
    // Read as text, "b/.." from pack is pack itself. Followed on disk, b is out/x and its parent
    // is out, so "a/secret.txt" ends at out/secret.txt.
    const QList<PackEntry> chain{{"pack/b", {}, ".."}, {"pack/a", {}, "b/.."}};
    const QString linkOut = u"Archive link pointing outside the destination: "_s;
    const struct {
        const char *name;
        QList<PackEntry> entries;
        // Only the start of the message, since the name of the entry follows it.
        QString refusal;
    } cases[] = {
        {"the pack's files read through the chain",
         chain + QList<PackEntry>{{"pack/model.onnx", {}, "a/secret.txt"}, {"pack/tokens.txt", {}, "a/secret.txt"}},
         linkOut},
        {"a chain made in reverse order",
         {{"pack/a", {}, "b/.."}, {"pack/model.onnx", {}, "a/secret.txt"}, {"pack/b", {}, ".."}},
         linkOut},
        {"links that lead round in a circle", {{"pack/p", {}, "q"}, {"pack/q", {}, "p"}}, linkOut},
        {"a link to nothing", {{"pack/tokens.txt", {}, "missing.txt"}}, linkOut},
        // Hard links are no kind a pack is unpacked with.
        {"a hard link made through the chain",
         chain + QList<PackEntry>{{"pack/tokens.txt", {}, {}, "pack/a/secret.txt"}},
         u"Archive entry of an unsupported kind: "_s},
    };
    for (const auto &c : cases) {
        const QString out = dir.filePath(u"out"_s);
        // Clears what the case before left, so that a leftover x can't be taken for this case's
        // own.
        QDir(out).removeRecursively();
        const QString secret = writePackFile(out + u"/secret.txt"_s, "outside");
        const QString archive = writePackFile(dir.filePath(u"pack.tar.bz2"_s), packTarBz2(c.entries));
        const QString failure = packExtractFailure(archive, out + u"/x"_s);
        EXPECT_TRUE(failure.startsWith(c.refusal)) << c.name << ": " << failure.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out + u"/x"_s)) << c.name << ": nothing of the pack stays";
        QFile kept(secret);
        // The outside file is read back because a write that went through the links would have
        // changed it, even if the extraction was refused afterwards.
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(kept.readAll(), "outside") << c.name;
        EXPECT_EQ(QFileInfo(secret).size(), 7) << c.name;
    }
}

// Guards against refusing too much: a link into a subfolder and a link to its own folder both stay
// inside and must be unpacked, the second still as a link and not as a copy.
TEST_F(VoicePackArchive, LinksThatStayInsideStillUnpack)
{
    const QString archive =
        writePackFile(dir.filePath(u"pack.tar.bz2"_s), packTarBz2({{"pack/model.onnx", "weights"},
                                                                   {"pack/data/tokens.txt", "a 1"},
                                                                   {"pack/tokens.txt", {}, "data/tokens.txt"},
                                                                   {"pack/current", {}, "."}}));
    const QString out = dir.filePath(u"ok"_s);
    TestUtil::await(extractTarBz2Archive(archive, {}, out));
    QFile tokens(out + u"/pack/tokens.txt"_s);
    ASSERT_TRUE(tokens.open(QIODevice::ReadOnly));
    EXPECT_EQ(tokens.readAll(), "a 1");
    EXPECT_TRUE(QFileInfo(out + u"/pack/current"_s).isSymLink());
}

// A few hundred kilobytes of empty entries would make as many files.
TEST_F(VoicePackArchive, AnArchiveOfCountlessEntriesIsRefused)
{
    QList<PackEntry> many;
    // One entry more than the limit of 10000. The bomb folder has no entry of its own.
    for (int i = 0; i < 10001; ++i)
        many.append({"bomb/f" + QByteArray::number(i)});
    const QString archive = writePackFile(dir.filePath(u"bomb.tar.bz2"_s), packTarBz2(many));
    // Shows that the size of the archive gives no warning: it stays below 1 MiB however many files
    // it would make.
    EXPECT_LT(QFileInfo(archive).size(), 1024 * 1024);
    const QString out = dir.filePath(u"bomb"_s);
    EXPECT_EQ(packExtractFailure(archive, out), u"Archive holds more than 10000 entries; refused"_s);
    EXPECT_FALSE(QFileInfo::exists(out));

    // Exactly 10000 entries still unpack, so the limit itself is allowed.
    QList<PackEntry> allowed = many.mid(0, 10000);
    const QString fits = writePackFile(dir.filePath(u"fits.tar.bz2"_s), packTarBz2(allowed));
    TestUtil::await(extractTarBz2Archive(fits, {}, dir.filePath(u"fits"_s)));
    EXPECT_EQ(QDir(dir.filePath(u"fits/bomb"_s)).entryList(QDir::Files).size(), 10000);
}

// Into a folder that already holds files (an on-device model's), a refusal
// takes away what it made and only that.
TEST_F(VoicePackArchive, ARefusedExtractionRemovesWhatItMadeAndNothingElse)
{
    const QString out = dir.filePath(u"models"_s);
    writePackFile(out + u"/keep.txt"_s, "mine");
    writePackFile(out + u"/shared/old.bin"_s, "old");
    // The entry that leads out is last, so an extractor that writes as it reads has already made
    // files and folders by then. Of these, new and b.txt must go entirely, while shared was there
    // before and loses only fresh.bin.
    const QString archive = writePackFile(dir.filePath(u"bad.tar.bz2"_s), packTarBz2({{"new/deep/a.txt", "a"},
                                                                                      {"b.txt", "b"},
                                                                                      {"shared/fresh.bin", "f"},
                                                                                      {"new/link", {}, "deep"},
                                                                                      {"../escaped.txt", "evil"}}));
    EXPECT_TRUE(packExtractFailure(archive, out).startsWith(u"Archive entry outside the destination"_s));
    EXPECT_EQ(packFolderContents(out), (QStringList{u"keep.txt"_s, u"shared"_s, u"shared/old.bin"_s}));
    // This is where "../escaped.txt" leads from the models folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"escaped.txt"_s)));
}

// The import's staging holds the download and the unpacked pack; a pack the
// extractor refuses leaves neither.
TEST_F(VoicePackArchive, ARefusedPackLeavesNothingInStaging)
{
    serveReleases();
    // The link climbs three levels from the pack's folder, which is two above the folder the pack
    // is unpacked into.
    server.route("GET", u"/vits-piper-en_US-x-low.tar.bz2"_s,
                 FakeHttpServer::Response::text(packTarBz2(
                     {{"vits-piper-en_US-x-low/x.onnx", "m"}, {"vits-piper-en_US-x-low/up", {}, "../../.."}})));
    VoicePackImportService importer;
    // The root has to be set before the import, so that staging lies in the test's temporary
    // folder.
    importer.setRootForTests(dir.filePath(u"support"_s));
    const QString failure = TestUtil::await(TestUtil::catchFailure(
        importer.importFromUrl(server.url(u"/vits-piper-en_US-x-low.tar.bz2"_s).toString(), {})));
    EXPECT_TRUE(failure.startsWith(u"Archive link pointing outside the destination"_s)) << failure.toStdString();
    EXPECT_TRUE(packFolderContents(importer.stagingDir()).isEmpty())
        << packFolderContents(importer.stagingDir()).join(u' ').toStdString();
    // A refused pack must not be held as inspected either, or a later step could go on with files
    // that are gone.
    EXPECT_FALSE(importer.inspected());
}

} // namespace
