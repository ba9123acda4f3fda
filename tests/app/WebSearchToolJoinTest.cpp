// Web search reaches the model only where a search can run: with tools and web
// search on but no SearXNG address (and no cloud search on this machine), the
// chat request offers no web_search tool; with an address, it does.
#include "ComposedApp.h"

namespace
{

QStringList offeredTools(const nlohmann::ordered_json &request)
{
    QStringList names;
    if (!request.contains("tools")) return names;
    for (const auto &tool : request.at("tools"))
        names.append(QString::fromStdString(tool["function"].value("name", std::string())));
    return names;
}

TEST_F(ComposedApp, WebSearchIsOfferedOnlyWithASearchToRunIt)
{
    startApp();
    connectJan(true);
    FakeHttpServer searxng;
    ASSERT_TRUE(searxng.listen());
    struct Case {
        const char *name;
        bool withAddress;
        bool offered;
    };
    for (const Case c : {Case{"no SearXNG address", false, false}, Case{"a SearXNG address", true, true}}) {
        SCOPED_TRACE(c.name);
        AppSettings s = settings()->settings();
        s.enableToolUse = true;
        s.enableWebSearch = true;
        if (c.withAddress)
            s.searxngUrl = searxng.baseUrlString();
        else
            s.searxngUrl.reset();
        TestUtil::await(settings()->updateSettings(s));
        const qsizetype before = server.requestCount(QStringLiteral("/v1/chat/completions"));
        pressNewChat();
        typeAndSend(QStringLiteral("Any news"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) > before; }, 15000));
        const QStringList tools = offeredTools(lastChatRequest());
        ASSERT_TRUE(tools.contains(QStringLiteral("read_url"))) << "the model is offered no tools at all";
        EXPECT_EQ(tools.contains(QStringLiteral("web_search")), c.offered) << tools.join(u',').toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    }
}

} // namespace
