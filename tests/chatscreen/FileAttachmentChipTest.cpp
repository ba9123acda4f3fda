/*
 * Checks how file attachments are labelled on their chips, and what a tap, a long press or a
 * request to open does with them. Chats are stored and selected through the provider;
 * ChatMessageRows takes its rows from it, and the preview finds an attachment through those rows
 * by message id and attachment id. From there a gesture ends in a preview signal, a snack signal
 * or a call to the file opener. The opener is replaced for the whole process by a recording one,
 * which has to be in place before a file is opened and removed before the fixture goes away.
 */
#include "ChatScreenFixture.h"

#include "models/FileAttachment.h"
#include "screens/chat/ChatMessageRows.h"
#include "screens/chat/FileAttachmentChips.h"
#include "screens/chat/FileAttachmentPreview.h"
#include "services/files/FileOpener.h"
#include "services/storage/AppPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// The size is fixed at 2048 bytes, which the detail texts below show as 2.0 KB. Without a text
// argument extractedText stays unset, which differs from an empty text.
FileAttachment attachmentNamed(const QString &id, const QString &name, FileAttachmentType type,
                               const QString &path = QString(), std::optional<QString> text = std::nullopt)
{
    return FileAttachment{
        .id = id, .fileName = name, .filePath = path, .type = type, .fileSize = 2048, .extractedText = std::move(text)};
}

// Records what would have been opened instead of launching anything.
class RecordingOpener final : public FileOpener
{
public:
    // The call is recorded before the prepared result is returned, so an open that is set to fail
    // still counts as having reached the opener.
    FileOpenResult open(const QString &path, const QString &mimeType) override
    {
        opened.append({path, mimeType});
        return next;
    }
    QList<QPair<QString, QString>> opened;
    // Reports success until a test puts another result here.
    FileOpenResult next{.done = true};
};

// The label is the file's extension in capitals if that is short enough, else a fixed one for the
// kind: docx with four letters stays DOCX, while markdn with six becomes TXT and spreadsheet
// becomes CSV. A name without an extension also takes the kind's label, here IMG.
TEST(FileAttachmentChips, ShortLabelsMarksAndGesturesFollowTheKind)
{
    struct Case {
        const char *name;
        FileAttachmentType type;
        const char *label;
        // Written as alpha, red, green, blue. The comparison with rgba() includes the alpha, so
        // the colours must be fully opaque.
        QRgb colour;
        const char *icon;
        const char *tap;
        // An empty string means the gesture does nothing. In this table only the PDF has a long
        // press, because its tap already opens the file.
        const char *longPress;
    };
    const Case cases[] = {
        {"report.docx", FileAttachmentType::text, "DOCX", 0xFF60A5FA, "description", "preview", ""},
        {"notes.markdn", FileAttachmentType::text, "TXT", 0xFF60A5FA, "description", "preview", ""},
        {"table.csv", FileAttachmentType::csv, "CSV", 0xFF4ADE80, "table_chart", "preview", ""},
        {"sheet.spreadsheet", FileAttachmentType::csv, "CSV", 0xFF4ADE80, "table_chart", "preview", ""},
        {"paper.pdf", FileAttachmentType::pdf, "PDF", 0xFFFF6B6B, "picture_as_pdf", "open", "preview"},
        {"no_extension", FileAttachmentType::image, "IMG", 0xFFFBBF24, "image", "preview", ""},
    };
    for (const Case &c : cases) {
        const FileAttachment a = attachmentNamed(QStringLiteral("a"), QString::fromLatin1(c.name), c.type);
        const QVariantMap chip = FileAttachmentChips::toVariant(a);
        EXPECT_EQ(chip.value(QStringLiteral("shortLabel")).toString(), QLatin1String(c.label)) << c.name;
        EXPECT_EQ(chip.value(QStringLiteral("color")).value<QColor>().rgba(), c.colour) << c.name;
        EXPECT_EQ(chip.value(QStringLiteral("icon")).toString(), QLatin1String(c.icon)) << c.name;
        EXPECT_EQ(FileAttachmentChips::tapAction(c.type), QLatin1String(c.tap)) << c.name;
        EXPECT_EQ(FileAttachmentChips::longPressAction(c.type), QLatin1String(c.longPress)) << c.name;
        // 2048 / 1024 gives the 2.0 KB after the kind's display name.
        EXPECT_EQ(chip.value(QStringLiteral("detail")).toString(), a.typeDisplayName() + QStringLiteral(" · 2.0 KB"))
            << c.name;
    }
}

