// Which paths travel and how many bytes fit into one snapshot.
#include "services/homesync/HomeSyncFiles.h"
#include "models/ChatMessage.h"
#include "models/FileAttachment.h"

#include <gtest/gtest.h>

// Checks the pure path and size rules of HomeSyncFiles with plain values, so no file has to exist
// on disk. A stored path is first turned into a relative wire path, the paths a chat's messages
// refer to are then gathered without repeats, and the plan sorts sized entries into those sent
// now, deferred or refused. The tests share no state and can run in any order.
TEST(HomeSyncFilePaths, OnlyRelativePathsUnderTheThreeFoldersAreWirePaths)
{
    const char *accepted[] = {"images/a.png", "generated_images/g.png", "attachments/x/y.pdf", "  images/a.png  "};
    for (const char *path : accepted) {
        SCOPED_TRACE(path);
        // Blanks around a path are dropped, not refused, so the last entry comes back as
        // "images/a.png".
        EXPECT_EQ(HomeSyncFiles::sanitize(QString::fromUtf8(path)), QString::fromUtf8(path).trimmed());
    }
    // Folder names match by case, and empty, "." or ".." segments, colons, backslashes and control
    // characters each rule a path out.
    const char *refused[] = {"images",
                             "images/",
                             "images//a.png",
                             "images/../x",
                             "./images/a.png",
                             "Images/a.png",
                             "attachments/a:b.pdf",
                             "/images/a.png",
                             "~/images/a.png",
                             "images\\a.png",
                             "images/a\tb",
                             "images/./a.png",
                             "other/a.png",
                             "",
                             "   "};
    for (const char *path : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(HomeSyncFiles::sanitize(QString::fromUtf8(path)));
    }
    EXPECT_FALSE(HomeSyncFiles::sanitize(std::nullopt));
    // The prefix "images/" has 7 characters: with 393 more the path is 400 long and passes, with
    // 394 it is 401 and fails.
    EXPECT_TRUE(HomeSyncFiles::sanitize(QStringLiteral("images/") + QString(393, u'a')));
    EXPECT_FALSE(HomeSyncFiles::sanitize(QStringLiteral("images/") + QString(394, u'a')));
}

TEST(HomeSyncFilePaths, StoredPathsBecomeWirePaths)
{
    struct Case {
        const char *stored;
        const char *docs;
        std::optional<const char *> wire;
    };
    // A "Documents" folder of another machine is cut off like the own one, while an unrelated root
    // such as /tmp/elsewhere is not. The last case starts with the docs folder, but what remains,
    // "../etc/images/a", is no wire path.
    const Case cases[] = {
        {"/home/u/docs/attachments/a.pdf", "/home/u/docs", "attachments/a.pdf"},
        {"/home/u/docs/attachments/a.pdf", "/home/u/docs/", "attachments/a.pdf"},
        {"/Users/x/Library/Documents/images/x.png", "/home/u/docs", "images/x.png"},
        {"/tmp/elsewhere/images/x.png", "/home/u/docs", std::nullopt},
        {"DATA:image/png;base64,AAA", "/home/u/docs", std::nullopt},
        {"https://example.org/images/a.png", "/home/u/docs", std::nullopt},
        {"generated_images/g.png", "/home/u/docs", "generated_images/g.png"},
        {"/home/u/docs/../etc/images/a", "/home/u/docs", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const std::optional<QString> wire = HomeSyncFiles::wirePath(QString::fromUtf8(c.stored), c.docs);
        if (c.wire) {
            EXPECT_EQ(wire, QString::fromUtf8(*c.wire));
        } else
            EXPECT_FALSE(wire);
    }
}

TEST(HomeSyncFilePaths, ReferencedPathsInMessageOrderEachOnce)
{
    ChatMessage first{.id = "1", .content = "x"};
    first.imageUrls = QStringList{"images/a.png", "data:image/png;base64,AA"};
    first.generatedImagePaths = QStringList{"generated_images/g1.png"};
    // The single path counts only when the message has no list, as in the second message.
    first.generatedImagePath = QStringLiteral("generated_images/ignored.png");
    ChatMessage second{.id = "2", .content = "y"};
    second.generatedImagePath = QStringLiteral("/docs/generated_images/g2.png");
    second.fileAttachments = QList<FileAttachment>{FileAttachment{.filePath = "/docs/attachments/d.pdf"},
                                                   FileAttachment{.filePath = "images/a.png"}};
    EXPECT_EQ(HomeSyncFiles::referencedPaths({first, second}, "/docs"),
              QStringList({"images/a.png", "generated_images/g1.png", "generated_images/g2.png", "attachments/d.pdf"}));
}

TEST(HomeSyncFilePlan, SizesAndTheBudget)
{
    // 8388609 is one byte more than 8 MiB; an empty file is refused too, not deferred.
    const HomeSyncFiles::Plan limits = HomeSyncFiles::plan({{"images/0", 0}, {"images/1", 1}, {"images/big", 8388609}});
    EXPECT_EQ(limits.sendNow, QStringList({"images/1"}));
    EXPECT_EQ(limits.refused, QStringList({"images/0", "images/big"}));

    QList<HomeSyncFiles::Entry> entries;
    for (int i = 0; i < 11; ++i)
        entries.append({QStringLiteral("images/f%1").arg(i), HomeSyncFiles::kMaxFileBytes});
    entries.append({QStringLiteral("images/tiny"), 1});
    entries.append({QStringLiteral("images/f0"), 1}); // the same path again counts once
    const HomeSyncFiles::Plan plan = HomeSyncFiles::plan(entries);
    // Three files of the largest size fit. The next eight are deferred, yet the tiny one after
    // them still goes, so a file that does not fit must not end the search. The repeated f0 adds
    // nothing to either list.
    EXPECT_EQ(plan.sendNow, QStringList({"images/f0", "images/f1", "images/f2", "images/tiny"}));
    EXPECT_EQ(plan.deferred.size(), 8);
    EXPECT_TRUE(plan.refused.isEmpty());
    // Both constants must change together.
    EXPECT_EQ(HomeSyncFiles::base64Length(HomeSyncFiles::kMaxFileBytes), HomeSyncFiles::kMaxFileBase64);
}
