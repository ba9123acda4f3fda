// The built-in tools against servers on 127.0.0.1: SearXNG search, page
// reading with its address guard, size cap and bounded redirects.
#include "tools/ToolService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "tools/SearchResultLog.h"
#include "tools/ToolHttpFetcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QHostAddress>

using json = nlohmann::ordered_json;

namespace
{

// Runs one tool call to its end and returns the text the model would read. Failures come back as
// text as well. The default context names no trusted origin, which the refusal tests rely on.
QString runTool(const QString &name, const json &arguments, const ToolService::Context &context = {})
{
    return TestUtil::await(ToolService::executeTool(name, arguments, context));
}

// Marks the origin of one fake server as the user's own. Without this the address guard refuses
// it, because the server listens on a loopback address.
ToolService::Context trusting(const FakeHttpServer &server)
{
    ToolService::Context context;
    context.trustedOrigins = {server.baseUrl()};
    return context;
}

TEST(ToolServiceTest, OffersTheDefinitionsInTheirOrder)
{
    const json tools = ToolService::getAvailableTools(true, true);
    // Fatal, because the lines below index the array.
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0]["function"]["name"], "web_search");
    EXPECT_EQ(tools[1]["function"]["name"], "read_url");
    EXPECT_EQ(tools[2]["function"]["name"], "run_code");
    EXPECT_EQ(tools[2]["function"]["parameters"]["required"], json::array({"language", "code"}));
    EXPECT_EQ(tools[1]["function"]["parameters"]["additionalProperties"], false);
    // With both flags off one tool remains, so two of the three depend on the flags.
    EXPECT_EQ(ToolService::getAvailableTools(false, false).size(), 1u);
}

TEST(ToolServiceTest, QueriesLoseWrappingQuotesAtMostThreeTimes)
{
    // Each round strips one matching pair. Eight single quotes shrink to six, four and two, then
    // the limit of three rounds leaves the last pair. A lone quote has no partner and stays. In
    // the first row two rounds remove the straight pair and then the curly pair. Outer blanks are
    // trimmed as well.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("\"“oslo”\""), QStringLiteral("oslo")},
        {QStringLiteral("\""), QStringLiteral("\"")},
        {QStringLiteral("''''''''"), QStringLiteral("''")},
        {QStringLiteral("  `a b`  "), QStringLiteral("a b")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ToolService::_sanitizeQuery(in), out) << in.toStdString();
    // Stripping the double quotes, the blanks, the single quotes and the blank between them leaves
    // nothing, so the call ends in an error text and no search is made.
    EXPECT_EQ(runTool(QStringLiteral("web_search"), json{{"query", "\" ' ' \""}}),
              QStringLiteral("Error: Empty query for web_search"));
}

TEST(ToolServiceTest, PageTextIsCutAfterTwelveThousandCodeUnits)
{
    // Exactly at the limit the text stays whole; one more character triggers the cut. The closing
    // note gives the length before cutting, 12001.
    const QString exact(12000, QLatin1Char('a'));
    EXPECT_FALSE(ToolService::_truncateContent(exact, QStringLiteral("u")).contains(QLatin1String("truncated")));
    const QString cut = ToolService::_truncateContent(exact + QLatin1Char('b'), QStringLiteral("u"));
    EXPECT_TRUE(cut.startsWith(QLatin1String("Content from u (truncated):\n\n")));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("[Content truncated — original was 12001 characters]")));
    // The script is removed with its content, and the paragraph end plus the break collapse into
    // one newline. "&amp;lt;" ends as "<", so the ampersand is decoded first and the result is
    // decoded again.
    EXPECT_EQ(ToolService::htmlToText(QStringLiteral("<script>x()</script><p>A &amp;lt; B</p><br>C")),
              QStringLiteral("A < B\nC"));
}

