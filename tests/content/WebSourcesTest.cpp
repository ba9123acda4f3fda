#include "pro/tools/WebSearchSources.h"
#include "widgets/content/ToolTraceHelper.h"

#include <gtest/gtest.h>

namespace
{

using WebSearchSources::TraceMessage;

struct ParseCase {
    const char *name;
    QString text;
    QStringList urls;
    QStringList titles;
};

class SourceParsing : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(SourceParsing, FindsThePagesInEveryForm)
{
    QStringList urls, titles;
    for (const auto &s : WebSearchSources::parse(GetParam().text)) {
        urls.append(s.url);
        titles.append(s.title);
    }
    EXPECT_EQ(urls, GetParam().urls);
    EXPECT_EQ(titles, GetParam().titles);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SourceParsing,
    ::testing::Values(
        ParseCase{
            "json",
            uR"({"results":[{"url":"https://a.example/x","title":" A "},{"link":"ftp://no"},{"url":"http://www.b.example.co.uk/"}]})"_qs,
            {u"https://a.example/x"_qs, u"http://www.b.example.co.uk/"_qs},
            {u"A"_qs, u"B"_qs}},
        ParseCase{"richNumbered",
                  u"1. **First**\nsnippet  text\n🔗 https://one.example/a\n2. **Second**\n\nhttps://two.example"_qs,
                  {u"https://one.example/a"_qs, u"https://two.example"_qs},
                  {u"First"_qs, u"Second"_qs}},
        ParseCase{"sourceLines",
                  u"Some Title\nSource: https://s.example/p\n\n**Other**\nURL: https://t.example"_qs,
                  {u"https://s.example/p"_qs, u"https://t.example"_qs},
                  {u"Some Title"_qs, u"Other"_qs}},
        ParseCase{"markdownLinks",
                  u"see [Docs](https://docs.example.org/x) and [Docs2](https://docs.example.org/x/)"_qs,
                  {u"https://docs.example.org/x"_qs},
                  {u"Docs"_qs}},
        ParseCase{"bareUrls",
                  u"at https://bare.example/path, then http://www.bare.example/path."_qs,
                  {u"https://bare.example/path"_qs},
                  {u"Bare"_qs}},
        ParseCase{"mcpWrapped",
                  u"✅ MCP result (search): [{\"type\":\"text\",\"text\":\"[T](https://m.example)\"}]"_qs,
                  {u"https://m.example"_qs},
                  {u"T"_qs}},
        ParseCase{"nothing", u"   "_qs, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WebSearchSources, SiteNamesAndLetters)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://docs.example.org/a", "Example"},
        {"https://example.co.uk", "Example"},
        {"https://shop.example.co.uk", "Shop"},
        {"https://localhost/x", "Localhost"},
    };
    for (const auto &[url, name] : cases) {
        const auto s = WebSearchSources::fromUrl(QString::fromLatin1(url));
        ASSERT_TRUE(s) << url;
        EXPECT_EQ(s->siteName.toStdString(), name) << url;
        EXPECT_EQ(s->letter(), s->siteName.left(1));
    }
    EXPECT_FALSE(WebSearchSources::fromUrl(u"javascript:alert(1)"_qs));
    EXPECT_FALSE(WebSearchSources::fromUrl(u"/relative"_qs));
}

TEST(ToolTraces, SearchStepsBecomeSourcesAndOtherStepsBadges)
{
    const QList<TraceMessage> messages = {
        {u"assistant"_qs, u"Tool call: web_search({\"query\":\"q\"})"_qs},
        {u"tool"_qs, u"Web Search Results\n1. **Page**\nsnip\n🔗 https://p.example/x"_qs},
        {u"assistant"_qs, u"Tool call: save_memory({})"_qs},
        {u"tool"_qs, u"saved"_qs},
        {u"assistant"_qs, u"🔧 MCP call: search@docs"_qs},
        {u"tool"_qs, u"✅ MCP result (lookup): nothing here"_qs},
        {u"assistant"_qs, u"Tool call: read_url({})"_qs},
        {u"assistant"_qs, u"Tool call: custom({})"_qs},
    };
    EXPECT_EQ(WebSearchSources::fromMessages(messages).size(), 1);
    QStringList labels;
    for (const auto &b : ToolTraceHelper::badgesFor(messages))
        labels.append(b.label + u'/' + b.tone);
    EXPECT_EQ(labels, (QStringList{u"Memory saved/primary"_qs, u"Result/text"_qs, u"search/tertiary"_qs,
                                   u"lookup/tertiary"_qs, u"Read URL/text"_qs, u"Tool/text"_qs}));
}

TEST(ToolTraces, WithoutSourcesSearchStepsShowAsBadges)
{
    const QList<TraceMessage> searx = {{u"assistant"_qs, u"Tool call: web_search({})"_qs},
                                       {u"tool"_qs, u"SearXNG: no results"_qs}};
    const QList<TraceMessage> alone = {{u"assistant"_qs, u"Tool call: web_search({})"_qs}};
    auto labels = [](const QList<TraceMessage> &m) {
        QStringList out;
        for (const auto &b : ToolTraceHelper::badgesFor(m))
            out.append(b.label);
        return out;
    };
    EXPECT_EQ(labels(searx), (QStringList{u"SearXNG"_qs, u"Result"_qs}));
    EXPECT_EQ(labels(alone), QStringList{u"Pro Search"_qs});
}

} // namespace
