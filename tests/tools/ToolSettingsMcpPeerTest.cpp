// A real MCP server (server-everything on 127.0.0.1) added through the server
// dialog's model: the chat's MCP client then lists its tools; editing keeps
// its place and deleting removes it.
#include "support/FakeSettingsServices.h"

#include "support/McpEverythingPeer.h"
#include "support/TestUtil.h"
#include "tools/McpHttpClient.h"
#include "tools/screens/ToolSettingsModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

// Each entry must have the shape {"function": {"name": "..."}}. The entries are const here, so
// operator[] cannot create a missing key as it would on a mutable object, and get<std::string>()
// throws if the name is not a string.
QStringList toolNamesOf(const McpToolCatalog &catalog)
{
    QStringList names;
    for (const auto &tool : catalog.tools)
        names.append(QString::fromStdString(tool["function"]["name"].get<std::string>()));
    return names;
}

} // namespace

// Settings travel the whole way here: the page stores a server, the provider hands it out as
// active, and the MCP client connects to it and calls a tool. The same entry is then edited and
// removed by its index.
TEST(ToolSettingsMcpPeer, ServerAddedOnThePageListsItsToolsForChats)
{
    // Without the peer's prerequisites the test counts as skipped, not failed.
    if (!McpEverythingPeer::isAvailable()) GTEST_SKIP() << McpEverythingPeer::unavailableReason().toStdString();
    McpEverythingPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();

    // Declared in order of dependence: the page holds a pointer to the provider, so it must be
    // destroyed before it.
    FakeSettingsServices fake;
    SettingsProvider provider(fake.make());
    provider.setAdvancedSettings(true);
    ToolSettingsModel page;
    page.setSettingsProvider(&provider);

    // Index -1 appends. This entry and "After" surround the real server, which puts it at index 1
    // and makes a shift in either direction visible.
    page.saveServer(-1, QStringLiteral("Before"), QStringLiteral("http://127.0.0.1:9/mcp"), QString(), QString());
    // A key for a loopback server is sent, so no warning.
    const QVariantMap added = page.saveServer(-1, QStringLiteral("Everything"), peer.url().toString(),
                                              QStringLiteral("local-token"), QStringLiteral("X-Trace: tools-page"));
    ASSERT_TRUE(added.value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(added.value(QStringLiteral("warning")).toBool());
    page.saveServer(-1, QStringLiteral("After"), QStringLiteral("http://127.0.0.1:9/other"), QString(), QString());

    // Filtering by label keeps the two neighbours out of the request, so only the running peer is
    // contacted.
    QList<McpServerConfig> active;
    for (const McpServerConfig &server : provider.settings().activeMcpServers())
        if (server.label == QLatin1String("Everything")) active.append(server);
    ASSERT_EQ(active.size(), 1);
    McpToolCatalog catalog = TestUtil::await(McpHttpClient::instance().collectTools(active));
    const QStringList names = toolNamesOf(catalog);
    EXPECT_TRUE(names.contains(QStringLiteral("echo"))) << names.join(u',').toStdString();
    // An ASSERT, because value() on a missing name would pass a default-constructed reference to
    // the call below.
    ASSERT_TRUE(catalog.refs.contains(QStringLiteral("echo")));
    EXPECT_EQ(TestUtil::await(McpHttpClient::instance().callTool(nlohmann::ordered_json{{"message", "from settings"}},
                                                                 catalog.refs.value(QStringLiteral("echo")))),
              QStringLiteral("Echo: from settings"));

    // Editing keeps its position and its tools.
    const QVariantMap form = page.serverForm(1);
    EXPECT_EQ(form.value(QStringLiteral("url")).toString(), peer.url().toString());
    // Key and headers go back exactly as the form showed them. The key already reads "Bearer
    // local-token", so saving must not add a second prefix.
    page.saveServer(1, QStringLiteral("Everything renamed"), form.value(QStringLiteral("url")).toString(),
                    form.value(QStringLiteral("key")).toString(), form.value(QStringLiteral("headers")).toString());
    ASSERT_EQ(provider.settings().mcpServers->size(), 3);
    const McpServerConfig edited = provider.settings().mcpServers->at(1);
    EXPECT_EQ(edited.label, QStringLiteral("Everything renamed"));
    EXPECT_EQ(edited.authorization, QStringLiteral("Bearer local-token"));
    // The edited entry is passed to the client directly, which shows that the stored address and
    // credentials still work after the round trip through the form.
    catalog = TestUtil::await(McpHttpClient::instance().collectTools({edited}));
    EXPECT_TRUE(toolNamesOf(catalog).contains(QStringLiteral("echo")));

    // Removing the middle entry moves "After" from index 2 to 1.
    page.removeServer(1);
    ASSERT_EQ(provider.settings().mcpServers->size(), 2);
    EXPECT_EQ(provider.settings().mcpServers->at(0).label, QStringLiteral("Before"));
    EXPECT_EQ(provider.settings().mcpServers->at(1).label, QStringLiteral("After"));
    for (const McpServerConfig &server : provider.settings().activeMcpServers())
        EXPECT_NE(server.url, peer.url().toString());
}
