// Whether the user's MCP servers answer, as the Tools page says it: a check
// after the server dialog stores one, and what a chat's listing found; and the
// note that says where the MCP sections apply for the active server.
#include "support/FakeSettingsServices.h"

#include "l10n/AppLocalizations.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "tools/McpHttpClient.h"
#include "tools/McpServerStatus.h"
#include "tools/screens/ToolSettingsModel.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// Server status is kept in one object for the whole process, apart from the settings. It is
// cleared before and after each test, so that no test sees what another one found out.
class McpServerCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        McpServerStatus::instance().clear();
        provider.setAdvancedSettings(true);
        model.setSettingsProvider(&provider);
    }
    void TearDown() override { McpServerStatus::instance().clear(); }

    // An MCP server on 127.0.0.1 that answers every message with these tools.
    void serveTools(FakeHttpServer &server, const QByteArray &tools)
    {
        // A failed assertion here ends only this helper; the calling test carries on.
        ASSERT_TRUE(server.listen());
        server.route("POST", QStringLiteral("/mcp"),
                     FakeHttpServer::Response::json(R"({"jsonrpc":"2.0","id":1,"result":{"tools":)" + tools + "}}"));
    }
    // An index past the end gives an empty map, and so an empty status, instead of failing.
    QVariantMap row(int i) const { return model.mcpServers().value(i).toMap(); }
    // Serves as a wait condition: every status other than ok and failed, including none at all,
    // counts as still pending.
    bool settled(int i) const
    {
        const QString status = row(i).value(QStringLiteral("status")).toString();
        return status == u"ok" || status == u"failed";
    }

    // The provider is made from fake, and the model, which is given the provider's address, is
    // destroyed before it.
    FakeSettingsServices fake;
    SettingsProvider provider{fake.make()};
    ToolSettingsModel model;
};

// A port with no listener on the loopback address makes the failure local, with no need for an
// outside network.
TEST_F(McpServerCheck, AServerAtAClosedPortIsSaidUnreachableOnThePage)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(TestUtil::closedPort());
    // Index -1 adds a new server. The returned map says whether it was stored and at which index;
    // storing alone starts no check, as the empty status shows.
    const QVariantMap saved = model.saveServer(-1, QStringLiteral("Closed"), url, QString(), QString());
    ASSERT_TRUE(saved.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(row(0).value(QStringLiteral("status")).toString(), QString()) << "nothing known before a check";

    // Attached before the check starts, so the signal cannot be missed.
    QSignalSpy unreachable(&model, &ToolSettingsModel::serverUnreachable);
    model.checkServer(saved.value(QStringLiteral("index")).toInt());
    // The number is an upper limit in milliseconds; the wait ends as soon as the row settles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(0); }, 10000));
    EXPECT_EQ(row(0).value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_TRUE(row(0).value(QStringLiteral("statusText")).toString().startsWith(u"Cannot be reached: "))
        << row(0).value(QStringLiteral("statusText")).toString().toStdString();
    // Has a wait of its own, so the test does not depend on the signal arriving before the row
    // settles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unreachable.size() == 1; }, 2000));
    // The signal's text names the server, since it is read apart from the row; the row's own text
    // leaves the name out.
    EXPECT_TRUE(unreachable.at(0).at(0).toString().startsWith(u"Closed cannot be reached: "))
        << unreachable.at(0).at(0).toString().toStdString();
}

// Puts one server already checked beside a new one, and shows that the bulk check contacts only
// the new one.
TEST_F(McpServerCheck, ServersAddedByAnImportAreCheckedOnceEach)
{
    FakeHttpServer server;
    serveTools(server, R"([{"name":"echo"}])");
    model.saveServer(-1, QStringLiteral("Here"), server.url(QStringLiteral("/mcp")).toString(), QString(), QString());
    model.checkServer(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(0); }, 10000));
    // Taken once the first check has settled, so it includes that check's requests and anything
    // above it comes from the bulk check.
    const int before = server.requestCount();
    model.saveServer(-1, QStringLiteral("Gone"), QStringLiteral("http://127.0.0.1:%1/mcp").arg(TestUtil::closedPort()),
                     QString(), QString());
    model.checkUncheckedServers();
    // Only the new row needs waiting for; the first one is settled already.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(1); }, 10000));
    EXPECT_EQ(row(1).value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(server.requestCount(), before) << "a server checked already is not asked again";
}

