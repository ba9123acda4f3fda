/*
 * Feeds search text, tool trace messages and a small QML pile through the code under test and
 * compares what comes out with fixed expectations. The early tests work on plain text: it is
 * parsed into pages, and the same kind of text inside a list of messages gives either sources or
 * badges. The dialog test passes one message map at a time and reads the returned view by key. The
 * last test needs a real window and a running event loop, because it clicks, waits for a popup and
 * waits again for its destruction.
 */
#include "tools/WebSearchSources.h"
#include "widgets/content/ToolTraceHelper.h"

#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace
{

using WebSearchSources::TraceMessage;

// The name becomes the end of the generated test name, so it must be unique and hold just letters,
// digits or underscores. The two lists run in parallel: the title at an index belongs to the
// address at that index.
struct ParseCase {
    const char *name;
    QString text;
    QStringList urls;
    QStringList titles;
};

class SourceParsing : public ::testing::TestWithParam<ParseCase>
{
};

// Whole lists are compared, so a page that is missing, extra, repeated or out of order fails the
// case.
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
    // The subdomain is dropped in docs.example.org but kept in shop.example.co.uk, and a host
    // without dots is its own name.
    const std::pair<const char *, const char *> cases[] = {
        {"https://docs.example.org/a", "Example"},
        {"https://example.co.uk", "Example"},
        {"https://shop.example.co.uk", "Shop"},
        {"https://localhost/x", "Localhost"},
    };
    for (const auto &[url, name] : cases) {
        const auto s = WebSearchSources::fromUrl(QString::fromLatin1(url));
        // The result can be empty, so this must stop the test before the arrow operator is used on
        // it.
        ASSERT_TRUE(s) << url;
        EXPECT_EQ(s->siteName.toStdString(), name) << url;
        EXPECT_EQ(s->letter(), s->siteName.left(1));
    }
    // A script address and a path without a host give no source at all, so neither can turn into a
    // link.
    EXPECT_FALSE(WebSearchSources::fromUrl(u"javascript:alert(1)"_qs));
    EXPECT_FALSE(WebSearchSources::fromUrl(u"/relative"_qs));
}

TEST(ToolTraces, SearchStepsBecomeSourcesAndOtherStepsBadges)
{
    // The first two messages are a search call and its result with a link; the six after them have
    // no web address.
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
    // The link in the first result is the one page in the whole list.
    EXPECT_EQ(WebSearchSources::fromMessages(messages).size(), 1);
    QStringList labels;
    for (const auto &b : ToolTraceHelper::badgesFor(messages))
        labels.append(b.label + u'/' + b.tone);
    // Eight messages give six badges, because the search call and its result are already shown as
    // a source. The badges keep the order of the messages.
    EXPECT_EQ(labels, (QStringList{u"Memory saved/primary"_qs, u"Result/text"_qs, u"search/tertiary"_qs,
                                   u"lookup/tertiary"_qs, u"Read URL/text"_qs, u"Tool/text"_qs}));
}

