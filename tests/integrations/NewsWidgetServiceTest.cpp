// The news briefing: its text rules in tables, and whole refreshes against
// replay servers on 127.0.0.1 (a cloud provider, LM Studio's stream, and a
// search endpoint that fails), with the stored keys read back.
#include "services/integrations/NewsWidgetService.h"
#include "screens/integrations/NewsBriefingModel.h"
#include "screens/integrations/WidgetSettingsModel.h"
#include "services/storage/Preferences.h"
#include "services/widgets/WidgetDataService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Runs briefing refreshes from prompt to stored keys and checks the text helpers and the two
// screen models that show the result. The fixture replaces the service's sources and the widget
// store with its own fields, so a test steers a refresh by changing settings, token, search
// endpoint or time before calling it. Replies come from local fake servers, whose recorded
// requests are then inspected. The service and the store hooks are process-wide and hold pointers
// into the fixture, so TearDown has to put them back. Time starts at this fixed moment, which
// keeps ages and due times exact.
const QDateTime kNewsNow = QDateTime(QDate(2026, 3, 4), QTime(12, 0));

// Turns a refresh into text a test can compare: "ok" when it completes, otherwise the exception's
// message. The task is taken by value so that it lives in this coroutine's frame until the await
// is over.
QCoro::Task<QString> newsOutcome(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QStringLiteral("ok");
}

// Builds the smallest chat-completions reply, {"choices":[{"message":{"content":text}}]}. The text
// goes through the JSON library, so line breaks and quotes in it are escaped.
FakeHttpServer::Response newsChatReply(const QString &text)
{
    return FakeHttpServer::Response::json(QByteArray::fromStdString(
        json{{"choices", json::array({json{{"message", {{"content", text.toStdString()}}}}})}}.dump()));
}

class NewsWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        WidgetDataService::setStoreForTesting(prefs.get());
        // The store's clock stamps a saved briefing, while the clock in the sources below tells
        // the service the present time. Both read the same field here; RefreshWhenDue splits them
        // on purpose.
        WidgetDataService::setClockForTesting([this] { return now; });
        // The servers must listen before their URLs are read, since the provider below is given
        // the running server's address.
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(search.listen());
        settings.activeProviderKind = QStringLiteral("cloud");
        provider.id = QStringLiteral("p");
        provider.name = QStringLiteral("P");
        provider.baseUrl = server.baseUrlString();
        // The lambdas capture the fixture and read its fields when called, not now. A test can
        // therefore change settings, provider or token between two refreshes without setting the
        // sources again.
        provider.selectedModel = QStringLiteral("news-model");
        // The screens' models use the process-wide service.
        service.setSources(NewsWidgetService::Sources{
            [this]() -> QCoro::Task<AppSettings> { co_return AppSettings(settings); },
            [this](const QString &) -> std::optional<CloudApiProvider> {
                if (withProvider) return provider;
                return std::nullopt;
            },
            [this] { return searchEndpoint; },
            [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(token); },
            [this] { return now; }});
    }
    void TearDown() override
    {
        // The sources, the store pointer and the clock all lead into this fixture, so they are
        // replaced before its members are destroyed. Otherwise the next user of these process-wide
        // objects would follow dangling pointers.
        service.setSources(NewsWidgetService::defaultSources());
        WidgetDataService::setStoreForTesting(nullptr);
        WidgetDataService::setClockForTesting({});
    }
    // Waits for the whole refresh, so requests and stored keys can be checked on the next line.
    QString refresh(const QString &prompt) { return TestUtil::await(newsOutcome(service.refreshNow(prompt))); }
    json lastChatBody() const
    {
        // Searches from the newest request back to the last POST. The index is signed, so an empty
        // list starts at -1 and the loop is skipped; the result is then a null JSON value.
        for (qsizetype i = server.requests().size() - 1; i >= 0; --i)
            if (server.requests()[i].method == "POST") return json::parse(server.requests()[i].body.toStdString());
        return {};
    }

    // Declared before prefs and so destroyed after it: the directory is still there when the store
    // that writes into it goes away.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeHttpServer server;
    FakeHttpServer search;
    NewsWidgetService &service = NewsWidgetService::instance();
    AppSettings settings;
    CloudApiProvider provider;
    // False makes the provider lookup return nothing, as if the active provider had no entry.
    bool withProvider = true;
    QString searchEndpoint;
    // Unset means no ID token, and then no search request is made even with an endpoint set.
    std::optional<QString> token;
    QDateTime now = kNewsNow;
};

} // namespace

