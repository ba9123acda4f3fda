#include "support/TestUtil.h"

#include "services/speech/ArchiveExtractor.h"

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

struct TarEntry {
    QByteArray path;
    QByteArray data;
    QByteArray symlink; // non-empty: a symbolic link to this target
};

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
            archive_entry_set_size(entry, e.data.size());
        }
        archive_write_header(out, entry);
        if (e.symlink.isEmpty()) archive_write_data(out, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

TEST(ArchiveExtractor, UnpacksFilesAndFoldersWithIncreasingProgress)
{
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(u"voice.tar.bz2"_s);
    writeTarBz2(archivePath, {{"voice/model.onnx", QByteArray(5000, 'x'), {}}, {"voice/tokens.txt", "a b c", {}}});
    QList<double> seen;
    TestUtil::await(extractTarBz2Archive(
        archivePath, [&](double f) { seen.append(f); }, dir.filePath(u"out"_s)));
    QFile tokens(dir.filePath(u"out/voice/tokens.txt"_s));
    ASSERT_TRUE(tokens.open(QIODevice::ReadOnly));
    EXPECT_EQ(tokens.readAll(), "a b c");
    EXPECT_EQ(QFileInfo(dir.filePath(u"out/voice/model.onnx"_s)).size(), 5000);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(QFileInfo::exists(archivePath)); // the caller deletes the archive
}

TEST(ArchiveExtractor, RefusesEntriesThatWouldLandOutsideTheFolder)
{
    struct Case {
        const char *name;
        QList<TarEntry> entries;
    };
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
        const QString failure =
            TestUtil::await(TestUtil::catchFailure(extractTarBz2Archive(archivePath, {}, dir.filePath(u"out/x"_s))));
        EXPECT_NE(failure, u"<no failure>"_s) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"out/escaped.txt"_s))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"escaped.txt"_s))) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(u"/tmp/parvel-absolute-escape.txt"_s));
}

} // namespace
