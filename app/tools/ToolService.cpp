/*
 * Takes a tool call from the model and answers it with text. executeTool checks the arguments,
 * picks the tool by name and turns an exception thrown while it runs into an error text. Searches
 * and page reads can go through the hosted workers or be made from here with ToolHttpFetcher, and
 * an empty optional from a hosted call means that the next route is tried. Memory calls go to
 * MemoryService, and a change that took effect is passed to the context's callback so it can be
 * undone. Helpers signal failure by throwing, so they count on a caller that catches.
 */
#include "tools/ToolService.h"

#include "services/memory/MemoryService.h"

#include "tools/ToolHttpFetcher.h"
#include "utils/JsonInput.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

// Counted in QString units (UTF-16), not bytes, and applied by _truncateContent to the extracted
// text. The download itself has a separate limit in the fetcher's options.
constexpr int kToolReadMaxChars = 12000;
constexpr int kSearxngTimeoutMs = 15000;
constexpr int kReadUrlTimeoutMs = 20000;
const char *const kReadUrlUserAgent = "Mozilla/5.0 (compatible; Parvel/1.0; +https://parvel.app)";

// Builds one function definition in the shape the model is given. The nested braces become JSON
// objects because each inner list is a pair that starts with a string; callers pass the required
// names through json::array so that a list of one name stays an array. The ordered json type keeps
// the keys in the order written here.
json toolDefinition(const char *name, const char *description, json properties, json required)
{
    json parameters{{"type", "object"},
                    {"properties", std::move(properties)},
                    {"required", std::move(required)},
                    {"additionalProperties", false}};
    return json{
        {"type", "function"},
        {"function", {{"name", name}, {"description", description}, {"parameters", parameters}, {"strict", true}}}};
}

// A failure of this subsystem, as the result texts quote it.
[[noreturn]] void failTool(const QString &message)
{
    // The text is stored as UTF-8 because the catch blocks read what() back with
    // QString::fromUtf8. The prefix stays visible in the answer: a number given as the query ends
    // as: Error executing tool "web_search": Exception: argument "query" must be text.
    throw std::runtime_error((QStringLiteral("Exception: ") + message).toUtf8().toStdString());
}