class FileAttachmentPreviewTest : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        // A failed ASSERT in the base set-up only leaves that function, so without this check the
        // rest would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The opener is a member of the fixture, and the process-wide pointer to it must not
        // outlive the test; TearDown resets it.
        FileOpener::setInstanceForTests(&opener);
        attachmentsDir = AppPaths::documentsDir() + QStringLiteral("/attachments");
        ASSERT_TRUE(QDir().mkpath(attachmentsDir));
        rows.setProvider(&chat);
        preview.setProperty("rows", QVariant::fromValue<QObject *>(&rows));
    }
    void TearDown() override
    {
        FileOpener::setInstanceForTests(nullptr);
        ChatScreenFixture::TearDown();
    }

    // The folder must exist already. The QFile closes, and so flushes, when it goes out of scope,
    // so the content is on disk when the caller gets the path.
    QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A stored chat whose user message carries the given attachments, opened.
    void openChatWith(const QList<FileAttachment> &attachments)
    {
        // The message has no text of its own, only attachments. Its id u1 is the one the tests
        // pass to the gestures.
        ChatMessage user = message(QStringLiteral("u1"), QStringLiteral("user"), QString());
        user.fileAttachments = attachments;
        storeConversation(QStringLiteral("c1"), {user});
        TestUtil::await(chat.selectConversation(QStringLiteral("c1")));
        // Runs the event loop for up to five seconds until the single message has become a row;
        // gestures sent earlier would find no attachment. A failure here leaves only this helper,
        // and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowCount() == 1; }, 5000));
    }

    QStringList snacks(const QSignalSpy &spy) const
    {
        QStringList out;
        for (const QList<QVariant> &args : spy)
            out.append(args.at(0).toString());
        return out;
    }

    // Members are destroyed in reverse order, so the preview goes before the rows it was given,
    // and both go before the opener.
    RecordingOpener opener;
    QString attachmentsDir;
    ChatMessageRows rows;
    FileAttachmentPreview preview;
};

TEST_F(FileAttachmentPreviewTest, StoredAttachmentsReachTheRowAndTheirGesturesOpenOrPreview)
{
    const QString pdfPath = writeFile(attachmentsDir, QStringLiteral("paper.pdf"), "%PDF-1.4\n%%EOF\n");
    const QString csvPath = writeFile(attachmentsDir, QStringLiteral("table.csv"), "a,b\n1,2\n");
    openChatWith({attachmentNamed(QStringLiteral("p"), QStringLiteral("paper.pdf"), FileAttachmentType::pdf, pdfPath,
                                  QStringLiteral("PDF file attached (no text could be read)")),
                  attachmentNamed(QStringLiteral("t"), QStringLiteral("table.csv"), FileAttachmentType::csv, csvPath,
                                  QStringLiteral("a,b\n1,2"))});
    // The chips keep the order of the stored attachments, which lets the checks below use fixed
    // positions.
    const QVariantList chips = rows.data(rows.index(0), ChatMessageRows::FileAttachmentsRole).toList();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap().value(QStringLiteral("fileName")).toString(), QStringLiteral("paper.pdf"));
    EXPECT_EQ(chips[1].toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("csv"));

    QSignalSpy sheet(&preview, &FileAttachmentPreview::previewRequested);
    QSignalSpy snack(&preview, &FileAttachmentPreview::snackRequested);

    // A PDF opens on tap, as a PDF, without a sheet.
    preview.tap(QStringLiteral("u1"), QStringLiteral("p"));
    ASSERT_EQ(opener.opened.size(), 1);
    // The opener has to receive the resolved path, without links or "..". canonicalFilePath is
    // empty for a file that does not exist, so the file must still be there at this point.
    EXPECT_EQ(opener.opened[0].first, QFileInfo(pdfPath).canonicalFilePath());
    EXPECT_EQ(opener.opened[0].second, QStringLiteral("application/pdf"));
    EXPECT_EQ(sheet.count(), 0);

    // A long press previews it; its placeholder text is not shown as content.
    preview.longPress(QStringLiteral("u1"), QStringLiteral("p"));
    EXPECT_EQ(sheet.count(), 1);
    EXPECT_TRUE(preview.isPdf());
    // The attachment does carry extracted text, the placeholder stored above, so text being
    // present is not enough to allow a text preview.
    EXPECT_FALSE(preview.canPreviewText());
    EXPECT_TRUE(preview.text().isEmpty());

    // A CSV ignores a long press and previews on tap, in a monospace family.
    preview.longPress(QStringLiteral("u1"), QStringLiteral("t"));
    // Still the one request from the PDF's long press.
    EXPECT_EQ(sheet.count(), 1);
    preview.tap(QStringLiteral("u1"), QStringLiteral("t"));
    EXPECT_EQ(sheet.count(), 2);
    EXPECT_EQ(preview.fileName(), QStringLiteral("table.csv"));
    EXPECT_TRUE(preview.canPreviewText());
    EXPECT_TRUE(preview.monospace());
    EXPECT_EQ(preview.text(), QStringLiteral("a,b\n1,2"));
    // The sheet separates kind and size with a bullet, whereas the chip uses a middle dot, so the
    // two texts are not interchangeable.
    EXPECT_EQ(preview.detail(), QStringLiteral("CSV • 2.0 KB"));

    // "Open with external app" opens the shown file without a type hint.
    preview.openShown();
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened[1].first, QFileInfo(csvPath).canonicalFilePath());
    EXPECT_TRUE(opener.opened[1].second.isEmpty());
    EXPECT_TRUE(snacks(snack).isEmpty());

    // An unknown attachment or message does nothing.
    preview.tap(QStringLiteral("u1"), QStringLiteral("gone"));
    // Covers both lookups: first a known message with an unknown attachment, then an unknown
    // message with an attachment id that exists elsewhere.
    preview.tap(QStringLiteral("nope"), QStringLiteral("t"));
    EXPECT_EQ(sheet.count(), 2);
    EXPECT_EQ(opener.opened.size(), 2);
}

