// An mcp.json server whose "env" key becomes an Authorization header at a
// plain-http address on another machine: the client will not send it, and the
// import says so as the server dialog does, before anything is stored.
#include "support/FakeSettingsServices.h"

#include "l10n/AppLocalizations.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"
#include "tools/McpSettingsRules.h"
#include "tools/screens/McpImportModel.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// The adjacent literals form one JSON text. The order of the entries is the order of the rows,
// which the expected values below rely on.
const char *const kMixedCredentials = R"({"mcpServers":{)"
                                      R"("lan":{"url":"http://192.168.1.40:8080/mcp","env":{"API_KEY":"k1"}},)"
                                      R"("secure":{"url":"https://docs.example.test/mcp","env":{"API_KEY":"k2"}},)"
                                      R"("here":{"url":"http://127.0.0.1:9000/mcp","env":{"API_KEY":"k3"}},)"
                                      R"("open":{"url":"http://192.168.1.41/mcp"},)"
                                      R"("local":{"command":"npx","args":["-y","x"],"env":{"API_KEY":"k4"}}}})";

TEST(McpImportPlainHttp, RowsSayWhenTheirCredentialsWillNotBeSent)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    McpImportModel dialog;
    dialog.setText(QString::fromUtf8(kMixedCredentials));
    dialog.parse();
    ASSERT_TRUE(dialog.parsed()) << dialog.error().toStdString();
    ASSERT_EQ(dialog.rowCount(), 5);
    // Only "lan" combines a key, plain http and another machine. "secure" uses https, "here" is
    // this machine's loopback address, "open" has no key to lose, and "local" is a command without
    // an address.
    const bool expected[] = {true, false, false, false, false};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(dialog.data(dialog.index(row), McpImportModel::PlainHttpWarningRole).toBool(), expected[row])
            << dialog.data(dialog.index(row), McpImportModel::NameRole).toString().toStdString();
    }
    // Same wording as the server dialog, taken from the shared rules rather than repeated here.
    EXPECT_EQ(dialog.plainHttpWarningText(), McpSettingsRules::plainHttpWarningText());
}

// Through the page as a person uses it: the import button, the pasted text
// typed into the field, Parse JSON; the LAN server's row carries the warning.
TEST(McpImportPlainHttp, TheImportDialogShowsTheWarningOnTheRow)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    FakeSettingsServices fake;
    SettingsProvider provider{fake.make()};
    // Both settings are in place before the view is made, so the page starts out with them.
    provider.setAdvancedSettings(true);
    provider.applyChanges({.enableToolUse = true});
    ShownQmlView view(QStringLiteral("ToolSettingsScreen"),
                      {{QStringLiteral("settingsProvider"), QVariant::fromValue(&provider)}}, QSize(1000, 1400));
    ASSERT_TRUE(view.error.isEmpty()) << view.error.toStdString();
    QQuickItem *root = view.view.contentItem();
    QQuickItem *open = nullptr;
    // The assignment inside the condition is intended: the wait runs the event loop until the item
    // is shown, and the pointer found last is kept for the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (open = QuickItems::findShown(root, "importMcpJsonButton")); }));
    QuickItems::click(view.view, open);

    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = QuickItems::findShown(root, "mcpJsonField")); }));
    QuickItems::click(view.view, field);
    // Key events go to the window and from there to the focused item, so typing before the focus
    // arrives would lose characters.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
    // Plain ASCII on a single line, because each character is sent below as one Latin-1 key press.
    const QString pasted = QString::fromUtf8(R"({"mcpServers":{"lan":{"url":"http://192.168.1.40:8080/mcp",)"
                                             R"("env":{"API_KEY":"k1"}},"secure":{"url":"https://docs.example.test/)"
                                             R"(mcp","env":{"API_KEY":"k2"}}}})");
    for (const QChar c : pasted)
        QTest::keyClick(&view.view, c.toLatin1());
    // Proves that every key press arrived unchanged, so a later failure lies in the import and not
    // in the typing.
    ASSERT_EQ(field->property("text").toString(), pasted);
    QuickItems::click(view.view, QuickItems::findShown(root, "parseJsonButton"));

    QQuickItem *warning = nullptr;
    // The number in the object name is the row: 0 is "lan", 1 is "secure".
    ASSERT_TRUE(QTest::qWaitFor([&] { return (warning = QuickItems::findShown(root, "importPlainHttpWarning_0")); }));
    EXPECT_EQ(warning->property("text").toString(), McpSettingsRules::plainHttpWarningText());
    // Looked up only after the warning of row 0 is showing, so its absence is not just a parse
    // that has yet to finish.
    EXPECT_FALSE(QuickItems::findShown(root, "importPlainHttpWarning_1")) << "https carries its credentials";
    // Any QML warning raised along the way fails the test, even when the texts are right.
    EXPECT_TRUE(view.warnings.isEmpty()) << view.warnings.join(u'\n').toStdString();
}

} // namespace