TEST(NewsText, HeadlineAndBody)
{
    struct Case {
        const char *name;
        QString reply;
        QString headline;
        QString body;
    };
    // Line endings are unified and outer blank lines dropped before the first line is judged. A
    // line that starts like a list item, digits, a dot and a blank, is no heading: the headline
    // becomes "Today" and the whole reply stays as the body. "1.5 billion" has no blank after the
    // dot, so it is a heading. A lone line serves as both parts.
    const Case cases[] = {
        {"a heading line", QStringLiteral("\n\n  AI news  \r\n\r\n1. One\nSource: https://a\n\n2. Two\n"),
         QStringLiteral("AI news"), QStringLiteral("1. One\nSource: https://a\n\n2. Two")},
        {"a numbered first line", QStringLiteral("1. One\n2. Two"), QStringLiteral("Today"),
         QStringLiteral("1. One\n2. Two")},
        {"a single line", QStringLiteral("Just this"), QStringLiteral("Just this"), QStringLiteral("Just this")},
        {"a number without a blank is a heading", QStringLiteral("1.5 billion users\nbody"),
         QStringLiteral("1.5 billion users"), QStringLiteral("body")},
    };
    for (const Case &c : cases) {
        const auto [headline, body] = NewsWidgetService::_splitHeadlineBody(c.reply);
        EXPECT_EQ(headline, c.headline) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
    // The headline limit is 80 characters with the ellipsis included: 80 pass unchanged, while 81
    // become 79 plus the ellipsis.
    const QString eighty(80, QLatin1Char('h'));
    EXPECT_EQ(NewsWidgetService::_splitHeadlineBody(eighty + QStringLiteral("\nb")).first, eighty);
    const auto clipped = NewsWidgetService::_splitHeadlineBody(eighty + QStringLiteral("x\nb")).first;
    EXPECT_EQ(clipped, QString(79, QLatin1Char('h')) + QStringLiteral("…"));
    // Ten characters against a limit of 7: the first 6 are "abc" and three blanks, the blanks at
    // the cut are dropped, and the ellipsis follows directly.
    EXPECT_EQ(NewsWidgetService::_clip(QStringLiteral("abc   defg"), 7), QStringLiteral("abc…"));
    // The body has its own limit of 4000, so 4001 characters come back as 4000 in total.
    EXPECT_EQ(
        NewsWidgetService::_splitHeadlineBody(QStringLiteral("H\n") + QString(4001, QLatin1Char('b'))).second.size(),
        4000);
}

TEST(NewsText, ReadableMarkdownAndAges)
{
    // A numbered line becomes a level-three heading followed by a blank line. The "Source: " label
    // goes, and a bare URL up to the next blank, query included, becomes a link with the given
    // label. Text after the URL stays, and blank ends are trimmed.
    EXPECT_EQ(
        NewsBriefingModel::toReadableMarkdown(
            QStringLiteral("2. A headline  \r\nSource: https://x.example/a?b=1 more\nplain https://y.example\n\n"),
            QStringLiteral("Read more")),
        QStringLiteral("### 2. A headline\n\n[Read more](https://x.example/a?b=1) more\nplain "
                       "[Read more](https://y.example)"));
    // Ages round down to whole units: 90 minutes are 1h and 25 hours are 1d. The unit changes
    // exactly at its border, so 24 hours already read as a day.
    const std::pair<qint64, QString> ages[] = {
        {30, QStringLiteral("just now")},      {5 * 60, QStringLiteral("5m ago")},
        {90 * 60, QStringLiteral("1h ago")},   {2 * 3600, QStringLiteral("2h ago")},
        {24 * 3600, QStringLiteral("1d ago")}, {25 * 3600, QStringLiteral("1d ago")},
    };
    // Both screens have their own formatRelative, so one table holds them to the same wording.
    // They differ only without a time, which the two checks after the loop cover.
    for (const auto &[seconds, text] : ages) {
        EXPECT_EQ(NewsBriefingModel::formatRelative(kNewsNow.addSecs(-seconds), kNewsNow), text) << seconds;
        EXPECT_EQ(WidgetSettingsModel::formatRelative(kNewsNow.addSecs(-seconds), kNewsNow), text) << seconds;
    }
    EXPECT_EQ(NewsBriefingModel::formatRelative(std::nullopt, kNewsNow), QStringLiteral("never refreshed"));
    EXPECT_EQ(WidgetSettingsModel::formatRelative(std::nullopt, kNewsNow), QStringLiteral("never"));
}

TEST(NewsText, IdTokenOnlyOverHttpsOrToThisMachine)
{
    const std::pair<const char *, bool> urls[] = {
        {"http://localhost:1234", true},     {"http://127.0.0.1:1234", true}, {"https://lms.example", true},
        {"http://192.168.1.20:1234", false}, {"http://lms.example", false},
    };
    for (const auto &[url, allowed] : urls)
        EXPECT_EQ(NewsWidgetService::mayCarryIdToken(QString::fromLatin1(url)), allowed) << url;
}

TEST_F(NewsWidgetTest, CloudBriefingIsStoredAndAFailingSearchLeavesPromptA)
{
    searchEndpoint = search.url(QStringLiteral("/mcp")).toString();
    token = QStringLiteral("id-token");
    // The search answers with an error, which must not fail the refresh: the briefing is then
    // written from the system prompt for no search results, systemPrompt(false).
    search.route("POST", "/mcp", FakeHttpServer::Response::withStatus(500));
    server.route("POST", "/v1/chat/completions",
                 newsChatReply(QStringLiteral("Space week\n\n1. Launch\nSource: https://s.example\n")));
    EXPECT_EQ(refresh(QStringLiteral("  space  ")), QStringLiteral("ok"));

    // One request only, so a failed search is not tried again.
    ASSERT_EQ(search.requestCount(), 1);
    EXPECT_EQ(search.lastRequest().header("authorization"), "Bearer id-token");
    const json rpc = json::parse(search.lastRequest().body.toStdString());
    EXPECT_EQ(rpc["method"], "tools/call");
    // The typed prompt "  space  " is trimmed before it becomes the query. In ordered_json objects
    // compare as sequences, so the order of the keys counts here as well.
    EXPECT_EQ(rpc["params"], json::parse(R"({"name":"web_search","arguments":{"query":"space","num_results":5}})"));

    const json body = lastChatBody();
    EXPECT_EQ(body["messages"][0]["content"], NewsWidgetService::systemPrompt(false).toStdString());
    // Without results the user message is the trimmed prompt alone, with no added instructions.
    EXPECT_EQ(body["messages"][1]["content"], "space");
    EXPECT_EQ(body["max_tokens"], 1800);
    EXPECT_EQ(body["temperature"], 0.7);

    EXPECT_EQ(prefs->getString(WidgetDataService::kNewsTitle), QStringLiteral("Space week"));
    EXPECT_EQ(prefs->getString(WidgetDataService::kNewsContent),
              QStringLiteral("1. Launch\nSource: https://s.example"));
    // The time is stored in milliseconds since the epoch and comes from the store's clock, which
    // SetUp set to kNewsNow.
    EXPECT_EQ(prefs->getInt(WidgetDataService::kNewsGeneratedAt), kNewsNow.toMSecsSinceEpoch());
}

TEST_F(NewsWidgetTest, SearchResultsGroundThePrompt)
{
    searchEndpoint = search.url(QStringLiteral("/mcp")).toString();
    token = QStringLiteral("id-token");
    // Only "text" parts with something in them count: the image part is skipped despite its text
    // field, the blank part is dropped, and the others are trimmed and joined by a line break into
    // "Result one\nResult two".
    search.route("POST", "/mcp", FakeHttpServer::Response::json(R"({"result":{"content":[
        {"type":"text","text":" Result one "},{"type":"image","text":"x"},{"type":"text","text":"  "},
        {"type":"text","text":"Result two"}]}})"));
    server.route("POST", "/v1/chat/completions", newsChatReply(QStringLiteral("H\n\n1. A")));
    EXPECT_EQ(refresh(QStringLiteral("ai")), QStringLiteral("ok"));
    const json body = lastChatBody();
    // With results found, the other system prompt is used, and the results follow the prompt in
    // the user message.
    EXPECT_EQ(body["messages"][0]["content"], NewsWidgetService::systemPrompt(true).toStdString());
    EXPECT_EQ(body["messages"][1]["content"],
              "ai\n\nUse ONLY these search results when composing the list. Cite the source URL for each item exactly "
              "as shown:\n\nResult one\nResult two");

    // No token: no search call at all.
    search.clearRequests();
    // The endpoint stays set, so the missing token alone is what keeps the search from being
    // called.
    token.reset();
    EXPECT_EQ(refresh(QStringLiteral("ai")), QStringLiteral("ok"));
    EXPECT_EQ(search.requestCount(), 0);
}

