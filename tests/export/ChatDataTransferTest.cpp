/*
 * Runs chat import and export through ChatDataTransferModel with real files and a real
 * DatabaseService, while the test plays the user at the file dialogs. A call on the model leads
 * its dialogs() object to signal a request; the test answers with cancel or accept, and the run
 * ends in one finished signal carrying the text to show and a failure flag. The spies keep earlier
 * signals, so each wait is for the running total. Texts depend on the shared AppLocalizations
 * instance, so the language is set before they are compared.
 */
#include "ExportTestEnv.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatProvider.h"
#include "screens/export/ChatDataTransferModel.h"
#include "services/import/ChatImportService.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using ChatDataTransfer = ExportTest;

TEST_F(ChatDataTransfer, ImportResultTexts)
{
    // The result's fields are filled in the order imported, failed, errors. With nothing imported
    // the text quotes just the first error; once something was imported it gives counts instead,
    // as in {3, 1, ...} to "3 imported, 1 skipped".
    const struct {
        const char *language;
        ImportResult result;
        const char *text;
    } cases[] = {
        {"en", {0, 0, {}}, "Import failed"},
        {"en",
         {0, 2, {u"Failed to parse: a.md"_qs, u"Failed to parse: b.md"_qs}},
         "Import failed: Failed to parse: a.md"},
        {"en", {1, 0, {}}, "1 chat imported successfully"},
        {"en", {3, 0, {}}, "3 chats imported successfully"},
        {"en", {3, 1, {u"x"_qs}}, "3 imported, 1 skipped"},
        // A file that holds no chat reads in the user's language, by its name.
        {"de",
         {0, 1, {u"Failed to parse: notes: 2024.md"_qs}},
         "Import fehlgeschlagen: Kein lesbarer Chat: notes: 2024.md"},
        // Other failures carry the system's own text, which stays as it came.
        {"de", {0, 1, {u"Failed to read ZIP: bad header"_qs}}, "Import fehlgeschlagen: Failed to read ZIP: bad header"},
    };
    for (const auto &c : cases) {
        AppLocalizations::instance().setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(ChatDataTransferModel::importResultText(c.result).toStdString(), c.text) << c.language;
    }
    // The instance outlives this test, so German would otherwise leak into later ones.
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
}

TEST_F(ChatDataTransfer, ImportRowPicksFilesStoresThemAndReloadsTheChatList)
{
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    const QString md = root() + u"/chat.md";
    QFile file(md);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Imported here\n## User\nhello\n## Assistant\nhi\n");
    file.close();

    DatabaseService db;
    ChatProvider provider;
    provider.setDatabaseService(&db);
    ChatDataTransferModel model;
    model.setChatProvider(&provider);
    // Both spies must be connected before the first run, or a signal sent early would be missed
    // and the waits would time out.
    QSignalSpy open(model.dialogs(), &FileDialogBridge::openRequested);
    QSignalSpy finished(&model, &ChatDataTransferModel::finished);

    // A cancelled picker shows nothing.
    EXPECT_TRUE(model.runRow(u"data.import"_qs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return open.size() == 1; }));
    EXPECT_TRUE(model.busy());
    model.dialogs()->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.last().at(0).toString(), QString());

    model.importChats();
    ASSERT_TRUE(QTest::qWaitFor([&] { return open.size() == 2; }));
    // ignored.txt is never created. The result still reads as one clean success rather than "1
    // imported, 1 skipped", so a file with another extension is passed over without counting as a
    // failure.
    model.dialogs()->acceptOpen({QUrl::fromLocalFile(md), QUrl::fromLocalFile(root() + u"/ignored.txt")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, 10000));
    EXPECT_EQ(finished.last().at(0).toString(), u"1 chat imported successfully");
    EXPECT_FALSE(finished.last().at(1).toBool());
    EXPECT_FALSE(model.busy());
    // The chat list is waited for separately, as the provider's reload may end later than the
    // finished signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.conversations().size() == 1; }));
    EXPECT_EQ(provider.conversations().first().title, u"Imported here");
    // A row id this model does not serve returns false and starts nothing.
    EXPECT_FALSE(model.runRow(u"data.memory"_qs));
}

TEST_F(ChatDataTransfer, ExportRowSavesTheZipWhereTheUserChoseOrShowsNothingWhenCancelled)
{
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    DatabaseService db;
    // Stored before the export starts, since the final text counts this one conversation.
    TestUtil::await(db.insertConversation(fixtureConversation()));
    ChatDataTransferModel model;
    QSignalSpy save(model.dialogs(), &FileDialogBridge::saveRequested);
    QSignalSpy finished(&model, &ChatDataTransferModel::finished);

    model.exportAllChats();
    ASSERT_TRUE(QTest::qWaitFor([&] { return save.size() == 1; }, 10000));
    EXPECT_TRUE(save.last().at(0).toString().startsWith(u"parvel_export_"));
    EXPECT_EQ(save.last().at(1).toString(), u"application/zip");
    model.dialogs()->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.last().at(0).toString(), QString());

    model.exportAllChats();
    ASSERT_TRUE(QTest::qWaitFor([&] { return save.size() == 2; }, 10000));
    const QString destination = root() + u"/chosen.zip";
    model.dialogs()->acceptSave(QUrl::fromLocalFile(destination));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }));
    // How many chats went into the archive, not only that something did.
    EXPECT_EQ(finished.last().at(0).toString(), u"1 conversation(s) exported successfully");
    QFile zip(destination);
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    // Zip data starts with the letters PK, so this tells a real archive from an empty or partial
    // file.
    EXPECT_TRUE(zip.read(2) == "PK");

    // A destination that cannot be written is a failure with its reason.
    model.exportAllChats();
    ASSERT_TRUE(QTest::qWaitFor([&] { return save.size() == 3; }, 10000));
    // The folder "missing" is never created, so the file cannot be opened for writing there.
    model.dialogs()->acceptSave(QUrl::fromLocalFile(root() + u"/missing/folder/x.zip"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 3; }));
    // Just the start is compared, because the reason after it may differ between systems.
    EXPECT_TRUE(finished.last().at(0).toString().startsWith(u"Export failed: "))
        << finished.last().at(0).toString().toStdString();
    EXPECT_TRUE(finished.last().at(1).toBool());
}
