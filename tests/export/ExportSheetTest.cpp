/*
 * Drives the export sheet's model without any QML. A chat provider supplies the open chat, the
 * model turns it into a file and asks for a destination through its dialog bridge, and the test
 * answers in place of the file dialog by accepting, cancelling or failing. Results arrive after
 * the calls return, so signal spies count save requests and toasts while qWaitFor keeps the event
 * loop running. The last test leaves the sheet aside and checks which conversation ids the
 * provider hands on to the iCloud service.
 */
#include "ExportTestEnv.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatProvider.h"
#include "screens/export/ExportSheetModel.h"
#include "services/icloud/ICloudSyncService.h"
#include "services/storage/Preferences.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using ExportSheet = ExportTest;

TEST_F(ExportSheet, SixTilesInTheSheetsOrder)
{
    ExportSheetModel model;
    QStringList formats;
    for (const QVariant &tile : model.tiles())
        formats.append(tile.toMap().value(u"format"_qs).toString());
    EXPECT_EQ(formats,
              (QStringList{u"pdf"_qs, u"txt"_qs, u"markdown"_qs, u"json"_qs, u"obsidian"_qs, u"clipboard"_qs}));
    // Tiles are addressed by position, following the order checked above: index 2 is markdown,
    // where the divider goes, and index 4 is obsidian.
    EXPECT_TRUE(model.tiles()[2].toMap().value(u"dividerBefore"_qs).toBool());
    EXPECT_EQ(model.tiles()[4].toMap().value(u"subtitle"_qs).toString(), u"YAML frontmatter");
}

TEST_F(ExportSheet, ExportsShowProgressThenTheirResult)
{
    // The toast texts below are compared literally, so the language is fixed first.
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    ChatProvider provider;
    DatabaseService db;
    provider.setDatabaseService(&db);
    ExportSheetModel model;
    model.setChatProvider(&provider);
    QSignalSpy snacks(&model, &ExportSheetModel::snackShown);
    QSignalSpy save(model.dialogs(), &FileDialogBridge::saveRequested);

    // Nothing open: exports say so, the copy says nothing.
    model.activate(u"clipboard"_qs, nullptr);
    // The copy was started before this export, so a single toast carrying the export's text shows
    // that the copy stayed silent.
    model.activate(u"pdf"_qs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.size() == 1; }));
    EXPECT_EQ(snacks.last().at(0).toString(), u"No messages to export");

    provider.openChat().setConversation(fixtureConversation());
    provider.openChat().setMessages(fixtureMessages());
    // PDF and TXT have a message of their own; the other three formats share the general one.
    const struct {
        const char *format;
        const char *text;
    } cases[] = {{"pdf", "Chat exported as PDF"},
                 {"txt", "Chat exported as TXT"},
                 {"markdown", "Chat exported"},
                 {"json", "Chat exported"},
                 {"obsidian", "Chat exported"}};
    for (const auto &c : cases) {
        const qsizetype before = snacks.size();
        model.exportChat(QString::fromUtf8(c.format), nullptr);
        // The progress must be up as soon as the call returns, before the event loop has run
        // again.
        EXPECT_TRUE(model.busy());
        // The spy keeps every request since the start, so the expected count is the index in the
        // table plus one: 1 for pdf, 5 for obsidian.
        ASSERT_TRUE(QTest::qWaitFor([&] { return save.size() == qsizetype(&c - cases) + 1; }, 20000)) << c.format;
        model.dialogs()->acceptSave(QUrl::fromLocalFile(root() + u"/out." + QString::fromUtf8(c.format)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.size() == before + 1; }));
        EXPECT_EQ(snacks.last().at(0).toString().toStdString(), c.text);
        // The second argument of the signal marks an error.
        EXPECT_FALSE(snacks.last().at(1).toBool());
        EXPECT_FALSE(model.busy());
    }
    QFile pdf(root() + u"/out.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.read(5), "%PDF-");

    // A cancelled save closes the progress without a toast.
    const qsizetype before = snacks.size();
    model.exportChat(u"pdf"_qs, nullptr);
    // Five requests came from the loop above, so this one is the sixth.
    ASSERT_TRUE(QTest::qWaitFor([&] { return save.size() == 6; }, 20000));
    model.dialogs()->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }));
    // Leaves the event loop running a little longer, so that a toast arriving just after the
    // progress closed would still be counted.
    QTest::qWait(50);
    EXPECT_EQ(snacks.size(), before);

    // The cancelled save added no toast, so the count taken before it still serves as the starting
    // point.
    model.activate(u"clipboard"_qs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.size() == before + 1; }));
    EXPECT_EQ(snacks.last().at(0).toString(), u"Copied to clipboard");
    // Spaces and the tab in the title are reduced to single spaces, but the quotes stay, unlike in
    // a file name. The comparison stops before the date because the model runs on the real time
    // here.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
        u"# Trip planning \"notes\"\n\n> Exported from **Parvel** on "));
}