// A text argument: none when absent or null, a failure when of another type.
std::optional<QString> toolTextArgument(const json &arguments, const char *key)
{
    const auto it = arguments.find(key);
    if (it == arguments.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) failTool(QStringLiteral("argument \"%1\" must be text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

bool toolIsHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Shared by _readUrl and readUrlDirect, so both give the same answer to a bad address. The static
// is built once and lives until the program ends, which is what makes returning a reference valid.
const QString &invalidUrlText()
{
    static const QString text =
        QStringLiteral("Error: Invalid URL. Please provide a full URL starting with http:// or https://");
    return text;
}

QString readUrlFailure(const QString &url, const QString &why)
{
    // Both values go into a single arg() call, which fills the places in one pass. With chained
    // calls, a percent escape in the address such as %2F would be taken for the second place and
    // be overwritten.
    return QStringLiteral("Could not fetch %1 (%2). Do not retry this URL. Answer the user using any earlier "
                          "web_search results.")
        .arg(url, why);
}

// Reads the page from this machine, as the step after the hosted reader gave nothing. Failures are
// returned as texts worded for the model, some of which tell it not to try again. The parameters
// are taken by value because the coroutine still needs them after it has been suspended.
QCoro::Task<QString> readUrlDirect(QString url, QList<QUrl> trustedOrigins)
{
    const QUrl parsed(url);
    if (!toolIsHttpUrl(parsed)) co_return invalidUrlText();
    ToolHttpFetcher::Options options;
    options.headers = {{"User-Agent", kReadUrlUserAgent},
                       {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,text/plain;q=0.8"}};
    options.timeoutMs = kReadUrlTimeoutMs;
    // The address guard keeps its default, which is on, so a private address is reachable only if
    // it matches one of these origins.
    options.trustedOrigins = std::move(trustedOrigins);
    const ToolHttpFetcher::Result page = co_await ToolHttpFetcher::get(parsed, options);
    // Tested before the status so that a refused address gets its own explanation and not the
    // general "could not fetch" answer. The refusal may concern a redirect target and not the
    // address that was asked for.
    if (page.refused) {
        co_return QStringLiteral("Error: Refusing to read %1: %2. Only public web addresses can be read.")
            .arg(url, page.error);
    }
    if (page.status == 0) {
        qWarning().noquote() << "❌ URL read error: " + page.error;
        co_return readUrlFailure(url, page.error);
    }
    // Only 200 counts as a page. Other codes, including other 2xx answers and a redirect that was
    // not followed further, are reported with their number.
    if (page.status != 200) {
        co_return QStringLiteral("Error: Could not fetch URL (HTTP %1). The page may be unavailable or blocking "
                                 "automated access.")
            .arg(page.status);
    }
    const QString body = page.text();
    const QString type = QString::fromLatin1(page.contentType).toLower();
    // Searched for as a part of the header because a type often carries parameters, as in
    // "text/plain; charset=utf-8". These bodies skip htmlToText, whose tag removal would damage
    // them: "a < b > c" would lose "< b >".
    if (type.contains(QLatin1String("text/plain")) || type.contains(QLatin1String("application/json"))) {
        co_return ToolService::_truncateContent(body, url);
    }
    const QString text = ToolService::htmlToText(body);
    // Markup with no text left, such as a page that holds nothing but scripts, ends here, so the
    // model is told why there is no content.
    if (text.isEmpty()) {
        co_return QStringLiteral("Could not extract readable content from %1. The page may be dynamically rendered "
                                 "(JavaScript-only) or protected against automated access.")
            .arg(url);
    }
    co_return ToolService::_truncateContent(text, url);
}

} // namespace

// Lists the tools to offer, with read_url present whatever the flags say. The names and argument
// keys must match the ones executeTool and _runCode look for, since nothing else ties a definition
// to its code. The memory tools have their own list in memoryToolDefinitions.
json ToolService::getAvailableTools(bool includeRunCode, bool includeWebSearch)
{
    json tools = json::array();
    if (includeWebSearch) {
        tools.push_back(toolDefinition(
            "web_search",
            "Search the web for current information. Use this when the user asks about recent events, current data, "
            "or information you don't have in your training data.",
            json{{"query", {{"type", "string"}, {"description", "The search query"}}}}, json::array({"query"})));
    }
    tools.push_back(toolDefinition(
        "read_url",
        "Read and extract the text content from a webpage URL. Use this when the user asks to analyze, summarize, or "
        "get information from a specific webpage, article, or documentation link.",
        json{{"url",
              {{"type", "string"},
               {"description", "The full URL of the webpage to read (must start with http:// or https://)"}}}},
        json::array({"url"})));
    if (includeRunCode) {
        // The range for timeout_sec is stated only in the description, not as a schema limit, so
        // _runCode clamps whatever number arrives. The field is left out of the required names and
        // has a default there.
        tools.push_back(toolDefinition(
            "run_code",
            "Run short Python or JavaScript in a secure sandbox. Use for calculations, parsing, and small scripts. "
            "Standard library only.",
            json{{"language",
                  {{"type", "string"}, {"description", "python or javascript"}, {"enum", {"python", "javascript"}}}},
                 {"code", {{"type", "string"}, {"description", "Source code to execute"}}},
                 {"timeout_sec", {{"type", "integer"}, {"description", "Optional timeout in seconds (5–20)"}}}},
            json::array({"language", "code"})));
    }
    return tools;
}

// Dispatches one call by tool name. A missing argument or an unknown name is answered directly,
// while a helper's exception is caught below and becomes the result text. The arguments are held
// by value, so they stay alive in the coroutine while a tool is waiting for the network.
QCoro::Task<QString> ToolService::executeTool(QString name, json arguments, Context context)
{
    qInfo().noquote() << QStringLiteral("🔧 TOOL CALL: ") + name;
    qInfo().noquote() << QStringLiteral("📝 Arguments: ") + QString::fromStdString(arguments.dump());
    try {
        // Checked before any lookup: find() on an array or a string simply finds nothing, so a
        // malformed call would otherwise be reported as a missing argument.
        if (!arguments.is_object()) failTool(QStringLiteral("the arguments must be a JSON object"));
        if (isMemoryTool(name)) {
            QString result = co_await _executeMemoryTool(name, arguments, context);
            co_return result;
        }
        if (name == QLatin1String("web_search")) {
            const std::optional<QString> query = toolTextArgument(arguments, "query");
            if (!query) co_return QStringLiteral("Error: Missing required argument \"query\" for web_search");
            // The emptiness test follows the clean-up because a query made only of quotes, such as
            // "\"\"", becomes empty there.
            const QString clean = _sanitizeQuery(*query);
            if (clean.isEmpty()) co_return QStringLiteral("Error: Empty query for web_search");
            QString result =
                co_await _webSearch(clean, context.searchResultsCount, context.preferSearxng, context.searxngUrl);
            co_return result;
        }
        if (name == QLatin1String("read_url")) {
            const std::optional<QString> url = toolTextArgument(arguments, "url");
            if (!url) co_return QStringLiteral("Error: Missing required argument \"url\" for read_url");
            qInfo().noquote() << QStringLiteral("🌐 READ URL: \"%1\"").arg(*url);
            QString result = co_await _readUrl(*url, context.trustedOrigins);
            co_return result;
        }
        if (name == QLatin1String("run_code")) {
            QString result = co_await _runCode(arguments, context.codeSandboxUrl);
            co_return result;
        }
        if (name == QLatin1String("get_current_time")) co_return _getCurrentTime();
        co_return QStringLiteral("Error: Unknown tool \"%1\"").arg(name);
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        qWarning().noquote() << QStringLiteral("Tool %1 failed: %2").arg(name, why);
        co_return QStringLiteral("Error executing tool \"%1\": %2").arg(name, why);
    }
}

// Strips matching quotes that enclose the whole query, one layer per pass and at most three,
// trimming after each. “'red fox'” loses the curly pair in the first pass and the single quotes in
// the second, and the third pass finds no pair and stops. A quote on one side only is kept.
QString ToolService::_sanitizeQuery(const QString &query)
{
    static const QList<QPair<QChar, QChar>> pairs = {
        {u'"', u'"'}, {u'\'', u'\''}, {u'`', u'`'}, {QChar(0x201C), QChar(0x201D)}, {QChar(0x2018), QChar(0x2019)}};
    QString text = query.trimmed();
    for (int pass = 0; pass < 3; ++pass) {
        // A single character cannot be a pair. Without this test a lone " would match as both
        // opening and closing quote, and front() on an empty text would be invalid.
        if (text.size() < 2) break;
        bool wrapped = false;
        for (const auto &[open, close] : pairs) {
            if (text.front() == open && text.back() == close) wrapped = true;
        }
        if (!wrapped) break;
        text = text.mid(1, text.size() - 2).trimmed();
    }
    return text;
}

// All three parts are formatted from the one moment passed in, so the date and the time cannot
// disagree when midnight or a second passes during the call.
QString ToolService::_getCurrentTime(const QDateTime &local)
{
    return QStringLiteral("Current date and time: %1\nDate: %2\nTime: %3")
        .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
             local.date().toString(QStringLiteral("yyyy-MM-dd")), local.time().toString(QStringLiteral("HH:mm:ss")));
}

QString ToolService::_truncateContent(const QString &content, const QString &url)
{
    // Text of exactly 12000 units passes whole. With 15000, the first 12000 are kept and the note
    // gives 15000 as the original size. The content is appended after arg() has run, so a "%1"
    // inside the page is not treated as a place to fill.
    if (content.size() > kToolReadMaxChars) {
        return QStringLiteral("Content from %1 (truncated):\n\n").arg(url) + content.left(kToolReadMaxChars) +
               QStringLiteral("\n\n[Content truncated — original was %1 characters]").arg(content.size());
    }
    return QStringLiteral("Content from %1:\n\n").arg(url) + content;
}

// Works in an order that matters: unwanted blocks and comments go first, block tags become line
// breaks, the remaining tags are dropped, and only then are entities decoded and whitespace
// tidied. "<p>One</p><p>Two</p>" becomes "\nOne\nTwo" and, once trimmed, "One\nTwo".
QString ToolService::htmlToText(const QString &html)
{
    using RE = QRegularExpression;
    QString text = html;
    for (const char *tag : {"script", "style", "noscript", "nav", "footer", "header"}) {
        // Removes the element together with its content; dropping just the tags would leave script
        // and style source in the text. The lazy match stops at the first closing tag, so text
        // between two scripts survives, and [\s\S] lets a block span lines.
        const RE block(QStringLiteral("<%1[^>]*>[\\s\\S]*?</%1>").arg(QLatin1String(tag)), RE::CaseInsensitiveOption);
        text.remove(block);
    }
    static const RE comment(QStringLiteral("<!--[\\s\\S]*?-->"));
    static const RE breaks(QStringLiteral("<(?:p|div|h[1-6]|li|br|tr|section|article)[^>]*>"),
                           RE::CaseInsensitiveOption);
    static const RE tags(QStringLiteral("<[^>]*>"));
    static const RE blanks(QStringLiteral("[ \\t]+"));
    static const RE lines(QStringLiteral("\\n{3,}"));
    // Must come before the general tag removal, which stops at the first ">": for "<!-- a > b -->"
    // it would leave " b -->" behind.
    text.remove(comment);
    // Has to run while the tags are still there, since they are the only sign of where a
    // paragraph, list item or table row begins.
    text.replace(breaks, QStringLiteral("\n"));
    text.remove(tags);
    // Decoded after the tags are gone, so an escaped "&lt;b&gt;" in the page comes out as the
    // visible text "<b>" and is not removed as markup.
    const QList<QPair<const char *, QString>> entities = {
        {"&amp;", QStringLiteral("&")},   {"&lt;", QStringLiteral("<")},       {"&gt;", QStringLiteral(">")},
        {"&quot;", QStringLiteral("\"")}, {"&#39;", QStringLiteral("'")},      {"&#x27;", QStringLiteral("'")},
        {"&nbsp;", QStringLiteral(" ")},  {"&hellip;", QStringLiteral("...")}, {"&mdash;", QStringLiteral("—")},
        {"&ndash;", QStringLiteral("–")}};
    for (const auto &[entity, replacement] : entities)
        text.replace(QLatin1String(entity), replacement);
    // Runs after the entities because &nbsp; has just turned into spaces, which are collapsed here
    // too. Line breaks are left alone, and the next step cuts runs of three or more down to two.
    text.replace(blanks, QStringLiteral(" "));
    text.replace(lines, QStringLiteral("\n\n"));
    return text.trimmed();
}

// Chooses the order of the two sources. When SearXNG is preferred and has an address it goes first
// and the hosted search second; when it is not preferred, the hosted search goes first and SearXNG
// is the last resort.
QCoro::Task<QString> ToolService::_webSearch(QString query, qint64 numResults, bool preferSearxng,
                                             std::optional<QString> searxngUrl)
{
    const bool haveSearxng = searxngUrl && !searxngUrl->isEmpty();
    if (preferSearxng && haveSearxng) {
        try {
            QString result = co_await _searxngSearch(query, numResults, *searxngUrl);
            co_return result;
        } catch (const std::exception &e) {
            // The failure is only logged, and control leaves the handler before the next search
            // starts, because C++ does not allow co_await inside a catch block.
            qWarning().noquote() << "❌ SEARXNG FAILED: " + QString::fromUtf8(e.what());
            qInfo().noquote() << QStringLiteral("↩️ Falling through to premium search after SearXNG failure");
        }
    }
    const std::optional<QString> hosted = co_await _premiumWebSearch(query, numResults);
    if (hosted) co_return *hosted;
    // If SearXNG is preferred, it has either failed above already or has no address, so trying it
    // here would gain nothing. Past this point searxngUrl is set and not empty, which the
    // dereference below relies on.
    if (preferSearxng || !haveSearxng) {
        qWarning().noquote() << QStringLiteral("⚠️ No search provider configured");
        co_return QStringLiteral("Search temporarily unavailable for \"%1\". Please try again.").arg(query);
    }
    try {
        QString result = co_await _searxngSearch(query, numResults, *searxngUrl);
        co_return result;
    } catch (const std::exception &e) {
        co_return QStringLiteral("SearXNG search failed for \"%1\": %2").arg(query, QString::fromUtf8(e.what())) +
            QStringLiteral("\n\n💡 Check your SearXNG configuration or set up SearXNG:\n   docker run -d -p 8888:8080 "
                           "searxng/searxng\n   Then add http://localhost:8888 in Settings → Tools → Web Search → "
                           "Configure");
    }
}

// Asks the instance for JSON and formats the hits as a numbered list. No hits is an ordinary
// answer, whereas a transport, status or format failure is thrown, which lets _webSearch choose
// between another source and an error text.
QCoro::Task<QString> ToolService::_searxngSearch(QString query, qint64 numResults, QString baseUrl)
{
    const QUrl base(baseUrl);
    // An address typed without a scheme fails here: "localhost:8888" parses with "localhost" as
    // the scheme and has no host.
    if (!toolIsHttpUrl(base)) failTool(QStringLiteral("the SearXNG address is not an http or https address"));
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    // port() gives -1 when the address names none, and setPort(-1) means the scheme's default
    // port. Only scheme, host and port are taken over, so a path in the setting is replaced by
    // /search.
    url.setPort(base.port());
    url.setPath(QStringLiteral("/search"));
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("q"), query);
    params.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    url.setQuery(params);

    ToolHttpFetcher::Options options;
    // Only what identifies us: no forged client-address headers.
    options.headers = {{"User-Agent", "Parvel/1.0"}};
    options.timeoutMs = kSearxngTimeoutMs;
    options.guardAddresses = false; // the user's own setting
    const ToolHttpFetcher::Result page = co_await ToolHttpFetcher::get(url, options);
    // failTool does not return, so each test below may assume that the earlier ones passed. 403 is
    // singled out from the other codes because its text says which setting to change.
    if (page.status == 0) failTool(page.error);
    if (page.status == 403) {
        failTool(
            QStringLiteral("SearXNG JSON API is disabled. Enable it in settings.yml with:\njson:\n  enabled: true"));
    }
    if (page.status != 200 && page.status != 202)
        failTool(QStringLiteral("SearXNG returned status %1").arg(page.status));

    QString out;
    try {
        const json doc = JsonInput::parse<json>(page.text().toStdString());
        // value() throws on anything but an object, hence the type test first. A missing "results"
        // gives null, which the next test treats as no hits and not as a parse failure.
        const json results = doc.is_object() ? doc.value("results", json()) : json();
        if (!results.is_array() || results.empty()) {
            co_return QStringLiteral("No results found for \"%1\" via SearXNG.\n\n💡 Tip: Check if SearXNG is running: "
                                     "http://localhost:8888")
                .arg(query);
        }
        // Absent and null both read as empty, which lets the loop substitute or skip a part. Any
        // other type throws, and the catch below then fails the whole search, even if earlier
        // entries were already formatted.
        const auto field = [](const json &entry, const char *key) {
            const auto it = entry.find(key);
            if (it == entry.end() || it->is_null()) return QString();
            if (!it->is_string()) throw std::runtime_error(std::string("result field ") + key + " is not text");
            return QString::fromStdString(it->get<std::string>());
        };
        out = QStringLiteral("**Web Search Results (SearXNG) for \"%1\":**\n\n").arg(query);
        qint64 n = 0;
        for (const json &entry : results) {
            // Tested before the entry is looked at, so entries beyond the limit are not validated.
            // With a limit of 5 and 8 hits, 1 to 5 are listed; a limit of 0 or less leaves just
            // the heading and the closing line.
            if (n >= numResults) break;
            if (!entry.is_object()) throw std::runtime_error("a result is not an object");
            ++n;
            QString title = field(entry, "title");
            if (title.isEmpty()) title = QStringLiteral("No title");
            out += QStringLiteral("%1. **%2**\n").arg(n).arg(title);
            QString snippet = field(entry, "content");
            if (snippet.isEmpty()) snippet = field(entry, "snippet");
            if (!snippet.isEmpty()) out += QStringLiteral("   ") + snippet + QLatin1Char('\n');
            const QString link = field(entry, "url");
            if (!link.isEmpty()) out += QStringLiteral("   🔗 ") + link + QStringLiteral("\n\n");
        }
        out += QStringLiteral("---\n✨ Powered by SearXNG\n");
    } catch (const std::exception &e) {
        qWarning().noquote() << "❌ SearXNG JSON parse error: " + QString::fromUtf8(e.what());
        // Replaces the parser's exception with one that names the step that failed. It leaves the
        // function from here, so the return below is reached only with a complete list.
        failTool(QStringLiteral("Failed to parse SearXNG response: ") + QString::fromUtf8(e.what()));
    }
    co_return out;
}

QCoro::Task<QString> ToolService::_readUrl(QString url, QList<QUrl> trustedOrigins)
{
    // Checked before the hosted reader is asked, so a malformed address is not sent to it.
    if (!toolIsHttpUrl(QUrl(url))) co_return invalidUrlText();
    const std::optional<QString> hosted = co_await _premiumReadUrl(url);
    // A value ends the read even when it is an explanation of failure, because _premiumReadUrl
    // returns one for pages that a direct read could not handle either. Only an empty optional
    // leads to the direct read.
    if (hosted) co_return *hosted;
    QString result = co_await readUrlDirect(url, std::move(trustedOrigins));
    co_return result;
}

// ---------------------------------------------------------------- memory tools

namespace
{

// One of the seven memory categories; anything else is "general".
QString memoryToolCategory(const std::optional<QString> &given)
{
    static const QStringList known = {QStringLiteral("personal"),  QStringLiteral("preference"),
                                      QStringLiteral("lifestyle"), QStringLiteral("emotional"),
                                      QStringLiteral("technical"), QStringLiteral("work"),
                                      QStringLiteral("general")};
    // An absent category becomes an empty key, which is not in the list and so gives "general". "
    // Work" is trimmed and lowered to "work", while "hobby" falls back to "general".
    const QString key = given.value_or(QString()).trimmed().toLower();
    return known.contains(key) ? key : QStringLiteral("general");
}

void memoryToolReport(const ToolService::Context &context, const MemoryEvent &event)
{
    // The callback is optional, and calling an empty std::function would throw after the memory
    // had already been changed.
    if (context.onMemoryEvent) context.onMemoryEvent(event);
}

// A fact the tools saved: a new one is undone by deleting it again; one that
// rewrote an existing memory is undone by putting the old text back, so an
// undo never deletes a memory that was there before the reply.
void memoryToolReportCreated(const ToolService::Context &context, const MemoryUpsertResult &saved)
{
    // previousContent is filled only for an update, matching the two ways of undoing. The persona
    // is taken from the context because the write was made with that same value.
    memoryToolReport(context,
                     MemoryEvent{.kind = saved.wasUpdate ? MemoryEvent::Kind::updated : MemoryEvent::Kind::created,
                                 .memoryId = saved.id,
                                 .content = saved.content,
                                 .previousContent = saved.wasUpdate ? saved.previousContent : std::nullopt,
                                 .category = saved.category,
                                 .scope = saved.scope,
                                 .personaId = context.memoryPersonaId});
}

} // namespace

// The schema marks category as required, yet _executeMemoryTool copes without it: a save then uses
// "general", and an update passes on no category.
json ToolService::memoryToolDefinitions()
{
    const json category{{"type", "string"},
                        {"description", "One of personal, preference, lifestyle, emotional, technical, work, general"}};
    json tools = json::array();
    tools.push_back(toolDefinition(
        "save_memory", "Remember a lasting fact about the user for later conversations.",
        json{{"fact", {{"type", "string"}, {"description", "The fact to remember"}}}, {"category", category}},
        json::array({"fact", "category"})));
    tools.push_back(
        toolDefinition("update_memory", "Replace a remembered fact that has changed.",
                       json{{"old_fact", {{"type", "string"}, {"description", "The remembered fact as it is stored"}}},
                            {"new_fact", {{"type", "string"}, {"description", "The fact as it is now"}}},
                            {"category", category}},
                       json::array({"old_fact", "new_fact", "category"})));
    tools.push_back(toolDefinition("delete_memory", "Forget a remembered fact the user wants forgotten.",
                                   json{{"fact", {{"type", "string"}, {"description", "The fact to forget"}}}},
                                   json::array({"fact"})));
    return tools;
}

// This test is the gate to _executeMemoryTool, which treats any name other than save_memory and
// update_memory as a deletion. A name added here therefore needs its own branch there.
bool ToolService::isMemoryTool(const QString &name)
{
    return name == QLatin1String("save_memory") || name == QLatin1String("update_memory") ||
           name == QLatin1String("delete_memory");
}

// Saves directly, but updates and deletes in two steps: the model knows a fact only by its text,
// so findByContent looks it up first and the change is then made by id. Events are sent only after
// the service has reported success.
QCoro::Task<QString> ToolService::_executeMemoryTool(QString name, json arguments, Context context)
{
    MemoryService &memory = MemoryService::instance();
    if (name == QLatin1String("save_memory")) {
        const std::optional<QString> fact = toolTextArgument(arguments, "fact");
        if (!fact) co_return QStringLiteral("Error: Missing required argument \"fact\" for save_memory");
        const QString category = memoryToolCategory(toolTextArgument(arguments, "category"));
        qInfo().noquote() << QStringLiteral("🧠 SAVE MEMORY: \"%1\" [category: %2, scope: %3]")
                                 .arg(*fact, category, memoryScopeName(context.memoryScope));
        const std::optional<MemoryUpsertResult> saved =
            co_await memory.upsertItem(*fact, category, context.memoryScope, context.memoryPersonaId);
        if (!saved) co_return QStringLiteral("Failed to save memory.");
        // Nothing was written in this case, so no event is sent; an undo would otherwise act on a
        // memory that was there before.
        if (saved->alreadyExisted) co_return QStringLiteral("Already in memory: \"%1\"").arg(saved->content);
        memoryToolReportCreated(context, *saved);
        // The wording follows the scope the service returned, not the one asked for.
        co_return saved->scope == MemoryScope::lore ? QStringLiteral("Saved as a character note: \"%1\"").arg(*fact)
                                                    : QStringLiteral("Saved to memory: \"%1\"").arg(*fact);
    }
    if (name == QLatin1String("update_memory")) {
        const std::optional<QString> oldFact = toolTextArgument(arguments, "old_fact");
        const std::optional<QString> newFact = toolTextArgument(arguments, "new_fact");
        if (!oldFact || !newFact) co_return QStringLiteral("Error: Missing required arguments for update_memory");
        const std::optional<QString> given = toolTextArgument(arguments, "category");
        // An absent category has to stay absent. Passing it through memoryToolCategory would turn
        // it into "general" and hand that to updateItem as if the model had chosen it.
        const std::optional<QString> category =
            given ? std::optional<QString>(memoryToolCategory(given)) : std::nullopt;
        qInfo().noquote() << QStringLiteral("🧠 UPDATE MEMORY: \"%1\" → \"%2\"").arg(*oldFact, *newFact);
        const std::optional<MemoryItem> found =
            co_await memory.findByContent(*oldFact, context.memoryPersonaId, context.memoryScope);
        // With no match there is nothing to replace, so the new text goes through upsertItem as in
        // a save, with "general" standing in for an absent category. The event is skipped if
        // nothing was written.
        if (!found) {
            const std::optional<MemoryUpsertResult> saved = co_await memory.upsertItem(
                *newFact, category.value_or(QStringLiteral("general")), context.memoryScope, context.memoryPersonaId);
            if (saved && !saved->alreadyExisted) memoryToolReportCreated(context, *saved);
            co_return QStringLiteral("Old memory not found. Saved as new memory: \"%1\"").arg(*newFact);
        }
        // found was read before this call, so it still holds the earlier text for the event. Scope
        // and persona in that event also come from the found item, not from the context, and its
        // category serves when none was given.
        const bool updated = co_await memory.updateItem(found->id, *newFact, category);
        if (!updated) co_return QStringLiteral("Failed to update memory.");
        // The old text is kept with the event, so the change can be undone.
        memoryToolReport(context, MemoryEvent{.kind = MemoryEvent::Kind::updated,
                                              .memoryId = found->id,
                                              .content = *newFact,
                                              .previousContent = found->content,
                                              .category = category.value_or(found->category),
                                              .scope = found->scope,
                                              .personaId = found->personaId});
        co_return QStringLiteral("Updated memory: \"%1\"").arg(*newFact);
    }
    // Reached for delete_memory, the one name left when executeTool has checked with isMemoryTool.
    const std::optional<QString> fact = toolTextArgument(arguments, "fact");
    if (!fact) co_return QStringLiteral("Error: Missing required argument \"fact\" for delete_memory");
    qInfo().noquote() << QStringLiteral("🧠 DELETE MEMORY: \"%1\"").arg(*fact);
    const std::optional<MemoryItem> found =
        co_await memory.findByContent(*fact, context.memoryPersonaId, context.memoryScope);
    if (!found) co_return QStringLiteral("Memory not found: \"%1\"").arg(*fact);
    const bool removed = co_await memory.removeItem(found->id);
    if (!removed) co_return QStringLiteral("Failed to delete memory.");
    // The deleted fact travels with the event, so it can be saved again.
    memoryToolReport(context, MemoryEvent{.kind = MemoryEvent::Kind::deleted,
                                          .memoryId = found->id,
                                          .content = found->content,
                                          .category = found->category,
                                          .scope = found->scope,
                                          .personaId = found->personaId});
    // Quotes the stored text and not the model's wording, so the answer shows what was actually
    // removed.
    co_return QStringLiteral("Deleted memory: \"%1\"").arg(found->content);
}