TEST_F(NewsWidgetTest, FailuresKeepTheOldBriefing)
{
    server.route("POST", "/v1/chat/completions", newsChatReply(QStringLiteral("Old\n\nbody")));
    // Stores the briefing titled "Old" that every failure below must leave in place.
    ASSERT_EQ(refresh(QStringLiteral("x")), QStringLiteral("ok"));
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString failure;
    };
    // The cases build on each other and must keep this order. Changes are not undone: after the
    // first one the server keeps giving the blank reply, and the last one relies on the provider
    // kind set just before it.
    const Case cases[] = {
        {"an empty reply", [&] { server.route("POST", "/v1/chat/completions", newsChatReply(QStringLiteral("   "))); },
         QStringLiteral("Empty response from model.")},
        {"no provider", [&] { withProvider = false; },
         QStringLiteral("No server is set up for this provider. Add it in Settings first.")},
        {"no server",
         [&] {
             settings.activeProviderKind = QStringLiteral("lmStudio");
             // A blank address counts as no address, so the refresh ends with the setup hint.
             settings.serverUrl = QStringLiteral(" ");
         },
         QStringLiteral("No model server configured. Connect to LM Studio, switch to a cloud provider, or download an "
                        "on-device model before enabling the News widget.")},
        {"no model",
         [&] {
             // The address has to be valid again, or the missing server would be reported before
             // the missing model.
             settings.serverUrl = server.baseUrlString();
             settings.selectedModel.reset();
         },
         QStringLiteral("No model selected.")},
    };
    for (const Case &c : cases) {
        c.arrange();
        EXPECT_EQ(refresh(QStringLiteral("x")), c.failure) << c.name;
        // Checked after each case, since a refresh that wrote the title before it failed would
        // lose the old briefing.
        EXPECT_EQ(prefs->getString(WidgetDataService::kNewsTitle), QStringLiteral("Old")) << c.name;
    }
}

