/*
 * Checks how picked documents become text and attachments: plain text, CSV and TSV, spreadsheets,
 * PDFs, file naming, copying and refusals. Most tests write a file into the fixture's temporary
 * directory, pass its path to the file picker helper and compare the resulting text word for word,
 * including placeholders for files that cannot be read. The application's root points into that
 * same directory while a test runs, so stored copies land there as well. Limits are mostly probed
 * just at or just past their edge, so changing a limit or a message in the helper means changing
 * the expectations here.
 */
#include "composer/ComposerTestFiles.h"
#include "services/composer/FilePickerHelper.h"
#include "services/composer/SpreadsheetReader.h"
#include "services/storage/AppPaths.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

// The line of 40 dashes that separates the parts of an extracted text. The expected texts are
// built from it, so a change to the helper's separator needs one edit here.
const QString kRule = QString(40, QLatin1Char('-'));

// GoogleTest makes a new fixture object for each test, so each one gets its own empty directory
// and can reuse file names freely.
class DocumentExtractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs without a usable
        // directory.
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
    }
    // Runs before the fixture's members are destroyed, so the application root no longer points at
    // the directory when it is deleted.
    void TearDown() override { AppPaths::setRootForTesting(QString()); }

    // Uses EXPECT because ASSERT macros return without a value and do not compile in a function
    // that returns a string. Writing a name twice in one test replaces the first content.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(ComposerTestFiles::write(path, bytes));
        return path;
    }
    QString text(const QString &name, const QByteArray &bytes)
    {
        const QString path = file(name, bytes);
        return FilePickerHelper::_extractTextFromFile(path, QLatin1Char('.') + QFileInfo(path).suffix())
            .value_or(QStringLiteral("<none>"));
    }

    // Deletes the directory and the files in it when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(DocumentExtractionTest, TextFilesCarryTheirLabelAndFallBackToLatin1)
{
    EXPECT_EQ(text("a.txt", "hello\nworld"), "Text File Content:\n" + kRule + "\nhello\nworld");
    // White space alone counts as empty: the label stays, but the rule and the body give way to a
    // short notice.
    EXPECT_EQ(text("notes.md", "  \n\n \n"), "Markdown attached (file is empty).");
    EXPECT_TRUE(text("data.json", "{}").startsWith("JSON Content:\n"));
    // "café" in a single-byte code page is not UTF-8: read as Latin-1, not lost.
    EXPECT_EQ(text("old.txt", QByteArray("caf\xE9 cr\xE8me")),
              "Text File Content:\n" + kRule + "\n" + QString::fromUtf8("café crème"));
}

TEST_F(DocumentExtractionTest, TextStopsAtTheCharacterCap)
{
    // The cap is inclusive: 400000 characters pass whole and without a note, while one more is cut
    // off and the note is added.
    const QString exact = text("exact.txt", QByteArray(400000, 'x'));
    EXPECT_FALSE(exact.contains(QStringLiteral("truncated")));
    EXPECT_TRUE(exact.endsWith(QString(400000, QLatin1Char('x'))));

    const QString over = text("over.txt", QByteArray(400001, 'x'));
    EXPECT_TRUE(over.endsWith(QString(400000, QLatin1Char('x')) +
                              QStringLiteral("\n\n[…truncated — file continues beyond 400000 characters]")));
    // A huge file is not read whole: the text is the cap, whatever the size.
    const QString huge = text("huge.log", QByteArray(5 * 1024 * 1024, 'y'));
    // The 200 characters above the cap leave room for the label, the rule and the truncation note.
    EXPECT_LT(huge.size(), 400200);
}

