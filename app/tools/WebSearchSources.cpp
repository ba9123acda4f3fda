/*
 * Turns stored tool output into a list of web pages. fromMessages walks a trace, picks the
 * messages that hold search results and hands each payload to parse, which tries five parsers,
 * from JSON down to bare addresses, and keeps the first that yields anything. The parsers only
 * collect candidates; fromUrl then drops what is not an http or https address and fills in domain,
 * site name and title. Duplicates go last, by the normUrl key, through a set that fromMessages
 * carries across the whole trace.
 */
#include "WebSearchSources.h"

#include "SearchResultLog.h"
#include "utils/JsonInput.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace
{

// Public favicon services; the site's host goes into the address.
constexpr auto kFaviconService = "https://icons.duckduckgo.com";
constexpr auto kFallbackFaviconService = "https://www.google.com";

// A match before its address has been checked. A missing title and a blank one end the same way:
// fromUrl puts the site name there.
struct SourceCandidate {
    QString url;
    std::optional<QString> title;
    QString snippet;
};

// Candidates that fromUrl rejects are dropped without notice, so a parser can match text and still
// return an empty list, which makes parse go on to the next one.
QList<WebSearchSource> buildSources(const QList<SourceCandidate> &candidates)
{
    QList<WebSearchSource> out;
    for (const auto &c : candidates)
        if (auto s = WebSearchSources::fromUrl(c.url, c.title, c.snippet)) out.append(*s);
    return out;
}

QString jsonValueText(const nlohmann::json &v)
{
    // A value that is not a string keeps its JSON text, so a title of 42 becomes "42";
    // get<std::string>() would throw on it.
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

// The order of the keys is their priority, and a key holding null counts as missing. The result
// points into `item` and lives only as long as the parsed document.
const nlohmann::json *firstPresent(const nlohmann::json &item, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (item.contains(k) && !item[k].is_null()) return &item[k];
    return nullptr;
}

QList<WebSearchSource> parseJsonResults(const QString &text)
{
    const QString t = text.trimmed();
    // Rules out text that cannot be an object or array. A numbered entry such as "[1] Title" still
    // gets past and is left to the parse below.
    if (!t.startsWith(u'{') && !t.startsWith(u'[')) return {};
    const nlohmann::json root = JsonInput::parse<nlohmann::json>(t.toStdString(), false);
    if (root.is_discarded()) return {};
    // The pointers refer into `root`, which has to stay unchanged and alive until the candidates
    // are built.
    std::vector<const nlohmann::json *> items;
    if (root.is_array()) {
        for (const auto &e : root)
            if (e.is_object()) items.push_back(&e);
    } else if (root.is_object()) {
        // The first key with a value decides: if that value is not an array, the later keys are
        // not tried and no items are collected.
        if (const nlohmann::json *list = firstPresent(root, {"results", "organic_results", "items", "data"}))
            if (list->is_array())
                for (const auto &e : *list)
                    if (e.is_object()) items.push_back(&e);
    }
    QList<SourceCandidate> candidates;
    for (const nlohmann::json *item : items) {
        const nlohmann::json *url = firstPresent(*item, {"url", "link", "href"});
        if (!url) continue;
        const QString address = jsonValueText(*url);
        // Drops relative links early; the full check of scheme and host comes in fromUrl.
        if (address.isEmpty() || !address.startsWith(u"http")) continue;
        std::optional<QString> title;
        if (const nlohmann::json *t2 = firstPresent(*item, {"title", "name"})) {
            const QString value = jsonValueText(*t2).trimmed();
            if (!value.isEmpty()) title = value;
        }
        const nlohmann::json *snippet = firstPresent(*item, {"content", "snippet", "description", "body"});
        candidates.append({address, title, snippet ? jsonValueText(*snippet).trimmed() : QString()});
    }
    return buildSources(candidates);
}

QList<WebSearchSource> parseNumberedBlocks(const QString &text)
{
    static const QRegularExpression rich(
        QStringLiteral("(?:^|\\n)\\s*\\d+\\.\\s+\\*\\*(.+?)\\*\\*\\s*\\n\\s*(.*?)\\n\\s*(?:🔗\\s*)?(https?://\\S+)"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QList<SourceCandidate> candidates;
    for (auto it = rich.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        candidates.append({m.captured(3).trimmed(), m.captured(1).trimmed(),
                           m.captured(2).replace(spaces, QStringLiteral(" ")).trimmed()});
    }
    // The plain form has no snippet, so it is tried only when no bold entry survived the address
    // check.
    QList<WebSearchSource> out = buildSources(candidates);
    if (!out.isEmpty()) return out;
    static const QRegularExpression plain(
        QStringLiteral("(?:^|\\n)\\s*(?:\\[\\d+\\]|\\d+[.)])\\s+(.+?)\\n\\s*(https?://\\S+)"),
        QRegularExpression::DotMatchesEverythingOption);
    candidates.clear();
    for (auto it = plain.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString title = m.captured(1).remove(QStringLiteral("**")).trimmed().section(u'\n', 0, 0).trimmed();
        candidates.append({m.captured(2).trimmed(), title, QString()});
    }
    return buildSources(candidates);
}

QList<WebSearchSource> parseSourceLines(const QString &text)
{
    static const QRegularExpression sourceLine(QStringLiteral("^(?:Source|URL)\\s*:\\s*(https?://\\S+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression urlStart(QStringLiteral("^https?://"));
    static const QRegularExpression labelStart(QStringLiteral("^(?:Source|URL)\\s*:"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression listNumber(QStringLiteral("^\\d+[.)]\\s*"));
    const QStringList lines = text.split(u'\n');
    QList<SourceCandidate> candidates;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto m = sourceLine.match(lines[i].trimmed());
        if (!m.hasMatch()) continue;
        std::optional<QString> title;
        // Looks for a title at most three lines up, nearest first, passing over blank lines,
        // addresses and other labels. "2. **Qt**" loses its asterisks and then its number and
        // becomes "Qt". With nothing found the title stays unset.
        for (qsizetype k = i - 1; k >= 0 && k >= i - 3; --k) {
            QString above = lines[k].trimmed().remove(QStringLiteral("**"));
            if (above.isEmpty() || urlStart.match(above).hasMatch() || labelStart.match(above).hasMatch()) continue;
            title = above.remove(listNumber);
            break;
        }
        candidates.append({m.captured(1), title, QString()});
    }
    return buildSources(candidates);
}

QList<WebSearchSource> parseMarkdownLinks(const QString &text)
{
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\((https?://[^)]+)\\)"));
    QList<SourceCandidate> candidates;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        candidates.append({m.captured(2), m.captured(1), QString()});
    }
    return buildSources(candidates);
}

QList<WebSearchSource> parseBareUrls(const QString &text)
{
    static const QRegularExpression bare(QStringLiteral("https?://[^\\s)\\]>]+"));
    static const QRegularExpression trailing(QStringLiteral("[.,;:]+$"));
    QList<SourceCandidate> candidates;
    for (auto it = bare.globalMatch(text); it.hasNext();)
        candidates.append({it.next().captured(0).remove(trailing), std::nullopt, QString()});
    return buildSources(candidates);
}

// `seen` is both read and extended, so a caller can pass the same set again to drop repeats across
// several texts. The first mention wins, with its title and snippet.
QList<WebSearchSource> dedupeSources(const QList<WebSearchSource> &sources, QSet<QString> &seen)
{
    QList<WebSearchSource> out;
    for (const auto &s : sources) {
        const QString key = WebSearchSources::normUrl(s.url);
        if (key.isEmpty() || seen.contains(key)) continue;
        seen.insert(key);
        out.append(s);
    }
    return out;
}

// Takes the label before the ending: "docs.python.org" gives "Python". The listed two-part endings
// must go first, or "bbc.co.uk" would give "Co"; with ".co.uk" removed the single label "bbc" is
// left and becomes "Bbc".
QString siteNameOf(const QString &domain)
{
    QString rest = domain;
    for (const char *suffix : {"co.uk", "com.au", "co.jp", "com.br", "co.kr", "com.tr", "co.nz", "org.uk"}) {
        const QString tail = u'.' + QLatin1String(suffix);
        if (rest.endsWith(tail)) {
            rest.chop(tail.size());
            break;
        }
    }
    const QStringList labels = rest.split(u'.');
    const QString label = labels.size() < 2 ? labels.first() : labels[labels.size() - 2];
    if (label.isEmpty()) return domain;
    return label.left(1).toUpper() + label.mid(1);
}

} // namespace

QString WebSearchSource::faviconUrl() const
{
    return QLatin1String(kFaviconService) + u"/ip3/" + domain + u".ico";
}

QString WebSearchSource::googleFaviconUrl() const
{
    return QLatin1String(kFallbackFaviconService) + u"/s2/favicons?domain=" + domain + u"&sz=64";
}

QString WebSearchSource::letter() const
{
    const QString name = siteName.trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

namespace WebSearchSources
{

std::optional<WebSearchSource> fromUrl(const QString &url, const std::optional<QString> &title, const QString &snippet)
{
    // Strict mode makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    WebSearchSource s;
    s.domain = parsed.host().toLower();
    if (s.domain.startsWith(u"www.")) s.domain = s.domain.mid(4);
    s.siteName = siteNameOf(s.domain);
    const QString t = title.value_or(QString()).trimmed();
    s.title = t.isEmpty() ? s.siteName : t;
    s.url = parsed.toString();
    s.snippet = snippet;
    return s;
}

QString normUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return url.toLower();
    QString host = parsed.host().toLower();
    if (host.startsWith(u"www.")) host = host.mid(4);
    QString path = parsed.path();
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return host + path;
}

QString displayPayload(const QString &text)
{
    // Cuts off the MCP result heading together with anything before it; text without that heading
    // is passed on whole.
    static const QRegularExpression mcp(QStringLiteral("✅\\s*MCP result \\([^)]+\\):\\s*(.*)$"),
                                        QRegularExpression::DotMatchesEverythingOption);
    const auto m = mcp.match(text);
    return SearchResultLog::extractPlainText(m.hasMatch() ? m.captured(1) : text);
}

QList<WebSearchSource> parse(const QString &text)
{
    const QString payload = displayPayload(text);
    if (payload.trimmed().isEmpty()) return {};
    // The order matters: the other formats contain addresses too, so the bare address parser would
    // match them as well and lose their titles and snippets if it came earlier. Results of two
    // parsers are never merged.
    for (auto parser : {parseJsonResults, parseNumberedBlocks, parseSourceLines, parseMarkdownLinks, parseBareUrls}) {
        const QList<WebSearchSource> found = parser(payload);
        if (!found.isEmpty()) {
            QSet<QString> seen;
            return dedupeSources(found, seen);
        }
    }
    return {};
}

bool looksLikeSearchPayload(const QString &text)
{
    // Judges a result whose tool is not known by its wording. Markdown links or bare addresses
    // alone are not enough, so a tool result that merely mentions a page is not taken for a
    // search.
    const QString payload = displayPayload(text);
    if (payload.contains(u"Web Search Results") || payload.contains(u"SearXNG")) return true;
    static const QRegularExpression numberedBold(QStringLiteral("^\\d+\\.\\s+\\*\\*"),
                                                 QRegularExpression::MultilineOption);
    static const QRegularExpression labelLine(QStringLiteral("(?:^|\\n)\\s*(?:Source|URL)\\s*:"),
                                              QRegularExpression::CaseInsensitiveOption);
    return numberedBold.match(payload).hasMatch() || labelLine.match(payload).hasMatch();
}

std::optional<QString> toolNameFromCall(const TraceMessage &message)
{
    static const QRegularExpression call(QStringLiteral("Tool call:\\s*([A-Za-z0-9_-]+)"));
    // The name must be followed by "@": "MCP call: web_search@server" gives "web_search".
    static const QRegularExpression mcpCall(QStringLiteral("(?:🔧\\s*)?MCP call:\\s*([A-Za-z0-9_-]+)@"));
    if (const auto m = call.match(message.content); m.hasMatch()) return m.captured(1);
    if (const auto m = mcpCall.match(message.content); m.hasMatch()) return m.captured(1);
    return std::nullopt;
}

std::optional<QString> toolNameFromResult(const TraceMessage &message)
{
    static const QRegularExpression result(QStringLiteral("✅\\s*MCP result \\(([^)]+)\\)"));
    if (const auto m = result.match(message.content); m.hasMatch()) return m.captured(1);
    return std::nullopt;
}

bool isSearchToolName(const std::optional<QString> &name)
{
    if (!name) return false;
    // Makes spellings comparable: "Web-Search" becomes "web_search".
    const QString n = name->trimmed().toLower().replace(u'-', u'_');
    return n == u"web_search" || n == u"websearch";
}

QList<WebSearchSource> fromMessages(const QList<TraceMessage> &messages)
{
    QList<WebSearchSource> out;
    QSet<QString> seen;
    auto isResultRole = [](const QString &role) { return role == u"tool" || role == u"mcp"; };
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const TraceMessage &m = messages[i];
        QString payload;
        // A search call and the result right after it are handled as a pair; the extra step of `i`
        // keeps that result from being read a second time.
        if (isSearchToolName(toolNameFromCall(m)) && i + 1 < messages.size() && isResultRole(messages[i + 1].role)) {
            payload = displayPayload(messages[i + 1].content);
            ++i;
        } else if (!isSearchToolName(toolNameFromCall(m)) &&
                   (isSearchToolName(toolNameFromResult(m)) ||
                    (isResultRole(m.role) && looksLikeSearchPayload(m.content)))) {
            // A result without a search call before it is accepted by its tool name or its look. A
            // search call that no result follows reaches neither branch and is skipped.
            payload = displayPayload(m.content);
        } else {
            continue;
        }
        if (payload.trimmed().isEmpty()) continue;
        out.append(dedupeSources(parse(payload), seen));
    }
    return out;
}

} // namespace WebSearchSources