TEST_F(NewsWidgetTest, LmStudioStreamCarriesTheSearchIntegration)
{
    settings.activeProviderKind = QStringLiteral("lmStudio");
    // The trailing slash must not end up doubled in the request path, which is checked below as
    // exactly /api/v1/chat.
    settings.serverUrl = server.baseUrlString() + QStringLiteral("/");
    settings.selectedModel = QStringLiteral("qwen");
    settings.apiToken = QStringLiteral("lms");
    searchEndpoint = search.url(QStringLiteral("/mcp")).toString();
    token = QStringLiteral("id-token");
    // The direct search fails here, yet the model is still offered the search tools through the
    // integration in its own request.
    search.route("POST", "/mcp", FakeHttpServer::Response::withStatus(500));
    // The reply text is the two message.delta parts joined, "Local " and "news\n\n1. A", so the
    // headline is "Local news" although neither part holds it whole. The chat.end event closes the
    // stream with an empty output list.
    server.route(
        "POST", "/api/v1/chat",
        FakeHttpServer::Response::stream(
            {"event: chat.start\ndata: {\"type\":\"chat.start\"}\n\n",
             "event: message.delta\ndata: {\"type\":\"message.delta\",\"content\":\"Local \"}\n\n",
             "event: message.delta\ndata: {\"type\":\"message.delta\",\"content\":\"news\\n\\n1. A\"}\n\n",
             "event: chat.end\ndata: {\"type\":\"chat.end\",\"result\":{\"response_id\":\"r\",\"output\":[]}}\n\n"},
            0));
    EXPECT_EQ(refresh(QStringLiteral("local")), QStringLiteral("ok"));
    EXPECT_EQ(prefs->getString(WidgetDataService::kNewsTitle), QStringLiteral("Local news"));
    const FakeHttpServer::Request chat = server.lastRequest();
    EXPECT_EQ(chat.path, QStringLiteral("/api/v1/chat"));
    // Two credentials travel in this request: the server's own API token in the HTTP header, and
    // the ID token inside the integration's headers for the search endpoint. They must not be
    // swapped.
    EXPECT_EQ(chat.header("authorization"), "Bearer lms");
    const json body = json::parse(chat.body.toStdString());
    // The entry is looked up by its label, so other integrations may stand beside it. The flag
    // catches the case where it is absent and the checks in the loop never ran.
    bool found = false;
    for (const json &integration : body.value("integrations", json::array()))
        if (integration.value("server_label", std::string()) == "parvel-search") {
            found = true;
            EXPECT_EQ(integration["headers"]["Authorization"], "Bearer id-token");
            EXPECT_EQ(integration["allowed_tools"], json::parse(R"(["web_search","read_url"])"));
        }
    EXPECT_TRUE(found) << body.dump();
}