TEST_F(DocumentExtractionTest, CsvCellsFollowRfc4180)
{
    // Quotes protect commas, and a doubled quote inside them stands for one: four quotes in a row
    // parse to a single quote character. A trailing comma yields a last empty cell. The final case
    // goes beyond RFC 4180, which counts spaces as part of a field: here they are trimmed.
    const struct {
        QString line;
        QStringList cells;
    } cases[] = {
        {QStringLiteral("a,\"b,c\",d"), {QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("d")}},
        {QStringLiteral("\"say \"\"hi\"\"\",x"), {QStringLiteral("say \"hi\""), QStringLiteral("x")}},
        {QStringLiteral("\"\"\"\""), {QStringLiteral("\"")}},
        {QStringLiteral("a,"), {QStringLiteral("a"), QString()}},
        {QStringLiteral(" padded , cells "), {QStringLiteral("padded"), QStringLiteral("cells")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FilePickerHelper::_parseCsvLine(c.line), c.cells) << c.line.toStdString();
}

TEST_F(DocumentExtractionTest, CsvRowsKeepLineNumbersAndNoteTheRest)
{
    // Row numbers are line positions counted from zero at the header. The blank line is number 1
    // and is not shown, so ann becomes Row 2 and bob Row 3. The carriage return after the quoted
    // cell is dropped.
    EXPECT_EQ(text("t.csv", "name,age\n\nann,\"3,5\"\r\nbob,4"),
              "CSV Data:\n" + kRule + "\nHeaders: name | age\n" + kRule + "\nRow 2: ann | 3,5\nRow 3: bob | 4\n");
    EXPECT_EQ(text("t.tsv", "a\tb\n1\t2\n"), "TSV Data:\n" + kRule + "\nHeaders: a | b\n" + kRule + "\nRow 1: 1 | 2\n");

    // The header counts towards the limit. Lines row0 to row2499 are the 2500 shown, so the last
    // row printed is number 2499, while the total of 3000 covers all lines in the file.
    QByteArray many;
    for (int i = 0; i < 3000; ++i)
        many += "row" + QByteArray::number(i) + ",v\n";
    const QString long3000 = text("many.csv", many);
    EXPECT_TRUE(long3000.contains(QStringLiteral("Row 2499: row2499 | v\n")));
    EXPECT_FALSE(long3000.contains(QStringLiteral("row2500")));
    EXPECT_TRUE(long3000.endsWith(QStringLiteral("\n[…truncated — showing first 2500 of 3000 rows]\n")));
}

TEST_F(DocumentExtractionTest, CsvFallsBackToLatin1AndStopsAtTheCap)
{
    // With a header and no data rows, the text ends right after the second rule.
    EXPECT_EQ(text("latin.csv", QByteArray("ville,caf\xE9\n")),
              "CSV Data:\n" + kRule + "\nHeaders: ville | " + QString::fromUtf8("café") + "\n" + kRule + "\n");

    // Ten lines of 100,000 characters: reading stops at the cap, the rows after
    // it are counted but not shown.
    QByteArray wide;
    // Three lines take 300,000 characters. A fourth would bring the cells alone to 400,000, and
    // the labels around them push that past the cap, so three of the ten are shown.
    for (int i = 0; i < 10; ++i)
        wide += QByteArray(100000, 'a') + '\n';
    const QString capped = text("wide.csv", wide);
    // The extra 500 covers the headings and the closing note.
    EXPECT_LT(capped.size(), 400000 + 500);
    EXPECT_TRUE(capped.endsWith(QStringLiteral("[…truncated — showing first 3 of 10 rows]\n")));
}

TEST_F(DocumentExtractionTest, SpreadsheetsListSheetsRowsAndCells)
{
    // The sheet covers several cell kinds. Type "s" is an index into the shared strings, where 0
    // is Name and 1 joins the two runs "Ag" and "e" into Age; a boolean 1 reads as true. Row 2 is
    // absent from the XML, yet the count is 3 and the third row prints as Row 2, since numbering
    // starts at zero with the header. The cell C3 widens the sheet to three columns, which gives
    // the header an empty last cell.
    const QString xlsx = dir.filePath("book.xlsx");
    ASSERT_TRUE(ComposerTestFiles::writeZip(
        xlsx, ComposerTestFiles::xlsxEntries(
                  {{QStringLiteral("People"),
                    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                    "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Ann</t></is></c><c r=\"B3\"><v>42.5</v></c>"
                    "<c r=\"C3\" t=\"b\"><v>1</v></c></row>"},
                   {QStringLiteral("Empty"), ""}},
                  "<si><t>Name</t></si><si><r><t>Ag</t></r><r><t>e</t></r></si>")));
    EXPECT_EQ(FilePickerHelper::_extractFromSpreadsheetFile(xlsx),
              "Spreadsheet Content:\n" + kRule + "\n\n### Sheet: People\nRows: 3, Columns: 3\n" + kRule +
                  "\nHeaders: Name | Age | \n" + kRule +
                  "\nRow 2: Ann | 42.5 | true\n\n### Sheet: Empty\nRows: 0, "
                  "Columns: 0\n" +
                  kRule + "\n");

    // The repeated cell counts twice, so k, v, v make three columns. The block of empty cells
    // after it stands for 1048570 rows of 16384 columns, over 17 billion cells. It must be dropped
    // without being expanded, which leaves a count of one row and three columns.
    const QString ods = dir.filePath("book.ods");
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"Sheet1\">"
        "<table:table-row><table:table-cell><text:p>k</text:p></table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"2\"><text:p>v</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
        "table:number-columns-repeated=\"16384\"/></table:table-row>"
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    ASSERT_TRUE(ComposerTestFiles::writeZip(ods, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument."
                                                                               "spreadsheet"},
                                                  {QStringLiteral("content.xml"), content}}));
    EXPECT_EQ(FilePickerHelper::_extractFromSpreadsheetFile(ods), "Spreadsheet Content:\n" + kRule +
                                                                      "\n\n### Sheet: Sheet1\nRows: 1, Columns: 3\n" +
                                                                      kRule + "\nHeaders: k | v | v\n" + kRule + "\n");
}