TEST(ToolServiceTest, SearxngResultsAreListedAndNoClientAddressIsForged)
{
    FakeHttpServer searxng;
    ASSERT_TRUE(searxng.listen());
    // The second entry has no title and carries "snippet" in place of "content". The third is
    // there to be cut off by the result count of 2.
    searxng.route("GET", "/search", FakeHttpServer::Response::json(R"({"results":[
        {"title":"One","content":"first","url":"https://a.example/1"},
        {"snippet":"second","url":"https://b.example/2"},
        {"title":"Three","url":"https://c.example/3"}]})"));
    ToolService::Context context;
    context.preferSearxng = true;
    // The configured address ends in /searx, yet the request below arrives at /search: the path is
    // replaced, not extended.
    context.searxngUrl = searxng.baseUrlString() + QStringLiteral("/searx");
    context.searchResultsCount = 2;
    const QString result = runTool(QStringLiteral("web_search"), json{{"query", "oslo"}}, context);
    // Compared in full, because the model reads exactly this text. A missing title becomes "No
    // title", and the snippet stands in for the content.
    EXPECT_EQ(result, QStringLiteral("**Web Search Results (SearXNG) for \"oslo\":**\n\n"
                                     "1. **One**\n   first\n   🔗 https://a.example/1\n\n"
                                     "2. **No title**\n   second\n   🔗 https://b.example/2\n\n"
                                     "---\n✨ Powered by SearXNG\n"));
    const FakeHttpServer::Request request = searxng.lastRequest();
    EXPECT_EQ(request.path, QStringLiteral("/search"));
    EXPECT_TRUE(request.query.contains(QLatin1String("format=json")));
    // Neither header may be sent, so the search server sees no made-up client address.
    EXPECT_FALSE(request.hasHeader("X-Forwarded-For"));
    EXPECT_FALSE(request.hasHeader("X-Real-IP"));
}

TEST(ToolServiceTest, SearchFailuresBecomeTextsTheLoopReads)
{
    FakeHttpServer searxng;
    ASSERT_TRUE(searxng.listen());
    ToolService::Context context;
    // SearXNG has an address but is not marked as preferred. In this state the text names the
    // exact failure, unlike the preferred case at the end.
    context.searxngUrl = searxng.baseUrlString();
    const json query{{"query", "oslo"}};

    searxng.route("GET", "/search", FakeHttpServer::Response::withStatus(403));
    EXPECT_TRUE(runTool(QStringLiteral("web_search"), query, context)
                    .startsWith(QLatin1String("SearXNG search failed for \"oslo\": Exception: SearXNG JSON API is "
                                              "disabled.")));

    // A huge answer is refused before it is read whole.
    searxng.route("GET", "/search", FakeHttpServer::Response::json(QByteArray(50 * 1024 * 1024, ' ') + "{}"));
    // Blanks followed by "{}" are valid JSON, so only the size limit can reject this answer.
    EXPECT_TRUE(runTool(QStringLiteral("web_search"), query, context)
                    .startsWith(QLatin1String("SearXNG search failed for \"oslo\": Exception: the response is larger "
                                              "than 5 MB")));

    searxng.route("GET", "/search", FakeHttpServer::Response::text("<html>not json</html>"));
    // The status is a success here, so the failure has to come from parsing the body.
    EXPECT_TRUE(runTool(QStringLiteral("web_search"), query, context)
                    .contains(QLatin1String("Failed to parse SearXNG response")));

    // Preferred SearXNG that fails falls through; with no cloud search that is the unavailable text.
    context.preferSearxng = true;
    EXPECT_EQ(runTool(QStringLiteral("web_search"), query, context),
              QStringLiteral("Search temporarily unavailable for \"oslo\". Please try again."));
}

TEST(ToolServiceTest, ReadUrlRefusesLocalAndPrivateAddressesTheModelPicks)
{
    FakeHttpServer page;
    ASSERT_TRUE(page.listen());
    // The page really exists, so only the address guard keeps its text out of the result.
    page.route("GET", "/doc", FakeHttpServer::Response::text("secret"));
    // Covers loopback by address, by name and by IPv6, the link-local range, two private ranges
    // and the unspecified address. Entries with the page's port could reach the fake server if the
    // guard let them pass.
    const QStringList refused = {
        page.url(QStringLiteral("/doc")).toString(),
        QStringLiteral("http://localhost:%1/doc").arg(page.port()),
        QStringLiteral("http://[::1]:%1/doc").arg(page.port()),
        QStringLiteral("http://169.254.169.254/latest/meta-data"),
        QStringLiteral("http://10.1.2.3/"),
        QStringLiteral("http://192.168.0.1/"),
        QStringLiteral("http://0.0.0.0:%1/doc").arg(page.port()),
    };
    for (const QString &url : refused) {
        const QString result = runTool(QStringLiteral("read_url"), json{{"url", url.toStdString()}});
        EXPECT_TRUE(result.startsWith(QLatin1String("Error: Refusing to read "))) << result.toStdString();
    }
    // The refusal has to come before a connection is made. A request that was sent and then
    // discarded would be counted here.
    EXPECT_EQ(page.requestCount(), 0);
    // A scheme other than http or https fails the URL check and gets its own message, ahead of the
    // address guard.
    EXPECT_EQ(runTool(QStringLiteral("read_url"), json{{"url", "file:///etc/passwd"}}),
              QStringLiteral("Error: Invalid URL. Please provide a full URL starting with http:// or https://"));

    // The user's own server may be read.
    EXPECT_EQ(runTool(QStringLiteral("read_url"),
                      json{{"url", page.url(QStringLiteral("/doc")).toString().toStdString()}}, trusting(page)),
              QStringLiteral("Content from %1:\n\nsecret").arg(page.url(QStringLiteral("/doc")).toString()));
}

