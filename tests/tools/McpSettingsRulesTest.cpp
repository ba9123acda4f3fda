// The rules of the tool settings' MCP dialogs, as tables of what users type.
#include "tools/McpSettingsRules.h"

#include <gtest/gtest.h>

using namespace McpSettingsRules;

// The field is trimmed first, and what is left decides the result. Nothing left means no
// authorization. A single word gets "Bearer " in front, so "  hf_abc123  " becomes "Bearer
// hf_abc123". Text with whitespace inside, be it a space or a tab, counts as already carrying its
// scheme and is stored unchanged, which keeps "Basic ..." values usable and stops "Bearer " from
// being added twice.
TEST(McpSettingsRules, TheKeyFieldBecomesAnAuthorizationValue)
{
    struct Case {
        const char *typed;
        // An absent value and an empty string differ here: a blank field has to give std::nullopt,
        // not a bare "Bearer ".
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"hf_abc123", QStringLiteral("Bearer hf_abc123")},
        {"  hf_abc123  ", QStringLiteral("Bearer hf_abc123")},
        {"Bearer hf_abc123", QStringLiteral("Bearer hf_abc123")},
        {"Basic dXNlcjpwYXNz", QStringLiteral("Basic dXNlcjpwYXNz")},
        {"token\twith-tab", QStringLiteral("token\twith-tab")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(authorizationFromKey(QString::fromUtf8(c.typed)), c.stored) << c.typed;
}

TEST(McpSettingsRules, HeaderLinesBecomeAMapAndBack)
{
    struct Case {
        const char *text;
        // The pairs stand in the order the map is walked, because the comparison below is between
        // lists.
        QList<std::pair<QString, QString>> headers; // empty: none
    };
    const Case cases[] = {
        {"", {}},
        {"no colon here", {}},
        {": starts with a colon", {}},
        {"X-Empty:", {}},
        {"X-Blank:    ", {}},
        {"\n\n", {}},
        {"X-Api-Key: abc", {{"X-Api-Key", "abc"}}},
        {"  X-Api-Key :  abc  ", {{"X-Api-Key", "abc"}}},
        {"X-Url: http://host:8080/path", {{"X-Url", "http://host:8080/path"}}},
        {"A: 1\nno colon\nB: 2\n\nA: 3", {{"A", "3"}, {"B", "2"}}},
        {"A: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}},
    };
    for (const Case &c : cases) {
        const std::optional<TextMap> parsed = headersFromText(QString::fromUtf8(c.text));
        // When no line survives the parser gives std::nullopt instead of an empty map, and there
        // is nothing to dereference, so the row ends here.
        if (c.headers.isEmpty()) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        // Has to be an ASSERT, since *parsed is read next. It leaves the whole test, so later rows
        // do not run after a failure here.
        ASSERT_TRUE(parsed) << c.text;
        QList<std::pair<QString, QString>> got;
        for (const auto &[name, value] : *parsed)
            got.append({name, value});
        EXPECT_EQ(got, c.headers) << c.text;
        // What the dialog shows again for editing reads back to the same map.
        EXPECT_EQ(headersFromText(headersToText(parsed)), parsed) << c.text;
    }
}

TEST(McpSettingsRules, TheServerFormRefusesMissingAndNonHttpAddresses)
{
    struct Case {
        const char *label;
        const char *url;
        const char *errorKey; // "" when stored
    };
    const Case cases[] = {
        {"", "https://a.test/mcp", "labelAndUrlRequired"},
        {"   ", "https://a.test/mcp", "labelAndUrlRequired"},
        {"docs", "  ", "labelAndUrlRequired"},
        {"docs", "ftp://a.test/mcp", "urlMustStartWithHttp"},
        {"docs", "HTTPS://a.test/mcp", "urlMustStartWithHttp"},
        {"docs", "a.test/mcp", "urlMustStartWithHttp"},
        {"  docs ", " https://a.test/mcp ", ""},
        {"local", "http://127.0.0.1:3000/mcp", ""},
    };
    for (const Case &c : cases) {
        const ServerForm form =
            serverFromForm(QString::fromUtf8(c.label), QString::fromUtf8(c.url), QString(), QString());
        EXPECT_EQ(form.errorKey, QString::fromUtf8(c.errorKey)) << c.label << " " << c.url;
        // Exactly one of the two is set: a server to store or a key for the message to show.
        EXPECT_EQ(form.server.has_value(), form.errorKey.isEmpty());
        if (form.server) {
            EXPECT_EQ(form.server->label, QString::fromUtf8(c.label).trimmed());
            EXPECT_EQ(form.server->url, QString::fromUtf8(c.url).trimmed());
            // Empty key and header fields must arrive as absent values, not as an empty string or
            // an empty map.
            EXPECT_FALSE(form.server->authorization);
            EXPECT_FALSE(form.server->headers);
        }
    }
}

TEST(McpSettingsRules, PlainHttpToAnotherMachineWithCredentialsIsWarnedAbout)
{
    const TextMap header{{QStringLiteral("X-Api-Key"), QStringLiteral("k")}};
    struct Case {
        const char *url;
        bool key;
        bool headers;
        bool warned;
    };
    const Case cases[] = {
        {"http://192.168.1.20:8080/mcp", true, false, true},   {"http://mcp.example.test/mcp", false, true, true},
        {"http://192.168.1.20:8080/mcp", false, false, false}, {"https://mcp.example.test/mcp", true, true, false},
        {"http://127.0.0.1:8080/mcp", true, true, false},      {"http://localhost:8080/mcp", true, false, false},
        {"http://[::1]:8080/mcp", true, false, false},
    };
    for (const Case &c : cases) {
        // The explicit optional gives both branches of the conditional a common type; a plain
        // QString and std::nullopt have none.
        const std::optional<QString> auth = c.key ? std::optional<QString>(QStringLiteral("Bearer k")) : std::nullopt;
        const std::optional<TextMap> headers = c.headers ? std::optional<TextMap>(header) : std::nullopt;
        EXPECT_EQ(needsPlainHttpWarning(QString::fromUtf8(c.url), auth, headers), c.warned) << c.url;
    }
}

// Cleaning trims, removes one matching pair of outer quotes, then drops a leading "mcp/" in any
// letter case. The order shows in two rows: "\"mcp/playwright-2\"" loses both, while in
// "mcp/\"quoted\"" the quotes are not outermost when they are looked for and so remain. A lone
// quote is kept too.
TEST(McpSettingsRules, IntegratedNamesAreCleanedThenChecked)
{
    struct Case {
        const char *typed;
        const char *cleaned;
        const char *problem; // "" when it may be stored
    };
    // The disabled "fetch" is here because a name is taken whether its entry is enabled or not.
    // Names compare case-sensitively, so "Playwright" may stand beside "playwright".
    const QList<IntegratedMcpConfig> stored{{QStringLiteral("playwright"), true}, {QStringLiteral("fetch"), false}};
    const Case cases[] = {
        {"\"mcp/playwright-2\"", "playwright-2", ""},
        {"MCP/Playwright-2", "Playwright-2", ""},
        {"   browser   ", "browser", ""},
        {"'quoted'", "quoted", ""},
        {"mcp/\"quoted\"", "\"quoted\"", ""},
        {"\"\"", "", "nameIsRequired"},
        {"mcp/", "", "nameIsRequired"},
        {"  ", "", "nameIsRequired"},
        {"web_search", "web_search", "mcpNameInvalidChars"},
        {"mcp/web_search", "web_search", "mcpNameInvalidChars"},
        {"playwright", "playwright", "mcpNameAlreadyExists"},
        {"Playwright", "Playwright", ""},
        {"\"a", "\"a", ""},
    };
    for (const Case &c : cases) {
        const QString cleaned = normalizeIntegratedMcpName(QString::fromUtf8(c.typed));
        EXPECT_EQ(cleaned, QString::fromUtf8(c.cleaned)) << c.typed;
        // The check gets the cleaned name, which is why "mcp/" is reported as an empty one.
        // std::nullopt says that a new entry is being added, so no stored name is exempt.
        EXPECT_EQ(integratedNameProblem(cleaned, stored, std::nullopt), QString::fromUtf8(c.problem)) << c.typed;
    }
    // Editing an entry may keep its own name, but not take another's.
    EXPECT_EQ(integratedNameProblem(QStringLiteral("playwright"), stored, QStringLiteral("playwright")), QString());
    EXPECT_EQ(integratedNameProblem(QStringLiteral("fetch"), stored, QStringLiteral("playwright")),
              QStringLiteral("mcpNameAlreadyExists"));
}

// Entries with a url become servers and entries with a command become integrated ones. The outcome
// holds complete lists, old entries included, which lets the second import take the first one's
// result as its starting point.
TEST(McpSettingsRules, ImportAddsNewServersOnceAndCountsTheRest)
{
    const McpJsonParseResult parsed = McpJsonImport::parseMcpJson(QStringLiteral(R"({"mcpServers": {
        "docs": {"url": "https://docs.example.test/mcp", "headers": {"X-Api-Key": "k1"}},
        "play_wright": {"command": "npx", "args": ["@playwright/mcp"]},
        "skipped": {"url": "https://skipped.example.test/mcp"},
        "known": {"url": "https://known.example.test/mcp"}
    }})"));
    // The error is dereferenced only if the assertion fails, which is when it holds a value.
    ASSERT_FALSE(parsed.error) << parsed.error->toStdString();
    QList<ParsedMcpServer> servers = parsed.servers;
    // Relies on the parser keeping the order of the JSON text. Sorted by name, index 2 would be
    // "play_wright" instead of "skipped".
    servers[2].selected = false;
    McpServerConfig known;
    // The label differs from the imported "known" on purpose: the match has to come from the
    // address.
    known.label = QStringLiteral("Known under another label");
    known.url = QStringLiteral("https://known.example.test/mcp");

    // Of the four entries, docs adds a server, play_wright adds an integrated entry and known
    // already exists. The deselected one is in none of the counts.
    const McpImportOutcome first = importSelected(servers, {known}, {});
    EXPECT_EQ(first.addedServers, 1);
    EXPECT_EQ(first.addedIntegrated, 1);
    EXPECT_EQ(first.alreadyExisting, 1);
    EXPECT_EQ(first.summary(), QStringLiteral("Imported 1 integrated + 1 ephemeral MCP(s) (1 already existed)"));
    ASSERT_EQ(first.servers.size(), 2);
    // Stored servers come first and new ones are appended, so docs is at index 1 behind the known
    // server.
    EXPECT_EQ(first.servers[1].label, QStringLiteral("docs"));
    EXPECT_FALSE(first.servers[1].authorization);
    ASSERT_TRUE(first.servers[1].headers);
    EXPECT_EQ(first.servers[1].headers->value(QStringLiteral("X-Api-Key")), QStringLiteral("k1"));
    // Local names are kept as written, underscores included.
    ASSERT_EQ(first.integrated.size(), 1);
    EXPECT_EQ(first.integrated[0].name, QStringLiteral("play_wright"));
    EXPECT_TRUE(first.integrated[0].enabled);

    // The same selection again now finds docs and known among the servers and play_wright among
    // the integrated names, giving 0 added and 3 existing, with both lists unchanged.
    const McpImportOutcome second = importSelected(servers, first.servers, first.integrated);
    EXPECT_EQ(second.addedServers + second.addedIntegrated, 0);
    EXPECT_EQ(second.alreadyExisting, 3);
    EXPECT_EQ(second.servers, first.servers);
    EXPECT_EQ(second.integrated, first.integrated);
}