TEST_F(NewsWidgetTest, LmStudioAsksOnceWithoutStreamingWhenTheStreamFails)
{
    settings.activeProviderKind = QStringLiteral("lmStudio");
    settings.serverUrl = server.baseUrlString() + QStringLiteral("//");
    settings.selectedModel = QStringLiteral("qwen");
    settings.apiToken = QStringLiteral("lms");
    // These two values differ from the service's constants on purpose: the checks below expect
    // kMaxTokens and kTemperature, so a briefing does not follow the chat settings for them.
    settings.maxTokens = 99;
    settings.temperature = 0.1;
    // Unlike the token limit and the temperature, the context size is taken from the settings and
    // must appear in the request.
    settings.contextWindow = 6144;
    // No chat API and no streamed completions: only the plain completion answers.
    server.route("POST", "/api/v1/chat", FakeHttpServer::Response::json(R"({"error":"no"})", 404));
    // Both kinds of completion request use the same path, so the handler tells them apart by the
    // body's "stream" field. A missing field counts as not streamed.
    server.route("POST", "/v1/chat/completions", [](const FakeHttpServer::Request &request) {
        if (json::parse(request.body.toStdString()).value("stream", false))
            return FakeHttpServer::Response::withStatus(500);
        return newsChatReply(QStringLiteral("Once\n\nbody"));
    });
    EXPECT_EQ(refresh(QStringLiteral("topic")), QStringLiteral("ok"));
    EXPECT_EQ(prefs->getString(WidgetDataService::kNewsTitle), QStringLiteral("Once"));

    // A copy of the requests so far: the references taken from it below stay valid while the
    // second refresh adds new ones to the server.
    const QList<FakeHttpServer::Request> sent = server.requests();
    // At least two, because only the first and the last request are fixed here; a streamed
    // completion may have been tried between them.
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.front().path, QStringLiteral("/api/v1/chat"));
    const json streamed = json::parse(sent.front().body.toStdString());
    EXPECT_EQ(streamed["model"], "qwen");
    EXPECT_EQ(streamed["max_output_tokens"], NewsWidgetService::kMaxTokens);
    EXPECT_EQ(streamed["temperature"], NewsWidgetService::kTemperature);
    // The server loads the model with the settings' own context.
    EXPECT_EQ(streamed.value("context_length", 0), 6144) << streamed.dump();
    // This test sets neither a search endpoint nor a token, so no search integration may be
    // attached.
    EXPECT_FALSE(streamed.contains("integrations")) << streamed.dump();
    EXPECT_NE(streamed.dump().find("topic"), std::string::npos) << streamed.dump();

    const FakeHttpServer::Request &once = sent.back();
    EXPECT_EQ(once.path, QStringLiteral("/v1/chat/completions"));
    // Each attempt has to carry the API token, not just the first, or a server that asks for one
    // would turn the later attempts away.
    for (const FakeHttpServer::Request &request : sent)
        EXPECT_EQ(request.header("authorization"), "Bearer lms") << request.path.toStdString();
    const json body = json::parse(once.body.toStdString());
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["model"], "qwen");
    EXPECT_EQ(body["max_tokens"], NewsWidgetService::kMaxTokens);
    EXPECT_EQ(body["temperature"], NewsWidgetService::kTemperature);
    // The whole list is compared, so an additional message or a changed order fails, not just a
    // wrong text.
    EXPECT_EQ(body["messages"],
              json::array({json{{"role", "system"}, {"content", NewsWidgetService::systemPrompt(false).toStdString()}},
                           json{{"role", "user"}, {"content", "topic"}}}));

    // The plain completion failing too fails the refresh with its error.
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::withStatus(503));
    EXPECT_EQ(refresh(QStringLiteral("topic")),
              QStringLiteral("Error during chat completion: Exception: Failed to get chat completion: 503"));
    // The failed second refresh leaves the result of the first one stored.
    EXPECT_EQ(prefs->getString(WidgetDataService::kNewsTitle), QStringLiteral("Once"));
}

