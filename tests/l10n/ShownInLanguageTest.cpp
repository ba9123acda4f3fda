// Names stored or sent in English and shown in the app's language: an
// attachment's kind (the model keeps reading "Text File"), the board's status
// and category chips (stored by name), the built-in theme's warning lines and
// the file browser's dates and sizes, which follow the app's language rather
// than the system's.
#include "l10n/AppLocalizations.h"
#include "models/FileAttachment.h"
#include "screens/appearance/AppearanceSettingsModel.h"
#include "services/community/FeatureRecords.h"
#include "widgets/FileBrowserModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The language belongs to one AppLocalizations instance shared by the whole process, so each test
// starts by switching it to German and ends by handing it back in English.
class ShownInLanguage : public ::testing::Test
{
protected:
    void SetUp() override { AppLocalizations::instance().setLanguage(QStringLiteral("de")); }
    // Runs even when an ASSERT ends the test early, so a failure here does not leave German, or
    // the French set in the last test, to the tests that follow.
    void TearDown() override { AppLocalizations::instance().setLanguage(QStringLiteral("en")); }
};

// The label depends on the file name as well as the type: with the type pdf, "scan" gives "PDF
// File" but "paper.pdf" gives "PDF".
TEST_F(ShownInLanguage, AnAttachmentsKindIsShownInGermanAndSentInEnglish)
{
    struct Case {
        const char *fileName;
        FileAttachmentType type;
        const char *sent;
        const char *shown;
    };
    const Case cases[] = {
        {"notes.txt", FileAttachmentType::text, "Text File", "Textdatei"},
        {"plan.xlsx", FileAttachmentType::csv, "Spreadsheet", "Tabelle"},
        {"scan", FileAttachmentType::pdf, "PDF File", "PDF-Datei"},
        {"photo.png", FileAttachmentType::image, "Image", "Bild"},
        // A format's name is the same in every language.
        {"README.md", FileAttachmentType::text, "Markdown", "Markdown"},
        {"table.csv", FileAttachmentType::csv, "CSV", "CSV"},
        {"paper.pdf", FileAttachmentType::pdf, "PDF", "PDF"},
    };
    for (const Case &c : cases) {
        FileAttachment a;
        a.fileName = QString::fromUtf8(c.fileName);
        a.type = c.type;
        // Read while the app is in German: the sent name must ignore the language, and only the
        // shown one may follow it.
        EXPECT_EQ(a.typeDisplayName(), QString::fromUtf8(c.sent)) << c.fileName;
        EXPECT_EQ(a.shownTypeName(), QString::fromUtf8(c.shown)) << c.fileName;
    }
}

TEST_F(ShownInLanguage, BoardChipsAreShownInGermanAndReadBackFromTheirEnglishLabels)
{
    EXPECT_EQ(FeatureStatuses::shownLabel(FeatureStatus::pending), QStringLiteral("Ausstehend"));
    EXPECT_EQ(FeatureStatuses::shownLabel(FeatureStatus::completed), QStringLiteral("Erledigt"));
    EXPECT_EQ(FeatureCategories::shownLabel(FeatureCategory::newFeature), QStringLiteral("Neue Funktion"));
    // Walks all statuses, so a newly added one without a shown label fails here even though only a
    // few exact wordings are pinned above.
    for (FeatureStatus status : FeatureStatuses::all()) {
        EXPECT_FALSE(FeatureStatuses::shownLabel(status).isEmpty()) << FeatureStatuses::name(status).toStdString();
        // Older clients stored the English label; it still reads as its status.
        EXPECT_EQ(FeatureStatuses::fromString(FeatureStatuses::label(status)), status);
    }
    for (FeatureCategory category : FeatureCategories::all())
        EXPECT_FALSE(FeatureCategories::shownLabel(category).isEmpty());
}

TEST_F(ShownInLanguage, ACustomThemesWarningReadsInGerman)
{
    // Comparing with the catalogue proves the right message is picked; the words checked next
    // prove that it is really the German text.
    EXPECT_EQ(AppearanceSettingsModel::themeWarning(false, false, true),
              AppLocalizations::instance().text(QStringLiteral("themeNoDarkMode")));
    EXPECT_TRUE(AppearanceSettingsModel::themeWarning(false, false, true).contains(QStringLiteral("dunklen Modus")));
    // Only the first argument differs from the call above, and that alone must silence the
    // warning.
    EXPECT_TRUE(AppearanceSettingsModel::themeWarning(true, false, true).isEmpty());
}

TEST_F(ShownInLanguage, TheFileBrowserWritesDatesAndSizesInTheAppsLanguage)
{
    // The folder and the file in it are deleted when this object goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("report.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 1536 bytes are 1.5 times 1024, so the size has a fraction and its decimal sign, a comma in
    // German and a point in English, shows which language wrote it.
    file.write(QByteArray(1536, 'x'));
    ASSERT_TRUE(file.flush()); // a later write would set the time again
    const QDateTime modified(QDate(2024, 3, 9), QTime(14, 5));
    // setFileTime() works only on an open file, so it has to come before close().
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();

    FileBrowserModel model;
    model.setFolder(QUrl::fromLocalFile(dir.path()));
    // Read straight after setFolder() without waiting, so the model must have its rows by the time
    // that call returns. Fatal because index(0) is used below.
    ASSERT_EQ(model.rowCount(), 1);
    const QLocale german(QStringLiteral("de"));
    const QString date = model.data(model.index(0), FileBrowserModel::ModifiedTextRole).toString();
    EXPECT_EQ(date, german.toString(modified, QLocale::ShortFormat));
    // Makes sure the two languages really write this date differently; otherwise the check above
    // could pass with an English date.
    EXPECT_NE(date, QLocale(QStringLiteral("en")).toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(model.data(model.index(0), FileBrowserModel::SizeTextRole).toString(), german.formattedDataSize(1536));

    // The model is neither rebuilt nor given its folder again: the next read of the same role must
    // already be in French.
    AppLocalizations::instance().setLanguage(QStringLiteral("fr"));
    EXPECT_EQ(model.data(model.index(0), FileBrowserModel::ModifiedTextRole).toString(),
              QLocale(QStringLiteral("fr")).toString(modified, QLocale::ShortFormat));
}

} // namespace