// Covers the singular, the plural and zero: an empty tool list still means that the server is
// reachable.
TEST_F(McpServerCheck, AServerThatAnswersShowsItsToolCountInWords)
{
    const struct {
        const char *tools;
        const char *shown;
    } cases[]{{R"([{"name":"echo"}])", "Reachable · 1 tool"},
              {R"([{"name":"echo"},{"name":"add"}])", "Reachable · 2 tools"},
              {R"([])", "Reachable · 0 tools"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tools);
        // Each pass has its own server, which must outlive the check made against it.
        FakeHttpServer server;
        serveTools(server, c.tools);
        const QVariantMap saved = model.saveServer(-1, QStringLiteral("Local"),
                                                   server.url(QStringLiteral("/mcp")).toString(), QString(), QString());
        const int index = saved.value(QStringLiteral("index")).toInt();
        QSignalSpy unreachable(&model, &ToolSettingsModel::serverUnreachable);
        model.checkServer(index);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(index); }, 10000));
        // The expected text holds a middle dot, so it is decoded as UTF-8.
        EXPECT_EQ(row(index).value(QStringLiteral("statusText")).toString(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(unreachable.isEmpty());
        // Empties the list again, so the next pass adds its server to a clean page.
        model.removeServer(index);
    }
}

// No check is requested here: the listing that a chat makes must itself record what it found, for
// the server that failed and for the one that answered.
TEST_F(McpServerCheck, AChatsFailedListingReachesThePageAndTheCatalogue)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(TestUtil::closedPort());
    model.saveServer(-1, QStringLiteral("Gone"), url, QString(), QString());
    FakeHttpServer server;
    serveTools(server, R"([{"name":"echo"}])");
    model.saveServer(-1, QStringLiteral("Here"), server.url(QStringLiteral("/mcp")).toString(), QString(), QString());

    // Waits for the listing to finish, so the rows below can be read straight away.
    const McpToolCatalog catalog =
        TestUtil::await(McpHttpClient::instance().collectTools(provider.settings().activeMcpServers()));
    // One unreachable server does not spoil the listing: the tools of the other are still offered,
    // and the failure is reported under the server's label.
    EXPECT_TRUE(catalog.refs.contains(QStringLiteral("echo")));
    ASSERT_EQ(catalog.failures.size(), 1);
    EXPECT_EQ(catalog.failures.at(0).first, QStringLiteral("Gone"));
    EXPECT_EQ(row(0).value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_EQ(row(1).value(QStringLiteral("statusText")).toString(), QStringLiteral("Reachable · 1 tool"));
}

// Switches the active provider kind and reads the two notes, one for the servers listed by address
// and one for the integrated ones.
TEST_F(McpServerCheck, TheSectionsSayWhereTheyApplyForTheActiveServer)
{
    const struct {
        const char *kind;
        const char *ephemeral; // the start of the note, empty for none
        const char *integrated;
    } cases[]{
        {"lmStudio", "", ""},
        {"ollama", "Ollama is active: this app lists these servers' tools and calls them itself",
         "These run inside LM Studio; Ollama, the active server, does not use them."},
        {"jan", "JAN AI is active and does not use these servers: they are sent to LM Studio with each request",
         "These run inside LM Studio; JAN AI, the active server, does not use them."},
        {"onDeviceGguf", "On-device is active and does not use these servers", "These run inside LM Studio"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Edits a copy of the full settings and stores it whole, so only the provider kind changes
        // between passes.
        AppSettings s = provider.settings();
        s.activeProviderKind = QString::fromLatin1(c.kind);
        // Waits until the settings are stored, so the notes are read for the new kind and not for
        // the previous one.
        TestUtil::await(provider.updateSettings(s));
        // An empty expectation needs an exact comparison, because every text starts with the empty
        // string and the prefix check would pass whatever the note said.
        if (*c.ephemeral == 0) {
            EXPECT_EQ(model.mcpRouteNote(), QString());
        } else {
            EXPECT_TRUE(model.mcpRouteNote().startsWith(QString::fromUtf8(c.ephemeral)))
                << model.mcpRouteNote().toStdString();
        }
        // Decided separately from the note above, so a kind may expect one note without the other.
        if (*c.integrated == 0) {
            EXPECT_EQ(model.integratedRouteNote(), QString());
        } else {
            EXPECT_TRUE(model.integratedRouteNote().startsWith(QString::fromUtf8(c.integrated)))
                << model.integratedRouteNote().toStdString();
        }
    }
}

} // namespace