TEST_F(NewsWidgetTest, RefreshWhenDue)
{
    server.route("POST", "/v1/chat/completions", newsChatReply(QStringLiteral("H\n\nB")));
    // No prompt: no model is asked.
    EXPECT_FALSE(TestUtil::await(service.refreshIfPossible()));
    EXPECT_EQ(server.requestCount(), 0);
    // The prompt is saved trimmed, and from now on refreshIfPossible has something to ask for.
    TestUtil::await(WidgetDataService::saveNewsPrompt(QStringLiteral("  topic  ")));
    EXPECT_EQ(prefs->getString(WidgetDataService::kNewsPrompt), QStringLiteral("topic"));
    // No briefing is stored yet, so the first refresh is due at once.
    EXPECT_TRUE(TestUtil::await(service.refreshIfPossible()));
    // One minute short of the three-hour interval: a plain call does nothing and returns false,
    // while the forced one ignores the age.
    now = kNewsNow.addSecs(2 * 3600 + 59 * 60);
    EXPECT_FALSE(TestUtil::await(service.refreshIfPossible()));
    EXPECT_TRUE(TestUtil::await(service.refreshIfPossible(true)));
    now = kNewsNow.addSecs(3 * 3600);
    // The forced refresh stored a briefing at kNewsNow: three hours later it is due.
    WidgetDataService::setClockForTesting([] { return kNewsNow; });
    // The store's clock now stands at kNewsNow while the service sees three hours later, so this
    // refresh saves a briefing that is already exactly three hours old. The next call therefore
    // finds it due.
    TestUtil::await(service.refreshNow(QStringLiteral("topic")));
    EXPECT_TRUE(TestUtil::await(service.refreshIfPossible()));
    // The first refresh, the forced one, the direct one and the one at three hours. The call at
    // 2:59 sent nothing.
    EXPECT_EQ(server.requestCount(), 4);
    // A failing refresh gives false and reports nothing.
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::withStatus(500));
    // Forced, so that the false comes from the failed request and not from the age check.
    EXPECT_FALSE(TestUtil::await(service.refreshIfPossible(true)));
    // The running flag must be cleared on failure too, or the service would look busy for good.
    EXPECT_FALSE(service.isRefreshing());
}

TEST_F(NewsWidgetTest, StoredKeysAndCounters)
{
    // With no stored body there is no content at all. A body alone is enough, and the missing
    // title and time then come back as empty.
    EXPECT_FALSE(WidgetDataService::newsContent());
    prefs->setString(WidgetDataService::kNewsContent, QStringLiteral("only body"));
    const auto content = WidgetDataService::newsContent();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, QString());
    EXPECT_EQ(content->body, QStringLiteral("only body"));
    EXPECT_FALSE(content->generatedAt);

    // Calls started back to back, none awaited before the next: every count lands.
    std::vector<QCoro::Task<void>> calls;
    // Each call reads a counter, adds to it and writes it back, so calls that overlap could lose
    // an addition. The sums show that none did: 5 messages, 5 x 10 = 50 tokens in, and 0+1+2+3+4 =
    // 10 out.
    for (int i = 0; i < 5; ++i)
        calls.push_back(WidgetDataService::updateStats(10, i));
    for (QCoro::Task<void> &call : calls)
        TestUtil::await(std::move(call));
    EXPECT_EQ(prefs->getInt(WidgetDataService::kTotalMessages), 5);
    EXPECT_EQ(prefs->getInt(WidgetDataService::kTokensIn), 50);
    EXPECT_EQ(prefs->getInt(WidgetDataService::kTokensOut), 10);

    // This prompt keeps its outer blanks, unlike the news prompt, which is trimmed when saved.
    TestUtil::await(WidgetDataService::saveAutomatedPrompt(QStringLiteral(" kept as is ")));
    EXPECT_EQ(TestUtil::await(WidgetDataService::getAutomatedPrompt()), QStringLiteral(" kept as is "));
}