// Stored paths come from sync and imports: only files inside the documents
// folder are opened, never one that could run, and every refusal says why.
TEST_F(FileAttachmentPreviewTest, OpeningRefusesWhatIsMissingOutsideOrRunnableAndReportsOpenerFailures)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = writeFile(elsewhere.path(), QStringLiteral("secret.txt"), "outside");
    const QString inside = writeFile(attachmentsDir, QStringLiteral("notes.txt"), "inside");
    const QString script = writeFile(attachmentsDir, QStringLiteral("run.sh"), "#!/bin/sh\necho hi\n");
    // The literal is split because E is a hex digit and would be read as part of \x7f. The length
    // is 1 + 3 + 3 = 7 bytes, and the name ends in .txt, so only the content marks it as a
    // program.
    const QString elf = writeFile(attachmentsDir, QStringLiteral("looks.txt"),
                                  QByteArray("\x7f"
                                             "ELF\x02\x01\x01",
                                             7));
    const QString marked = writeFile(attachmentsDir, QStringLiteral("marked.txt"), "plain words");
    // Adds the owner's execute bit to the existing permissions. Name and content are plain text,
    // so this bit alone must lead to the refusal.
    QFile(marked).setPermissions(QFile(marked).permissions() | QFileDevice::ExeOwner);
    // Stored inside the attachments folder, led out of it by "..".
    const QString escape =
        attachmentsDir + QStringLiteral("/../") + QDir(AppPaths::documentsDir()).relativeFilePath(outside);

    struct Case {
        const char *what;
        QString path;
        FileOpenResult opener;
        QString snack; // empty: opened
    };
    const QString refusedOutside = QStringLiteral("Could not open file: it is not in the app's documents folder");
    const QString refusedProgram =
        QStringLiteral("Could not open file: files that could run as a program are not opened");
    const QList<Case> cases = {
        {"inside", inside, {.done = true}, QString()},
        {"missing", attachmentsDir + QStringLiteral("/gone.txt"), {.done = true}, QStringLiteral("File not found")},
        {"empty path", QString(), {.done = true}, QStringLiteral("File not found")},
        {"outside", outside, {.done = true}, refusedOutside},
        {"dot-dot", escape, {.done = true}, refusedOutside},
        {"shell script", script, {.done = true}, refusedProgram},
        {"program named .txt", elf, {.done = true}, refusedProgram},
        {"executable bit", marked, {.done = true}, refusedProgram},
        {"opener fails quietly", inside, {.done = false}, QStringLiteral("Could not open file")},
        {"opener explains",
         inside,
         {.done = false, .message = QStringLiteral("No handler")},
         QStringLiteral("No handler")},
    };
    QList<FileAttachment> attachments;
    // The position serves as the attachment id, so the loop below can address each case. Name and
    // type are the same for all, which leaves the stored path as the only difference between the
    // attachments.
    for (int i = 0; i < cases.size(); ++i)
        attachments.append(attachmentNamed(QString::number(i), QStringLiteral("f.txt"), FileAttachmentType::text,
                                           cases[i].path, QStringLiteral("words")));
    openChatWith(attachments);

    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // The recorder adds up over calls, so it is emptied for each case; the spy is likewise new
        // in each round.
        opener.opened.clear();
        opener.next = c.opener;
        QSignalSpy snack(&preview, &FileAttachmentPreview::snackRequested);
        preview.openFile(QStringLiteral("u1"), QString::number(i));
        // A refused case keeps done = true, so a snack together with done = true means the opener
        // was never asked. For "missing" this gives 0 calls; for "opener fails quietly" done is
        // false, which gives 1 call and a snack as well.
        const bool reachedOpener = c.snack.isEmpty() || c.opener.done == false;
        EXPECT_EQ(opener.opened.size(), reachedOpener ? 1 : 0) << c.what;
        EXPECT_EQ(snacks(snack), c.snack.isEmpty() ? QStringList{} : QStringList{c.snack}) << c.what;
    }
}

} // namespace
