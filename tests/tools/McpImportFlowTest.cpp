// The mcp.json import: fixtures pasted into the field or read from the
// clipboard, through the dialog's state to what the page's model stores.
#include "support/FakeSettingsServices.h"

#include "l10n/AppLocalizations.h"
#include "support/TestUtil.h"
#include "tools/screens/McpImportModel.h"
#include "tools/screens/ToolSettingsModel.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{

// The name is relative to the mcp fixture folder, and the bytes are decoded as UTF-8.
QString importFixture(const char *name)
{
    return QString::fromUtf8(TestUtil::fixture(QStringLiteral("mcp/") + QString::fromLatin1(name)));
}

// The dialog model only parses and holds the selection; the page model turns the selected rows
// into settings through the provider. Tests therefore drive the dialog, call importSelected on the
// page, and read the outcome back from the provider.
class McpImportFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected texts below are the English ones, so the language is fixed whatever the
        // machine uses.
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        provider.setAdvancedSettings(true);
        page.setSettingsProvider(&provider);
    }
    // The clipboard belongs to the whole process, so text left here would reach the next test.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // A list that was never set reads as empty, so these helpers do not tell the two apart.
    QList<McpServerConfig> servers() const { return provider.settings().mcpServers.value_or(QList<McpServerConfig>{}); }
    QList<IntegratedMcpConfig> integrated() const
    {
        return provider.settings().integratedMcps.value_or(QList<IntegratedMcpConfig>{});
    }

    // Declaration order matters: the provider is made from fake, and the page, which is given the
    // provider's address, is destroyed before it.
    FakeSettingsServices fake;
    SettingsProvider provider{fake.make()};
    ToolSettingsModel page;
    McpImportModel dialog;
    // Watches the dialog's rows and signals through every test and aborts on the first breach of
    // the item model contract.
    QAbstractItemModelTester tester{&dialog, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

// Follows one file from text to stored servers, then imports it a second time to show that
// repeating is harmless.
TEST_F(McpImportFlowTest, PastedHttpServersWithHeadersAreImportedOnce)
{
    dialog.setText(importFixture("http-with-headers.json"));
    dialog.parse();
    ASSERT_TRUE(dialog.parsed()) << dialog.error().toStdString();
    ASSERT_EQ(dialog.rowCount(), 2);
    EXPECT_EQ(dialog.foundText(), QStringLiteral("Found 2 MCP server(s):"));
    EXPECT_EQ(dialog.importText(), QStringLiteral("Import 2 Selected"));
    EXPECT_TRUE(dialog.hasRemote());
    EXPECT_FALSE(dialog.hasLocal());
    EXPECT_TRUE(dialog.data(dialog.index(0), McpImportModel::HasAuthRole).toBool());
    // Nothing is stored before Import.
    EXPECT_TRUE(servers().isEmpty());

    EXPECT_EQ(page.importSelected(&dialog), QStringLiteral("Imported 2 ephemeral MCP(s)"));
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(servers().size(), 2);
    EXPECT_EQ(servers()[0].label, QStringLiteral("docs"));
    EXPECT_EQ(servers()[0].headers->value(QStringLiteral("X-Api-Key")), QStringLiteral("docs-header-secret-71"));
    // The key kept in "env" arrives filled in, as an Authorization header.
    EXPECT_EQ(servers()[1].headers->value(QStringLiteral("Authorization")), QStringLiteral("Bearer hub-env-secret-72"));
    // The key lives in the headers alone; the separate authorization field stays unset.
    EXPECT_FALSE(servers()[1].authorization);

    // The same file again adds nothing and reports every selected server as existing.
    McpImportModel again;
    // A fresh dialog, so that the duplicates can only be recognised from the stored settings and
    // not from what the first dialog remembers.
    again.setText(importFixture("http-with-headers.json"));
    again.parse();
    const QList<McpServerConfig> before = servers();
    // The counts of new servers are left out when they are zero, which leaves two spaces after
    // "Imported".
    EXPECT_EQ(page.importSelected(&again), QStringLiteral("Imported  MCP(s) (2 already existed)"));
    EXPECT_EQ(servers(), before);
}

TEST_F(McpImportFlowTest, ClipboardTextIsPastedParsedAndImportedWithItsSelection)
{
    QGuiApplication::clipboard()->setText(importFixture("mixed.json"));
    // Pasting must announce the replaced text exactly once, apart from parsing it.
    QSignalSpy replaced(&dialog, &McpImportModel::textReplaced);
    dialog.pasteFromClipboard();
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(dialog.text(), importFixture("mixed.json"));
    ASSERT_TRUE(dialog.parsed()) << dialog.error().toStdString();
    ASSERT_EQ(dialog.rowCount(), 3);
    EXPECT_TRUE(dialog.hasRemote());
    EXPECT_TRUE(dialog.hasLocal());
    EXPECT_EQ(dialog.data(dialog.index(1), McpImportModel::LocalIdRole).toString(),
              QStringLiteral("Local MCP → mcp/playwright"));
    EXPECT_EQ(dialog.data(dialog.index(1), McpImportModel::CommandLineRole).toString(),
              QStringLiteral("npx @playwright/mcp@latest"));

    // Row 1 is the local server. With row 2 deselected, rows 0 and 1 remain, which gives one
    // ephemeral and one integrated entry.
    dialog.setSelected(2, false);
    EXPECT_EQ(dialog.selectedCount(), 2);
    EXPECT_EQ(dialog.importText(), QStringLiteral("Import 2 Selected"));
    EXPECT_EQ(page.importSelected(&dialog), QStringLiteral("Imported 1 integrated + 1 ephemeral MCP(s)"));
    ASSERT_EQ(servers().size(), 1);
    EXPECT_EQ(servers()[0].url, QStringLiteral("https://search.example.test/mcp"));
    ASSERT_EQ(integrated().size(), 1);
    EXPECT_EQ(integrated()[0].name, QStringLiteral("playwright"));
}

TEST_F(McpImportFlowTest, LocalCommandEntriesBecomeIntegratedNamesAsWritten)
{
    // One of the three names in the file is already stored, and disabled. The import must add the
    // other two, three in all, and must not switch the existing one back on.
    provider.applyChanges({.integratedMcps = QList<IntegratedMcpConfig>{{QStringLiteral("playwright"), false}}});
    dialog.setText(importFixture("local-commands.json"));
    dialog.parse();
    ASSERT_EQ(dialog.rowCount(), 3);
    // The line is the command, a space and the arguments, so with nothing after the command the
    // space remains.
    EXPECT_EQ(dialog.data(dialog.index(2), McpImportModel::CommandLineRole).toString(), QStringLiteral("npx "));
    EXPECT_EQ(page.importSelected(&dialog), QStringLiteral("Imported 2 integrated MCP(s) (1 already existed)"));
    ASSERT_EQ(integrated().size(), 3);
    EXPECT_FALSE(integrated()[0].enabled);
    // The underscore survives: names are stored as the file spells them.
    EXPECT_EQ(integrated()[1].name, QStringLiteral("file_system"));
    EXPECT_EQ(integrated()[2].name, QStringLiteral("bare"));
}

// Runs every case through the same dialog, so a leftover from one failure would show in the next.
TEST_F(McpImportFlowTest, BrokenFilesShowTheParsersErrorAndStoreNothing)
{
    QString manyServers = QStringLiteral("{\"mcpServers\": {");
    for (int i = 0; i < 500; ++i)
        manyServers +=
            QStringLiteral("%1\"s%2\": {\"url\": \"https://s%2.example.test/mcp\"}").arg(i ? "," : "").arg(i);
    manyServers += QStringLiteral("}}");
    struct Case {
        QString text;
        // Only the start is compared, because details such as the JSON parser's own message may
        // follow.
        const char *errorStart;
    };
    // Blank text counts as empty, and an empty mcpServers object is reported like a missing one. A
    // single unfilled placeholder rejects its whole file, with no rows listed.
    const Case cases[] = {
        {QString(), "Please paste your mcp.json content"},
        {QStringLiteral("   \n "), "Please paste your mcp.json content"},
        {importFixture("not-json.txt"), "Invalid JSON: "},
        {importFixture("array.json"), "Invalid JSON: "},
        {importFixture("no-mcp-servers.json"), "No mcpServers found in JSON"},
        {QStringLiteral("{\"mcpServers\": {}}"), "No mcpServers found in JSON"},
        {importFixture("unfilled-placeholder.json"), "The server \"hub\" refers to ${HUB_TOKEN}"},
    };
    // The whole settings object is compared, so a change to any setting fails the test, not just
    // one to the server lists.
    const AppSettings before = provider.settings();
    for (const Case &c : cases) {
        dialog.setText(c.text);
        dialog.parse();
        EXPECT_FALSE(dialog.parsed()) << c.errorStart;
        EXPECT_EQ(dialog.rowCount(), 0);
        EXPECT_TRUE(dialog.error().startsWith(QString::fromUtf8(c.errorStart))) << dialog.error().toStdString();
        // With nothing selected and nothing already stored, both the counts and the bracketed part
        // are missing.
        EXPECT_EQ(page.importSelected(&dialog), QStringLiteral("Imported  MCP(s)"));
        EXPECT_EQ(provider.settings(), before);
    }
    // Five hundred servers are listed (the list is virtualised), and nothing is stored until Import.
    dialog.setText(manyServers);
    // The dialog recovers from the failures above without being reset.
    dialog.parse();
    ASSERT_TRUE(dialog.parsed());
    EXPECT_EQ(dialog.rowCount(), 500);
    EXPECT_EQ(provider.settings(), before);
}

// A failed paste must not cost the user the list already parsed.
TEST_F(McpImportFlowTest, EmptyOrPictureClipboardKeepsTheParsedListAndSaysWhy)
{
    dialog.setText(importFixture("http-with-headers.json"));
    dialog.parse();
    ASSERT_EQ(dialog.rowCount(), 2);
    // Looked up by key, so the test follows the wording of the app's own texts.
    const QString emptyText = AppLocalizations::instance().text(QStringLiteral("clipboardEmpty"));

    QGuiApplication::clipboard()->clear();
    dialog.pasteFromClipboard();
    EXPECT_EQ(dialog.error(), emptyText);
    // An error and a parsed list can stand together: parsed() tells about the list, not about the
    // last action.
    EXPECT_TRUE(dialog.parsed());
    EXPECT_EQ(dialog.rowCount(), 2);

    // A clipboard that holds only a picture has no text, so it is reported just like an empty one.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);
    dialog.pasteFromClipboard();
    EXPECT_EQ(dialog.error(), emptyText);
    EXPECT_EQ(dialog.rowCount(), 2);
    EXPECT_EQ(dialog.text(), importFixture("http-with-headers.json"));

    // An edit of the field clears both the list and the error.
    dialog.setText(dialog.text() + QStringLiteral(" "));
    EXPECT_FALSE(dialog.parsed());
    EXPECT_TRUE(dialog.error().isEmpty());
    EXPECT_TRUE(servers().isEmpty());
}
