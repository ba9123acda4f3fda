// Pasted "mcp.json" text: the servers it names, a credential kept in "env"
// filled into the header (never sent as placeholder text), and the errors.
#include "utils/McpJsonImport.h"

#include <gtest/gtest.h>

namespace
{

TEST(McpJsonImportTest, BadTextGivesOneOfThreeErrors)
{
    struct Case {
        const char *text;
        const char *errorStart;
    };
    // "[]" is well-formed JSON, but a top level that is no object is reported as invalid, as are a
    // url or a header value of the wrong type. An absent "mcpServers" and an empty one give the
    // same message.
    const std::vector<Case> cases = {
        {"   ", "Please paste your mcp.json content"},
        {"{}", "No mcpServers found in JSON"},
        {R"({"mcpServers": {}})", "No mcpServers found in JSON"},
        {"[]", "Invalid JSON: "},
        {"{not json", "Invalid JSON: "},
        {R"({"mcpServers": {"a": {"url": 42}}})", "Invalid JSON: "},
        {R"({"mcpServers": {"a": {"headers": {"X": 1}}}})", "Invalid JSON: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const McpJsonParseResult r = McpJsonImport::parseMcpJson(QString::fromUtf8(c.text));
        // Stops the row here, since the next check reads through the optional.
        ASSERT_TRUE(r.error);
        EXPECT_TRUE(r.error->startsWith(QString::fromUtf8(c.errorStart))) << r.error->toStdString();
        // An error comes with no servers, so a caller can't import half a file.
        EXPECT_TRUE(r.servers.isEmpty());
    }
}

TEST(McpJsonImportTest, ServersAreReadInOrderAndAnyLetterCaseOfHttpsIsRemote)
{
    // The names are not in alphabetical order, so a reader that sorted its keys would fail the
    // index checks below.
    const McpJsonParseResult r = McpJsonImport::parseMcpJson(QStringLiteral(R"({"mcpServers": {
        "remote": {"url": "HTTPS://mcp.example.org/mcp", "headers": {"X-Team": "blue"}},
        "local": {"command": "npx", "args": ["-y", "server"]},
        "plain": {"url": "http://127.0.0.1:3000/mcp"}
    }})"));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    ASSERT_EQ(r.servers.size(), 3);
    EXPECT_EQ(r.servers[0].name, QStringLiteral("remote"));
    EXPECT_TRUE(r.servers[0].isRemote);
    EXPECT_EQ(r.servers[0].headers->at(QStringLiteral("X-Team")), QStringLiteral("blue"));
    EXPECT_FALSE(r.servers[1].isRemote);
    EXPECT_EQ(r.servers[1].args, (QStringList{QStringLiteral("-y"), QStringLiteral("server")}));
    EXPECT_FALSE(r.servers[1].hasAuth());
    // Plain http counts as remote too; the entry with a command and no url is the local one.
    EXPECT_TRUE(r.servers[2].isRemote);
    EXPECT_TRUE(r.servers[2].selected);
}

TEST(McpJsonImportTest, ACredentialInEnvIsFilledInOrTheImportIsRefused)
{
    // A row that is not refused and has no authorization expects a server without that header,
    // which is different from a refused import.
    struct Case {
        const char *name;
        const char *entry;
        std::optional<QString> authorization; // expected header, when imported
        bool refused;
    };
    // The first row lists AUTH_TOKEN before API_KEY, yet k1 wins: the order is the importer's own,
    // not that of the text. A credential taken from "env" gets the "Bearer " prefix and replaces a
    // given Authorization header. A header that names its variable keeps its own wording: "Token
    // ${TOK}" with TOK set to abc gives "Token abc". Empty values and unresolved references refuse
    // the import.
    const std::vector<Case> cases = {
        {"first key in order wins", R"({"url": "https://a.example/mcp", "env": {"AUTH_TOKEN": "t1", "API_KEY": "k1"}})",
         QStringLiteral("Bearer k1"), false},
        {"env replaces a header", R"({"url": "https://a.example/mcp", "headers": {"Authorization": "Basic x"},
                                      "env": {"BEARER_TOKEN": "b1"}})",
         QStringLiteral("Bearer b1"), false},
        {"no url: env is not read", R"({"command": "npx", "env": {"API_KEY": "k1"}})", std::nullopt, false},
        {"empty value", R"({"url": "https://a.example/mcp", "env": {"API_KEY": ""}})", std::nullopt, true},
        {"value is another reference", R"({"url": "https://a.example/mcp", "env": {"API_KEY": "${SECRET}"}})",
         std::nullopt, true},
        {"header refers to env", R"({"url": "https://a.example/mcp", "headers": {"Authorization": "Token ${TOK}"},
                                      "env": {"TOK": "abc"}})",
         QStringLiteral("Token abc"), false},
        {"header refers to nothing", R"({"url": "https://a.example/mcp", "headers": {"X-Key": "${MISSING}"}})",
         std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The entry becomes the body of one server named srv, so an error can be checked for that
        // name.
        const McpJsonParseResult r = McpJsonImport::parseMcpJson(
            QStringLiteral(R"({"mcpServers": {"srv": %1}})").arg(QString::fromUtf8(c.entry)));
        if (c.refused) {
            ASSERT_TRUE(r.error);
            // With several servers pasted, the message has to tell which one to mend.
            EXPECT_TRUE(r.error->contains(QLatin1String("\"srv\""))) << r.error->toStdString();
            EXPECT_TRUE(r.servers.isEmpty());
            continue;
        }
        ASSERT_FALSE(r.error) << r.error->toStdString();
        ASSERT_EQ(r.servers.size(), 1);
        const ParsedMcpServer &s = r.servers[0];
        if (!c.authorization) {
            // The header map is optional, so its presence is tested before the look-up.
            EXPECT_FALSE(s.headers && s.headers->count(QStringLiteral("Authorization")));
            continue;
        }
        ASSERT_TRUE(s.headers);
        EXPECT_EQ(s.headers->at(QStringLiteral("Authorization")), *c.authorization);
        // Looks at every header, not just Authorization, for a reference left unfilled.
        for (const auto &[name, value] : *s.headers)
            EXPECT_FALSE(value.contains(QLatin1String("${")));
    }
}

} // namespace