TEST(ToolServiceTest, ReadUrlChecksEveryRedirectAndBoundsThem)
{
    FakeHttpServer trusted;
    FakeHttpServer other;
    ASSERT_TRUE(trusted.listen());
    ASSERT_TRUE(other.listen());
    other.route("GET", "/inner", FakeHttpServer::Response::text("inner"));
    // Both servers share the loopback address and differ only in port. Trust is tied to the whole
    // origin, so the redirect from the trusted server to the other one has to be refused.
    trusted.route("GET", "/away",
                  FakeHttpServer::Response::withStatus(302).header("Location", other.url("/inner").toEncoded()));
    // Redirects to itself through a relative Location, so only the redirect limit can end the
    // read.
    trusted.route("GET", "/loop", FakeHttpServer::Response::withStatus(302).header("Location", "/loop"));
    trusted.route("GET", "/hop", FakeHttpServer::Response::withStatus(301).header("Location", "/page"));
    trusted.route("GET", "/page",
                  FakeHttpServer::Response::withStatus(200, "<html><nav>menu</nav><h1>Title</h1><p>Body</p></html>")
                      .header("Content-Type", "text/html; charset=utf-8"));
    // Trusts the first server only, for each read in this test.
    const auto read = [&](const QString &path) {
        return runTool(QStringLiteral("read_url"), json{{"url", trusted.url(path).toString().toStdString()}},
                       trusting(trusted));
    };
    EXPECT_TRUE(read(QStringLiteral("/away")).startsWith(QLatin1String("Error: Refusing to read ")));
    // The target is checked before it is contacted, so the second server must not see a request.
    EXPECT_EQ(other.requestCount(), 0);
    EXPECT_TRUE(read(QStringLiteral("/loop")).contains(QLatin1String("too many redirects")));
    // The first request plus one for each redirect allowed; the redirect after that is not
    // followed.
    EXPECT_EQ(trusted.requestCount(QStringLiteral("/loop")), ToolHttpFetcher::kDefaultMaxRedirects + 1);
    // The heading keeps the address that was asked for, not /page where the redirect ended. The
    // navigation block is dropped from the text.
    EXPECT_EQ(read(QStringLiteral("/hop")).toStdString(), QStringLiteral("Content from %1:\n\nTitle\nBody")
                                                              .arg(trusted.url(QStringLiteral("/hop")).toString())
                                                              .toStdString());
}

TEST(ToolServiceTest, ReadUrlCapsTheBodyAndReportsHttpFailures)
{
    FakeHttpServer page;
    ASSERT_TRUE(page.listen());
    // One megabyte over the limit the message below names.
    page.route("GET", "/big", FakeHttpServer::Response::text(QByteArray(6 * 1024 * 1024, 'x')));
    page.route("GET", "/gone", FakeHttpServer::Response::withStatus(404, "nope"));
    const auto read = [&](const QString &path) {
        return runTool(QStringLiteral("read_url"), json{{"url", page.url(path).toString().toStdString()}},
                       trusting(page));
    };
    // The text also tells the model not to retry and to fall back on earlier results, so it is
    // compared in full.
    EXPECT_EQ(read(QStringLiteral("/big")),
              QStringLiteral("Could not fetch %1 (the response is larger than 5 MB). Do not retry this URL. Answer "
                             "the user using any earlier web_search results.")
                  .arg(page.url(QStringLiteral("/big")).toString()));
    // An HTTP error has a different wording from the size limit, although both arrive as ordinary
    // result text.
    EXPECT_TRUE(read(QStringLiteral("/gone")).startsWith(QLatin1String("Error: Could not fetch URL (HTTP 404).")));
}

