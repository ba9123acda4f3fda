/*
 * Builds small tar.bz2 archives with libarchive and runs them through the extractor in temporary
 * folders. Ordinary archives must arrive whole with rising progress. Entries or links that lead
 * out of the target folder, a truncated archive and a missing one must each end in a failure. The
 * failing cases turn the error into a text and compare it with the marker for no failure, so they
 * do not depend on its wording.
 */
#include "support/TestUtil.h"

#include "services/downloads/ArchiveExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// One archive member as the writer below takes it. For a link the data is ignored, since a link
// carries none.
struct TarEntry {
    QByteArray path;
    QByteArray data;
    QByteArray symlink; // non-empty: a symbolic link to this target
};

// Paths and link targets are written exactly as given, which is what lets the tests make entries
// such as ../escaped.txt. A failure to open the file ends only this helper, so the caller then
// goes on without an archive.
void writeTarBz2(const QString &file, const QList<TarEntry> &entries)
{
    archive *out = archive_write_new();
    archive_write_add_filter_bzip2(out);
    archive_write_set_format_pax_restricted(out);
    ASSERT_EQ(archive_write_open_filename(out, QFile::encodeName(file).constData()), ARCHIVE_OK);
    for (const TarEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        if (!e.symlink.isEmpty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.symlink.constData());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // A tar header holds the size and comes before the data, so the size must be known
            // before the header is written.
            archive_entry_set_size(entry, e.data.size());
        }
        archive_write_header(out, entry);
        if (e.symlink.isEmpty()) archive_write_data(out, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and flushes the compressor; a file read before this
    // would be incomplete.
    archive_write_close(out);
    archive_write_free(out);
}

TEST(ArchiveExtractor, UnpacksFilesAndFoldersWithIncreasingProgress)
{
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(u"voice.tar.bz2"_s);
    writeTarBz2(archivePath, {{"voice/model.onnx", QByteArray(5000, 'x'), {}}, {"voice/tokens.txt", "a b c", {}}});
    QList<double> seen;
    // The target folder does not exist yet, so the extractor has to create it along with the
    // folders inside the archive.
    TestUtil::await(extractTarBz2Archive(
        archivePath, [&](double f) { seen.append(f); }, dir.filePath(u"out"_s)));
    QFile tokens(dir.filePath(u"out/voice/tokens.txt"_s));
    ASSERT_TRUE(tokens.open(QIODevice::ReadOnly));
    EXPECT_EQ(tokens.readAll(), "a b c");
    EXPECT_EQ(QFileInfo(dir.filePath(u"out/voice/model.onnx"_s)).size(), 5000);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), 1.0);
    // Repeated values are allowed, but progress must never go back, and it has to end at exactly
    // 1.0.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(QFileInfo::exists(archivePath)); // the caller deletes the archive
}

TEST(ArchiveExtractor, RefusesEntriesThatWouldLandOutsideTheFolder)
{
    struct Case {
        const char *name;
        QList<TarEntry> entries;
    };
    // The first case puts a good entry ahead of the bad one, so a refusal must also work once
    // extraction has begun. In the last case each path looks harmless by its text alone; it is the
    // link made by the first entry that sends the second one elsewhere.
    const QList<Case> cases{
        {"dot-dot path", {{"ok.txt", "fine", {}}, {"../escaped.txt", "evil", {}}}},
        {"absolute path", {{"/tmp/parvel-absolute-escape.txt", "evil", {}}}},
        {"link out of the folder", {{"link", {}, "../../outside"}}},
        {"absolute link", {{"link", {}, "/etc"}}},
        {"write through a link", {{"dir/link", {}, ".."}, {"dir/link/escaped.txt", "evil", {}}}},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString archivePath = dir.filePath(u"a.tar.bz2"_s);
        writeTarBz2(archivePath, c.entries);
        // The target lies two levels down, at out/x, so a file that escapes by one or two levels
        // still lands inside the temporary folder, where the checks below can find it.
        const QString failure =
            TestUtil::await(TestUtil::catchFailure(extractTarBz2Archive(archivePath, {}, dir.filePath(u"out/x"_s))));
        EXPECT_NE(failure, u"<no failure>"_s) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"out/escaped.txt"_s))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"escaped.txt"_s))) << c.name;
    }
    // This path lies outside every temporary folder, so one check after the loop covers it.
    EXPECT_FALSE(QFileInfo::exists(u"/tmp/parvel-absolute-escape.txt"_s));
}

// Decompression runs ahead of the writing: a large archive arrives whole, a
// damaged one fails with a reason, and a refusal behind a large entry stops the
// decompressing side instead of leaving it waiting.
TEST(ArchiveExtractor, LargeDamagedAndRefusedArchivesEndCleanly)
{
    QTemporaryDir dir;
    // More than the decompressed chunks queued ahead of the writer (4 MiB); noise, which
    // bzip2 packs quickly (a repeating pattern is its slowest case).
    QByteArray big(6 * 1024 * 1024, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint32 *>(big.data());
    // A fixed start value gives the same noise on every run. The unsigned arithmetic wraps at 32
    // bits, which is well defined, and 6 MiB makes 1,572,864 words.
    quint32 state = 12345;
    for (qsizetype i = 0; i < big.size() / 4; ++i) {
        state = state * 1664525u + 1013904223u;
        words[i] = state;
    }
    const QString whole = dir.filePath(u"whole.tar.bz2"_s);
    writeTarBz2(whole, {{"m/a.bin", big, {}}, {"m/b.txt", "tail", {}}});
    TestUtil::await(extractTarBz2Archive(whole, {}, dir.filePath(u"whole"_s)));
    QFile a(dir.filePath(u"whole/m/a.bin"_s));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == big);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"whole/m/b.txt"_s)));

    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QString cut = dir.filePath(u"cut.tar.bz2"_s);
    QFile damaged(cut);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Half of the compressed bytes leaves a valid beginning and no end, so the damage shows only
    // after reading has started.
    damaged.write(bytes.left(bytes.size() / 2));
    damaged.close();
    const QString truncated =
        TestUtil::await(TestUtil::catchFailure(extractTarBz2Archive(cut, {}, dir.filePath(u"cut"_s))));
    EXPECT_NE(truncated, u"<no failure>"_s);

    const QString refused = dir.filePath(u"refused.tar.bz2"_s);
    // The refused entry comes first and 6 MiB follow it, more than the 4 MiB queue holds. The
    // decompressing side thus still has data to hand over when the writer gives up, and if it were
    // not stopped, this await might never return.
    writeTarBz2(refused, {{"../escaped.txt", "evil", {}}, {"m/a.bin", big, {}}});
    const QString failure =
        TestUtil::await(TestUtil::catchFailure(extractTarBz2Archive(refused, {}, dir.filePath(u"refused/x"_s))));
    EXPECT_NE(failure, u"<no failure>"_s);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"refused/escaped.txt"_s)));

    // An archive that cannot be opened must also end as a failure of the task, not as an empty
    // success.
    const QString missing = TestUtil::await(
        TestUtil::catchFailure(extractTarBz2Archive(dir.filePath(u"none.tar.bz2"_s), {}, dir.filePath(u"none"_s))));
    EXPECT_NE(missing, u"<no failure>"_s);
}

} // namespace