// The save dialog's answers as a new account meets them: the default folder is
// made when it is missing, a folder picked as the answer takes the proposed
// name, and a dialog that could not be shown ends the export with its reason
// instead of leaving the progress up.
TEST_F(ExportSheet, ASaveEndsWhateverTheDialogAnswers)
{
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    // The environment belongs to the whole process, so the old value is kept and put back at the
    // end of the test.
    const QByteArray oldHome = qgetenv("HOME");
    const QString home = root() + u"/new-home";
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("HOME", home.toUtf8());
    // HOME has to be switched before this call because the folder is looked up from it. The new
    // home is empty, so the folder can only exist if the call made it.
    const QUrl documents = FileDialogBridge::documentsFolder();
    EXPECT_TRUE(QFileInfo(documents.toLocalFile()).isDir()) << documents.toString().toStdString();
    EXPECT_EQ(FileDialogBridge::suggestedDestination(u"chat.pdf"_qs).toLocalFile(),
              documents.toLocalFile() + u"/chat.pdf");

    ChatProvider provider;
    DatabaseService db;
    provider.setDatabaseService(&db);
    ExportSheetModel model;
    model.setChatProvider(&provider);
    QSignalSpy snacks(&model, &ExportSheetModel::snackShown);
    QSignalSpy save(model.dialogs(), &FileDialogBridge::saveRequested);
    provider.openChat().setConversation(fixtureConversation());
    provider.openChat().setMessages(fixtureMessages());

    model.exportChat(u"txt"_qs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return save.size() == 1; }, 20000));
    const QString suggested = save.last().at(0).toString();
    // Answers with a folder instead of a file. The export must then end up inside it under the
    // name the save request proposed, which is why that name was read from the spy first.
    model.dialogs()->acceptSave(documents);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 20000));
    EXPECT_EQ(snacks.last().at(0).toString(), u"Chat exported as TXT");
    EXPECT_TRUE(QFileInfo(documents.toLocalFile() + u"/" + suggested).isFile()) << suggested.toStdString();

    model.exportChat(u"txt"_qs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return save.size() == 2; }, 20000));
    model.dialogs()->fail(u"The file dialog could not be shown"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, 20000));
    // Looks for the reason within the toast, which leaves any wording around it open.
    EXPECT_TRUE(snacks.last().at(0).toString().contains(u"The file dialog could not be shown"_qs))
        << snacks.last().at(0).toString().toStdString();
    EXPECT_TRUE(snacks.last().at(1).toBool()) << "an error";
    qputenv("HOME", oldHome);
}

// The store is the unsupported one, so the ids have to be noted in the preferences even where no
// record can be removed.
TEST_F(ExportSheet, DeletingAndPruningForgetTheConversationForICloud)
{
    Preferences prefs(root() + u"/prefs.json");
    ICloudSyncService icloud(std::make_unique<UnsupportedICloudRecordStore>(), prefs);
    DatabaseService db;
    TestUtil::await(db.insertConversation(fixtureConversation()));
    // A draft without messages. The test never deletes it, so its id can reach the forgotten list
    // only because the provider dropped the chat by itself.
    const nlohmann::ordered_json draft = {{"isDraft", true}};
    TestUtil::await(db.insertConversation(ChatConversation{.id = u"empty-draft"_qs,
                                                           .title = u"New Chat"_qs,
                                                           .createdAt = localTime(2024, 1, 1, 0, 0, 0),
                                                           .updatedAt = localTime(2024, 1, 1, 0, 0, 0),
                                                           .settings = JsonObject(draft)}));
    ChatProvider provider;
    provider.setDatabaseService(&db);
    provider.setICloudSyncService(&icloud);
    TestUtil::await(provider.loadConversations());
    TestUtil::await(provider.deleteConversation(u"conv-1"_qs));
    // Reads the preferences again at each poll, since noting an id may finish after the deletion
    // has returned. A key that was never written counts as an empty list.
    const auto forgotten = [&] {
        return prefs.getStringList(u"icloud_deleted_conversation_ids"_qs).value_or(QStringList{});
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return forgotten().contains(u"conv-1"_qs); }));
    EXPECT_TRUE(forgotten().contains(u"empty-draft"_qs)) << forgotten().join(u',').toStdString();
}