TEST_F(NewsWidgetTest, ScreenModels)
{
    server.route("POST", "/v1/chat/completions",
                 newsChatReply(QStringLiteral("Fresh\n\n1. Item\nSource: https://a.b")));
    NewsBriefingModel news;
    news.setClockForTesting([this] { return now; });
    QStringList toasts;
    QObject::connect(&news, &NewsBriefingModel::toast, [&](const QString &t) { toasts << t; });
    // Loading from the store is finished when the call returns, so the state can be checked
    // without waiting.
    news.load();
    EXPECT_FALSE(news.loading());
    EXPECT_FALSE(news.hasBriefing());
    TestUtil::await(news.refreshTask());
    // value(0) gives an empty string if no toast came, so a missing message fails the comparison
    // instead of reading past the list.
    EXPECT_EQ(toasts.value(0), QStringLiteral("Set a News widget prompt in Widget Settings first."));
    EXPECT_EQ(server.requestCount(), 0);

    WidgetSettingsModel widgets;
    widgets.setClockForTesting([this] { return now; });
    QStringList widgetToasts;
    QObject::connect(&widgets, &WidgetSettingsModel::toast, [&](const QString &t) { widgetToasts << t; });
    widgets.loadAll();
    EXPECT_EQ(widgets.previewHeadline(), QStringLiteral("No content yet"));
    EXPECT_EQ(widgets.previewAge(), QStringLiteral("never"));
    // A blank prompt is refused before anything is saved or sent; the check on the key shows that
    // the store was not touched.
    TestUtil::await(widgets.refreshNewsNowTask(QStringLiteral("   ")));
    EXPECT_EQ(widgetToasts.value(0), QStringLiteral("Enter a news prompt first."));
    EXPECT_FALSE(prefs->contains(WidgetDataService::kNewsPrompt));

    // One call saves the trimmed prompt, refreshes and reloads the preview. The news model's next
    // refresh works because it finds the prompt stored here.
    TestUtil::await(widgets.refreshNewsNowTask(QStringLiteral("  topic ")));
    EXPECT_EQ(widgetToasts.value(1), QStringLiteral("News widget refreshed."));
    EXPECT_EQ(prefs->getString(WidgetDataService::kNewsPrompt), QStringLiteral("topic"));
    EXPECT_EQ(widgets.previewHeadline(), QStringLiteral("Fresh"));
    EXPECT_EQ(widgets.previewAge(), QStringLiteral("just now"));
    // The age is worked out when it is read, so moving the clock is enough to change it from "just
    // now" to "2h ago" without a reload.
    now = kNewsNow.addSecs(2 * 3600);
    EXPECT_EQ(widgets.previewAge(), QStringLiteral("2h ago"));

    TestUtil::await(news.refreshTask());
    EXPECT_EQ(toasts.value(1), QStringLiteral("News refreshed."));
    EXPECT_TRUE(news.hasBriefing());
    EXPECT_EQ(news.headline(), QStringLiteral("Fresh"));
    // The model shows the stored body as Markdown: the numbered line has become a heading and its
    // source line a link.
    EXPECT_EQ(news.markdown(), QStringLiteral("### 1. Item\n\n[Read more](https://a.b)"));

    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::withStatus(502));
    TestUtil::await(news.refreshTask());
    EXPECT_EQ(toasts.value(2), QStringLiteral("Refresh failed: The model server returned HTTP 502."));
    // A failed refresh reports its error in a toast, and the briefing on screen stays.
    EXPECT_EQ(news.headline(), QStringLiteral("Fresh"));
}

// The briefing's links are the model's text: only web addresses with a host open.
TEST(NewsBriefingLinks, OnlyWebAddressesOpen)
{
    const struct {
        const char *link;
        bool allowed;
    } cases[] = {
        {"https://example.org/story", true},
        {"HTTP://example.org/a?b=c", true},
        {"  https://example.org/padded  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"ms-settings:privacy", false},
        {"https:///no-host", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NewsBriefingModel::linkAllowed(QString::fromLatin1(c.link)), c.allowed) << c.link;
    NewsBriefingModel model;
    // Opening applies the rule as well and returns false for a refused link, so a caller that did
    // not ask linkAllowed first is covered too.
    EXPECT_FALSE(model.openLink(QStringLiteral("file:///etc/passwd")));
}