TEST(ToolServiceTest, ArgumentsAreCheckedBeforeAnythingRuns)
{
    // A missing argument and one of the wrong type take different paths. The first is reported by
    // the tool's own check, the second is raised as an exception and turned into text under the
    // tool's name.
    EXPECT_EQ(runTool(QStringLiteral("read_url"), json::object()),
              QStringLiteral("Error: Missing required argument \"url\" for read_url"));
    EXPECT_EQ(runTool(QStringLiteral("read_url"), json{{"url", json::array({"http://a"})}}),
              QStringLiteral("Error executing tool \"read_url\": Exception: argument \"url\" must be text"));
    EXPECT_EQ(runTool(QStringLiteral("nope"), json::object()), QStringLiteral("Error: Unknown tool \"nope\""));
    EXPECT_EQ(runTool(QStringLiteral("run_code"), json{{"language", "python"}, {"code", "1"}}),
              QStringLiteral("Error: Code Sandbox is not available in this build."));
    // The time changes with each run, so only the fixed start can be compared.
    EXPECT_TRUE(runTool(QStringLiteral("get_current_time"), json::object())
                    .startsWith(QLatin1String("Current date and time: ")));
}

TEST(ToolServiceTest, OnlyPublicUnicastAddressesCountAsPublic)
{
    const std::vector<std::pair<const char *, bool>> cases = {
        {"127.0.0.1", true},      {"10.0.0.1", true},      {"172.16.5.4", true},
        {"172.32.0.1", false},    {"192.168.1.1", true},   {"169.254.1.1", true},
        {"100.64.0.1", true},     {"0.0.0.0", true},       {"::1", true},
        {"fe80::1", true},        {"fd00::1", true},       {"::ffff:127.0.0.1", true},
        {"93.184.216.34", false}, {"2606:4700::1", false},
    };
    for (const auto &[address, nonPublic] : cases)
        EXPECT_EQ(ToolHttpFetcher::isNonPublicAddress(QHostAddress(QString::fromLatin1(address))), nonPublic)
            << address;
}

// The diagnostic line of a search or page read: how many results its text
// holds, by the first kind of list that appears in it.
TEST(ToolServiceTest, TheSearchLogCountsResultsByTheFirstListThatMatches)
{
    struct Case {
        const char *name;
        QString text;
        QString tool;
        int count;
    };
    // The tool matters as well as the text: a read page counts as one result although it holds two
    // addresses. The numbered row mixes three marker styles and counts 3, not the single address
    // in it, so numbering goes before addresses. Plain text without a list still counts as one,
    // while empty text and the two failure texts count as none.
    const Case cases[] = {
        {"empty", QString(), QStringLiteral("web_search"), 0},
        {"nothing found", QStringLiteral("No results found for that."), QStringLiteral("web_search"), 0},
        {"no provider", QStringLiteral("Error: No search provider configured"), QStringLiteral("web_search"), 0},
        {"a page", QStringLiteral("Some page text https://a.example https://b.example"), QStringLiteral("read_url"), 1},
        {"numbered", QStringLiteral("1. First https://a.example\n2) Second\n[3] Third"), QStringLiteral("web_search"),
         3},
        {"source lines", QStringLiteral("Title\nSource: a\n  url: b"), QStringLiteral("web_search"), 2},
        {"markdown links", QStringLiteral("[A](https://a.example) and [B](http://b.example)"),
         QStringLiteral("web_search"), 2},
        {"bare addresses", QStringLiteral("see https://a.example, https://b.example and https://c.example"),
         QStringLiteral("web_search"), 3},
        {"plain text", QStringLiteral("It is sunny."), QStringLiteral("web_search"), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchResultLog::estimateResultCount(c.text, c.tool), c.count) << c.name;

    // Structured output is read as text; a long one is previewed on one line.
    const QString longText = QStringLiteral("1. ") + QString(120, QLatin1Char('a')) + QStringLiteral("\n2. b");
    // Wraps the text in an array with one text part. The expected character count below is that of
    // the inner text, 3 + 120 + 5 = 128, not of the JSON around it.
    const QString output =
        QString::fromStdString(json::array({{{"type", "text"}, {"text", longText.toStdString()}}}).dump());
    // The preview takes the first 100 characters and adds an ellipsis. The first line alone has
    // 123, so the cut falls before the newline, while the count of 2 still comes from the whole
    // text.
    EXPECT_EQ(SearchResultLog::logLine(output, QStringLiteral("weather"), QStringLiteral("web_search")),
              QStringLiteral("🔍 Pro Search web_search: query=\"weather\" results=2 chars=%1 preview=\"%2…\"")
                  .arg(longText.size())
                  .arg(longText.left(100)));
    // An empty query drops the query field from the line, and a short text is shown without an
    // ellipsis.
    EXPECT_EQ(SearchResultLog::logLine(QStringLiteral("Page"), QString(), QStringLiteral("read_url")),
              QStringLiteral("🔍 Pro Search read_url: results=1 chars=4 preview=\"Page\""));
}

} // namespace