TEST_F(DocumentExtractionTest, SpreadsheetsShowEightSheets)
{
    QList<QPair<QString, QByteArray>> sheets;
    // Sheets S1 to S10 are written and eight are shown, so the closing note counts the remaining
    // two.
    for (int i = 1; i <= 10; ++i)
        sheets.append({QStringLiteral("S%1").arg(i), "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    const QString xlsx = dir.filePath("ten.xlsx");
    ASSERT_TRUE(ComposerTestFiles::writeZip(xlsx, ComposerTestFiles::xlsxEntries(sheets)));
    const QString out = FilePickerHelper::_extractFromSpreadsheetFile(xlsx);
    EXPECT_TRUE(out.contains(QStringLiteral("### Sheet: S8\n")));
    EXPECT_FALSE(out.contains(QStringLiteral("### Sheet: S9\n")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("\n[…truncated — 2 more sheet(s) omitted]\n")));
}

TEST_F(DocumentExtractionTest, BrokenAndHostileWorkbooksAreRefused)
{
    // The helper answers each kind of unreadable workbook in this test with this one message, so
    // the caller gets text and no exception.
    const QString placeholder = QStringLiteral("Spreadsheet attached (could not decode — try exporting as CSV). "
                                               "Legacy .xls is not supported; use .xlsx or .ods.");
    const QString good = dir.filePath("good.xlsx");
    ASSERT_TRUE(ComposerTestFiles::writeZip(
        good, ComposerTestFiles::xlsxEntries({{QStringLiteral("A"), "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}})));
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // A zip keeps its directory of entries at the end, so half the file has lost it.
    const QString truncated = file("truncated.xlsx", bytes.left(bytes.size() / 2));
    EXPECT_EQ(FilePickerHelper::_extractFromSpreadsheetFile(truncated), placeholder);
    EXPECT_EQ(FilePickerHelper::_extractFromSpreadsheetFile(file("legacy.xlsx", "not a zip at all")), placeholder);

    // A sheet that unpacks past the entry cap (it compresses to a few kilobytes).
    QByteArray bomb = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    // The padding follows a valid row inside the sheet data. The refusal therefore has to hold
    // even though the first part of the sheet is well formed, and no partial text may come out.
    bomb += QByteArray(int(SpreadsheetReader::kMaxEntryBytes) + 1024, ' ');
    const QString bombPath = dir.filePath("bomb.xlsx");
    ASSERT_TRUE(ComposerTestFiles::writeZip(bombPath, ComposerTestFiles::xlsxEntries({{QStringLiteral("A"), bomb}})));
    // Shows that the size on disk gives no hint: the file stays below 1 MiB while its sheet
    // unpacks past the limit.
    EXPECT_LT(QFileInfo(bombPath).size(), 1024 * 1024);
    // The reader reports the limit by throwing, and the helper called next turns that into the
    // placeholder.
    EXPECT_THROW(SpreadsheetReader::read(bombPath, 10), SpreadsheetError);
    EXPECT_EQ(FilePickerHelper::_extractFromSpreadsheetFile(bombPath), placeholder);

    QList<QPair<QString, QByteArray>> crowd =
        ComposerTestFiles::xlsxEntries({{QStringLiteral("A"), "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}});
    // The workbook already has three entries, its index, the relationships and one sheet, so the
    // total is kMaxEntries plus 3. The added entries are empty, so their number is what gets the
    // file refused.
    for (int i = 0; i < SpreadsheetReader::kMaxEntries; ++i)
        crowd.append({QStringLiteral("pad/%1").arg(i), QByteArray()});
    const QString crowdPath = dir.filePath("crowd.xlsx");
    ASSERT_TRUE(ComposerTestFiles::writeZip(crowdPath, crowd));
    EXPECT_EQ(FilePickerHelper::_extractFromSpreadsheetFile(crowdPath), placeholder);
}

TEST_F(DocumentExtractionTest, PdfTextAndItsFailures)
{
    // Words from both pages are checked, so extraction that stops after the first page fails.
    const QString twoPages = TestPaths::fixturesDir() + QStringLiteral("/composer/two-pages.pdf");
    const QString good = FilePickerHelper::_extractFromPdfFile(twoPages);
    EXPECT_TRUE(good.startsWith("PDF Content:\n" + kRule + "\n")) << good.toStdString();
    EXPECT_TRUE(good.contains(QStringLiteral("First page words")));
    EXPECT_TRUE(good.contains(QStringLiteral("Second page words")));

    EXPECT_EQ(
        FilePickerHelper::_extractFromPdfFile(TestPaths::fixturesDir() + QStringLiteral("/composer/encrypted.pdf")),
        QStringLiteral("PDF file attached (the file is password-protected — open it externally to view it)."));
    // This file has the signature but no readable body, while the next has no signature at all.
    // The two get different messages, so the order of the helper's checks shows in its answer.
    EXPECT_EQ(FilePickerHelper::_extractFromPdfFile(file("corrupt.pdf", "%PDF-1.4\nthis is no pdf body at all")),
              QStringLiteral("PDF file attached (text could not be extracted — open the file to view it)."));
    EXPECT_EQ(FilePickerHelper::_extractFromPdfFile(file("photo.pdf", "\xFF\xD8\xFF\xE0 JFIF not a pdf")),
              QStringLiteral("PDF file attached (this file does not appear to be a valid PDF — it may be renamed or "
                             "corrupted)."));

    // Over 40 MiB: refused from its size, before the body is read.
    const QString big = file("big.pdf", "%PDF-1.4\n");
    QFile bigFile(big);
    // Resizing extends the file to one byte past the limit without writing the content out. The
    // signature at its start stays intact, so the answer must come from the size.
    ASSERT_TRUE(bigFile.resize(FilePickerHelper::kMaxPdfBytes + 1));
    EXPECT_EQ(FilePickerHelper::_extractFromPdfFile(big),
              QStringLiteral("PDF file attached (file is too large to extract text in-app; open it externally to "
                             "view)."));
}

TEST_F(DocumentExtractionTest, PdfSignatureMustLieWithinTheFirstKilobyte)
{
    // The four bytes "%PDF" must end within the first 1024: after 1020 spaces they just fit, after
    // 1021 the last one falls outside. Those four bytes with nothing after them are refused too.
    EXPECT_TRUE(FilePickerHelper::_looksLikePdf(QByteArray(1020, ' ') + "%PDF-1.4"));
    EXPECT_FALSE(FilePickerHelper::_looksLikePdf(QByteArray(1021, ' ') + "%PDF-1.4"));
    EXPECT_FALSE(FilePickerHelper::_looksLikePdf("%PDF"));
}

TEST_F(DocumentExtractionTest, CopiesGetSafeUniqueNames)
{
    // Folders go first, with slashes and backslashes both treated as separators, then leading dots
    // and dashes. Of the remaining characters, the semicolon, backtick and dollar sign each become
    // an underscore, while spaces and parentheses stay. If nothing is left, the name is "file".
    const struct {
        QString picked;
        QString safe;
    } names[] = {
        {QStringLiteral("../../etc/passwd.txt"), QStringLiteral("passwd.txt")},
        {QStringLiteral("C:\\Users\\me\\notes.md"), QStringLiteral("notes.md")},
        {QStringLiteral(".hidden.md"), QStringLiteral("hidden.md")},
        {QStringLiteral("a;b`$(rm x).md"), QStringLiteral("a_b__(rm x).md")},
        {QStringLiteral("-rf.txt"), QStringLiteral("rf.txt")},
        {QStringLiteral("/"), QStringLiteral("file")},
    };
    for (const auto &n : names)
        EXPECT_EQ(FilePickerHelper::_sanitizedFileName(n.picked), n.safe) << n.picked.toStdString();

    // Two picks of one name within one millisecond land in two files.
    const QString source = file("same.md", "one");
    const QString folder = dir.filePath("copies");
    // The target folder does not exist yet, so the copy has to create it. The second call asks for
    // a name now taken and gets a counter before the extension.
    const QString first = FilePickerHelper::_copyIntoFolder(source, folder, QStringLiteral("100_same.md"));
    const QString second = FilePickerHelper::_copyIntoFolder(source, folder, QStringLiteral("100_same.md"));
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("100_same.md"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("100_same_1.md"));
}

TEST_F(DocumentExtractionTest, AttachFromPathCopiesAndExplainsRefusals)
{
    const QString notes = file("notes.md", "# Title\nbody");
    const DocumentAttachResult ok = FilePickerHelper::attachFromPath(notes);
    // Fatal, because the lines below dereference the attachment.
    ASSERT_TRUE(ok.attachment);
    EXPECT_EQ(ok.attachment->fileName, QStringLiteral("notes.md"));
    EXPECT_EQ(ok.attachment->type, FileAttachmentType::text);
    // The seven characters of "# Title", a line break and the four of "body" make 12 bytes.
    EXPECT_EQ(ok.attachment->fileSize, 12);
    EXPECT_EQ(QFileInfo(ok.attachment->filePath).absolutePath(), AppPaths::documentsDir() + "/attachments");
    EXPECT_TRUE(QFileInfo(ok.attachment->filePath).fileName().endsWith(QStringLiteral("_notes.md")));
    EXPECT_EQ(ok.attachment->extractedText, "Markdown Content:\n" + kRule + "\n# Title\nbody");
    // Attaching one source twice gives two attachments, each with its own id and its own stored
    // copy.
    const DocumentAttachResult again = FilePickerHelper::attachFromPath(notes);
    ASSERT_TRUE(again.attachment);
    EXPECT_NE(again.attachment->id, ok.attachment->id);
    EXPECT_NE(again.attachment->filePath, ok.attachment->filePath);

    const QString big = file("big.txt", "x");
    // Grows the one-byte file to one byte past the limit without writing 100 MB from the test.
    ASSERT_TRUE(QFile(big).resize(FilePickerHelper::kMaxDocumentBytes + 1));
    // The files are created while the table is built; gone.txt is deliberately left uncreated. A
    // refusal is a result without an attachment, and its error text may be empty: an unsupported
    // kind gives the user no message, so callers cannot rely on the error alone to detect one.
    const struct {
        QString path;
        QString error;
    } refusals[] = {
        {dir.filePath("gone.txt"), QStringLiteral("“gone.txt” could not be found. It may have been moved or deleted.")},
        {file("empty.txt", ""), QStringLiteral("“empty.txt” is empty; there is nothing to attach.")},
        {big, QStringLiteral("“big.txt” is too large to attach (the limit is 100 MB).")},
        {file("archive.zip", "PK"), QString()}, // unsupported kinds are skipped quietly
    };
    for (const auto &r : refusals) {
        const DocumentAttachResult result = FilePickerHelper::attachFromPath(r.path);
        EXPECT_FALSE(result.attachment) << r.path.toStdString();
        EXPECT_EQ(result.error, r.error);
    }
}

TEST_F(DocumentExtractionTest, PreviewableTextAndFileKinds)
{
    EXPECT_FALSE(FilePickerHelper::isExtractedTextPreviewable(std::nullopt));
    EXPECT_FALSE(FilePickerHelper::isExtractedTextPreviewable(QStringLiteral("  \n")));
    // A placeholder for a failed extraction is not content. It is recognised even behind a leading
    // space.
    EXPECT_FALSE(FilePickerHelper::isExtractedTextPreviewable(QStringLiteral(" File attached (extraction failed: x)")));
    EXPECT_TRUE(FilePickerHelper::isExtractedTextPreviewable(QStringLiteral("PDF Content:\nabc")));

    // The extension works with or without its dot and in either case. Spreadsheets share the csv
    // type, and heif, unlike heic, comes out as text.
    EXPECT_EQ(FilePickerHelper::typeForExtension(QStringLiteral("PDF")), FileAttachmentType::pdf);
    EXPECT_EQ(FilePickerHelper::typeForExtension(QStringLiteral(".heic")), FileAttachmentType::image);
    EXPECT_EQ(FilePickerHelper::typeForExtension(QStringLiteral("heif")), FileAttachmentType::text);
    EXPECT_EQ(FilePickerHelper::typeForExtension(QStringLiteral(".ODS")), FileAttachmentType::csv);
    EXPECT_FALSE(FilePickerHelper::_isSupportedDocumentExtension(QStringLiteral(".xls")));
    EXPECT_TRUE(FilePickerHelper::_isSupportedDocumentExtension(QStringLiteral(".XLSX")));

    EXPECT_TRUE(isVideoFilePath(QStringLiteral("/a/clip.MOV")));
    EXPECT_FALSE(isVideoFilePath(QStringLiteral("/a/noext")));
    // Content that is not recognised falls back to .png. Eleven bytes are also one short of the
    // twelve that the WebP marks below span.
    EXPECT_EQ(mediaExtensionForBytes(QByteArray(11, 'x')), QStringLiteral(".png"));
    // The length is given because the zero bytes would otherwise end the string after "RIFF".
    EXPECT_EQ(mediaExtensionForBytes(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)), QStringLiteral(".webp"));
    // The literal is split after \x18 because the f of "ftyp" is a hex digit and would be read as
    // part of the escape. The length of 12 keeps the leading zero bytes.
    EXPECT_EQ(mediaExtensionForBytes(QByteArray("\0\0\0\x18"
                                                "ftypmp42",
                                                12)),
              QStringLiteral(".mp4"));
}

} // namespace
