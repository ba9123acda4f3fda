/*
 * Builds a small folder tree in a temporary directory and checks what the folder-listing model
 * shows of it. The fixture makes a fresh tree for each FileBrowser test, and each test points its
 * own model at that tree with setFolder before reading rows back through the roles. The expected
 * row numbers and counts depend on the names SetUp creates, so adding a name there shifts them.
 * The last test needs no tree, since it calls static helpers for file names and filter patterns.
 */
#include "widgets/FileBrowserModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <ostream>

// Lists read as lists when a check fails.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to stand in Qt's own
// namespace, not in the test's.
QT_END_NAMESPACE

namespace
{

void touch(const QString &path)
{
    QFile file(path);
    // A failed ASSERT here returns from touch alone: the test is marked failed, but SetUp goes on
    // to the next file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

QStringList namesOf(const FileBrowserModel &model)
{
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i)
        names << model.data(model.index(i), FileBrowserModel::NameRole).toString();
    return names;
}

class FileBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir root(dir.path());
        // Mixed case, the 9 and 10 pair and the leading dot each test one listing rule. Four
        // folders and five files are left once the dotted names are hidden.
        for (const char *folder : {"beta", "Alpha", "folder10", "folder9", ".hidden-folder"})
            ASSERT_TRUE(root.mkdir(QString::fromLatin1(folder)));
        for (const char *file : {"notes.TXT", "b.md", "a.txt", "photo.png", ".hidden.txt", "archive.zip"})
            touch(root.filePath(QString::fromLatin1(file)));
    }
    QTemporaryDir dir;
};

TEST_F(FileBrowser, FoldersComeFirstThenFilesByNameWithoutCaseAndHiddenOnesStayOut)
{
    FileBrowserModel model;
    // Attached before the first setFolder, so the signals of that first fill are checked too; in
    // Fatal mode an inconsistency aborts the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setFolder(QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(namesOf(model), (QStringList{"Alpha", "beta", "folder9", "folder10", "a.txt", "archive.zip", "b.md",
                                           "notes.TXT", "photo.png"}));
    const QModelIndex first = model.index(0);
    EXPECT_TRUE(model.data(first, FileBrowserModel::IsFolderRole).toBool());
    EXPECT_EQ(model.data(first, FileBrowserModel::UrlRole).toUrl(), QUrl::fromLocalFile(dir.filePath("Alpha")));
    EXPECT_TRUE(model.data(first, FileBrowserModel::SizeTextRole).toString().isEmpty());
    // Row 4 is a.txt, the first file after the four folders.
    EXPECT_FALSE(model.data(model.index(4), FileBrowserModel::SizeTextRole).toString().isEmpty());
}

TEST_F(FileBrowser, TheChosenNameFilterPicksTheFilesAndFoldersStay)
{
    FileBrowserModel model;
    model.setFolder(QUrl::fromLocalFile(dir.path()));
    model.setNameFilters(
        {QStringLiteral("Text (*.txt *.md)"), QStringLiteral("Pictures (*.png)"), QStringLiteral("All files (*)")});
    // Setting the filters leaves the first one chosen, and *.txt also matches notes.TXT, so case
    // does not count.
    EXPECT_EQ(namesOf(model), (QStringList{"Alpha", "beta", "folder9", "folder10", "a.txt", "b.md", "notes.TXT"}));
    model.setFilterIndex(1);
    EXPECT_EQ(namesOf(model), (QStringList{"Alpha", "beta", "folder9", "folder10", "photo.png"}));
    model.setFilterIndex(7); // past the end: the last one
    EXPECT_EQ(model.filterIndex(), 2);
    // The last filter takes in everything visible: four folders and five files.
    EXPECT_EQ(model.count(), 9);
    model.setFoldersOnly(true);
    EXPECT_EQ(namesOf(model), (QStringList{"Alpha", "beta", "folder9", "folder10"}));
}

TEST_F(FileBrowser, MovesBetweenFoldersAndListsThePathFromTheRoot)
{
    FileBrowserModel model;
    QSignalSpy moved(&model, &FileBrowserModel::folderChanged);
    // A file stands for its folder; a folder that is gone for the home folder.
    model.setFolder(QUrl::fromLocalFile(dir.filePath("a.txt")));
    EXPECT_EQ(model.folder(), QUrl::fromLocalFile(dir.path()));
    model.setFolder(QUrl::fromLocalFile(dir.filePath("beta")));
    EXPECT_EQ(model.count(), 0);
    const QVariantList crumbs = model.crumbs();
    // Guards the access to the last crumb but one below.
    ASSERT_GE(crumbs.size(), 3);
    EXPECT_EQ(crumbs.first().toMap().value("name").toString(), QStringLiteral("/"));
    EXPECT_EQ(crumbs.last().toMap().value("name").toString(), QStringLiteral("beta"));
    EXPECT_EQ(crumbs.at(crumbs.size() - 2).toMap().value("url").toUrl(), QUrl::fromLocalFile(dir.path()));
    model.goUp();
    EXPECT_EQ(model.folder(), QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(model.urlFor(QStringLiteral("new.pdf")), QUrl::fromLocalFile(dir.filePath("new.pdf")));
    // Rows 0 to 3 are folders, then come a.txt (4), archive.zip (5) and b.md (6).
    EXPECT_EQ(model.indexOfName(QStringLiteral("b.md")), 6);
    // The file need not exist as long as its folder does, as with a name about to be saved.
    model.setFolder(QUrl::fromLocalFile(dir.filePath("beta/to-be-saved.pdf")));
    EXPECT_EQ(model.folder(), QUrl::fromLocalFile(dir.filePath("beta")));
    model.setFolder(QUrl::fromLocalFile(dir.filePath("no-such-folder/x.pdf")));
    EXPECT_EQ(model.folder(), QUrl::fromLocalFile(QDir::homePath()));
    model.setFolder(QUrl(QStringLiteral("https://example.invalid/")));
    EXPECT_EQ(model.folder(), QUrl::fromLocalFile(QDir::homePath()));
    // Six moves give five signals, because the web address leaves the model in the home folder
    // where it already was.
    EXPECT_EQ(moved.count(), 5);
}

TEST(FileBrowserNames, ProblemsAndPatterns)
{
    // An empty problem means the name is accepted. Blanks count as empty, and "..pdf" passes
    // because just the exact names "." and ".." are refused.
    const struct {
        const char *name;
        const char *problem;
    } names[] = {{"chat.pdf", ""}, {"  ", "empty"}, {"", "empty"}, {"a/b.pdf", "slash"},
                 {"..", "dots"},   {".", "dots"},   {"..pdf", ""}};
    for (const auto &c : names)
        EXPECT_EQ(FileBrowserModel::nameProblem(QString::fromUtf8(c.name)), QString::fromUtf8(c.problem)) << c.name;
    EXPECT_EQ(FileBrowserModel::patternsOf(QStringLiteral("Images (*.png *.jpg *.jpeg)")),
              (QStringList{"*.png", "*.jpg", "*.jpeg"}));
    // Without parentheses the whole text is read as the pattern list; empty parentheses, below,
    // fall back to "*".
    EXPECT_EQ(FileBrowserModel::patternsOf(QStringLiteral("*.md *.zip")), (QStringList{"*.md", "*.zip"}));
    EXPECT_EQ(FileBrowserModel::patternsOf(QStringLiteral("Everything ()")), (QStringList{"*"}));
}

} // namespace