TEST(ToolTraces, WithoutSourcesSearchStepsShowAsBadges)
{
    // The same call is labelled by what follows it: "SearXNG" when the result names that engine,
    // "Pro Search" when there is no result yet. With no page found, neither step is swallowed, so
    // two messages give two badges.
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

namespace
{

// The dialog takes a map with these two keys, not the TraceMessage used by the tests above.
QVariantMap traceMessage(const char *role, const QString &content)
{
    return {{QStringLiteral("role"), QString::fromLatin1(role)}, {QStringLiteral("content"), content}};
}

// A view without "chips" gives an empty list here, so a case that expects no chips passes whether
// the key is absent or empty.
QStringList chipTexts(const QVariantMap &view)
{
    QStringList texts;
    for (const QVariant &chip : view.value(QStringLiteral("chips")).toList())
        texts.append(chip.toMap().value(QStringLiteral("text")).toString());
    return texts;
}

TEST(ToolTraces, TheDialogShowsEachKindOfStepReadably)
{
    const ToolTraceHelper helper;
    // Cards are compared by number alone, the other fields by content. An empty field means that
    // the view must not fill that part, which catches a step shown twice, for example both as
    // cards and as code.
    struct Case {
        const char *name;
        QVariantMap message;
        const char *kind;
        QStringList chips;
        QString arguments;
        int cards;
        QStringList blocks;
        QString code;
    };
    const QString searchText =
        QStringLiteral("1. Rye starters\nURL: https://rye.example.net/guide\nRye wakes a starter fastest.");
    const Case cases[] = {
        {"tool call with JSON arguments",
         traceMessage("assistant", QStringLiteral("Tool call: get_time({\"zone\":\"UTC\"})")),
         "toolCall",
         {QStringLiteral("get_time")},
         QStringLiteral("{\n  \"zone\": \"UTC\"\n}"),
         0,
         {},
         QString()},
        {"tool call whose arguments are not JSON",
         traceMessage("assistant", QStringLiteral("Tool call: f(a, b)")),
         "toolCall",
         {QStringLiteral("f")},
         QStringLiteral("a, b"),
         0,
         {},
         QString()},
        {"MCP call with the wrench, no arguments",
         traceMessage("assistant", QStringLiteral("🔧 MCP call: search@docs")),
         "mcpCall",
         {QStringLiteral("search"), QStringLiteral("docs")},
         QString(),
         0,
         {},
         QString()},
        {"MCP result as a list of texts",
         traceMessage("tool", QStringLiteral("✅ MCP result (lookup): [{\"text\":\"one\"},{\"text\":\"two\"}]")),
         "mcpResult",
         {QStringLiteral("lookup")},
         QString(),
         0,
         {QStringLiteral("one"), QStringLiteral("two")},
         QString()},
        {"MCP result object kept as written",
         traceMessage("mcp", QStringLiteral("{\"a\":1}")),
         "mcpResult",
         {},
         QString(),
         0,
         {QStringLiteral("{\"a\":1}")},
         QString()},
        {"result with web addresses as cards",
         traceMessage("tool", searchText),
         "toolResult",
         {},
         QString(),
         1,
         {},
         QString()},
        {"JSON result re-indented",
         traceMessage("tool", QStringLiteral("{\"time\":\"09:03\"}")),
         "toolResult",
         {},
         QString(),
         0,
         {},
         QStringLiteral("{\n  \"time\": \"09:03\"\n}")},
    };
    for (const Case &c : cases) {
        // Puts the case name into each failure message, since all cases share the same lines
        // below.
        SCOPED_TRACE(c.name);
        const QVariantMap view = helper.dialogContent(c.message);
        EXPECT_EQ(view.value(QStringLiteral("kind")).toString(), QString::fromLatin1(c.kind));
        EXPECT_EQ(chipTexts(view), c.chips);
        EXPECT_EQ(view.value(QStringLiteral("arguments")).toString(), c.arguments);
        EXPECT_EQ(view.value(QStringLiteral("cards")).toList().size(), c.cards);
        EXPECT_EQ(view.value(QStringLiteral("blocks")).toStringList(), c.blocks);
        EXPECT_EQ(view.value(QStringLiteral("code")).toString(), c.code);
    }
}

// A tap on the spread sources opens their list, made from its file, centred in
// the window; closed, it goes, and the next tap makes it again.
TEST(SearchSourcePile, ATapOpensTheListCentredAndClosedItGoes)
{
    // Stands before the view is built, so that it is already there while the QML loads.
    QmlWarningCapture capture;
    const QVariantMap source{{QStringLiteral("siteName"), QStringLiteral("rye.example.net")},
                             {QStringLiteral("title"), QStringLiteral("Rye starters")},
                             {QStringLiteral("snippet"), QStringLiteral("Rye wakes a starter fastest.")},
                             {QStringLiteral("url"), QStringLiteral("https://rye.example.net/guide")},
                             {QStringLiteral("letter"), QStringLiteral("R")}};
    ShownQmlView shown(QStringLiteral("SearchSourcePile"),
                       {{QStringLiteral("sources"), QVariantList{source}},
                        {QStringLiteral("expanded"), true},
                        {QStringLiteral("availableWidth"), 300}},
                       {800, 600});
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    auto *pile = qobject_cast<QQuickItem *>(shown.root);
    // Gives the open popup, or null after two clicks of up to three seconds each.
    const auto openList = [&]() -> QObject * {
        QObject *list = nullptr;
        for (int tries = 0; tries < 2 && !list; ++tries) {
            QTest::mouseClick(&shown.view, Qt::LeftButton, {}, pile->mapToScene(QPointF(20, 12)).toPoint());
            // A click the list missed gets one more try.
            (void)QTest::qWaitFor(
                [&] {
                    // The popup class is private to Qt, so it is recognised by its class name.
                    // "opened" turns true once the opening animation has ended, so the position
                    // read later is the final one.
                    for (QObject *object : shown.root->findChildren<QObject *>())
                        if (object->inherits("QQuickPopup") && object->property("opened").toBool()) list = object;
                    return list != nullptr;
                },
                3000);
        }
        return list;
    };
    // The second round shows that the pile can make a new list after the first was destroyed.
    for (int round = 0; round < 2; ++round) {
        // A QPointer becomes null when its object is deleted; a plain pointer would dangle, and
        // the wait below could not see the deletion.
        QPointer<QObject> list = openList();
        ASSERT_NE(list, nullptr) << "round " << round;
        EXPECT_EQ(list->property("sources").toList().size(), 1);
        const qreal width = list->property("width").toReal();
        // Centred in the 800 wide window: a list 400 wide must start at 200, give or take one
        // pixel for rounding.
        EXPECT_NEAR(list->property("x").toReal(), (800 - width) / 2, 1);
        EXPECT_GE(list->property("y").toReal(), 24);
        QMetaObject::invokeMethod(list, "close");
        // Hiding the list is not enough: the object itself must be gone within five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.isNull(); }, 5000)) << "the closed list stays";
    }
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(u'\n').toStdString();
}

} // namespace
