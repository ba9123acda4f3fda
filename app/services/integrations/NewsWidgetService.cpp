/*
 * Refreshes the News widget by having the configured model provider write a short numbered list on
 * the stored topic, then saving the reply as a headline and a body. A refresh passes the gate in
 * refreshIfPossible, after which refreshNow loads settings, tries to fetch search results, builds
 * the two prompts, has generate pick a backend, and splits and stores the reply. Steps that cannot
 * go on throw, and refreshIfPossible turns the exception into a log line and false. Settings,
 * provider, endpoint, token and clock come through m_sources, so each can be replaced without
 * touching the flow.
 */
#include "services/integrations/NewsWidgetService.h"

#include "l10n/L10nText.h"
#include "models/ChatMessage.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "services/account/AuthToken.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "services/integrations/OneShotRequests.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/storage/SettingsService.h"
#include "services/widgets/WidgetDataService.h"
#include "utils/AccountTokenTransport.h"
#include "utils/HostedServices.h"
#include "utils/JsonInput.h"
#include "utils/Timestamp.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;
using OneShotRequests::Failure;

namespace
{

QCoro::Task<AppSettings> newsStoredSettings()
{
    // The service is a local of the coroutine, so it lives in the coroutine frame until the
    // awaited load has finished.
    SettingsService service;
    co_return co_await service.loadSettings();
}

QCoro::Task<std::optional<QString>> newsAuthToken()
{
    co_return co_await AuthToken::getAuthToken();
}

// Resolves a stored provider kind name to a concrete provider; a name that is not a cloud kind
// gives none. generate turns none into a message for the user.
std::optional<CloudApiProvider> newsCloudProviderFor(const QString &kind)
{
    const std::optional<ProviderKind> wanted = ProviderKinds::fromName(kind);
    if (!ProviderKinds::isCloudProviderKind(wanted)) return std::nullopt;
    const CloudApiService &cloud = CloudApiService::instance();
    // The active provider wins when it serves the wanted kind, so with two providers of one kind
    // the one in use is taken rather than the first in the list.
    if (const std::optional<CloudApiProvider> active = cloud.activeProvider();
        active && CloudApiTypes::providerKind(active->type) == wanted)
        return active;
    return CloudApiProvider::firstServing(wanted, cloud.providers());
}

QString newsSearchEndpoint()
{
    return QStringLiteral("https://") + HostedServices::searchMcpHost() + QStringLiteral("/mcp");
}

QDateTime newsNow()
{
    return QDateTime::currentDateTime();
}

// Works on a copy, so the widget's token limit and temperature apply to this request alone and the
// caller's settings keep their own values.
AppSettings newsGenerationSettings(AppSettings settings)
{
    settings.maxTokens = NewsWidgetService::kMaxTokens;
    settings.temperature = NewsWidgetService::kTemperature;
    return settings;
}

const QString kNewsNoServer = QStringLiteral(
    "No model server configured. Connect to LM Studio, switch to a cloud provider, or download an on-device model "
    "before enabling the News widget.");
const QString kNewsNoOnDevice = QStringLiteral("No on-device model is ready. Open Settings → On-Device Models to "
                                               "download one before refreshing the News widget.");

} // namespace

NewsWidgetService &NewsWidgetService::instance()
{
    // Built on the first call and shared from then on, so every caller of instance() sees the same
    // m_refreshing flag and the same client.
    static NewsWidgetService service;
    return service;
}

NewsWidgetService::NewsWidgetService() : m_client(std::make_unique<LMStudioService>()), m_sources(defaultSources()) {}

NewsWidgetService::~NewsWidgetService() = default;

NewsWidgetService::Sources NewsWidgetService::defaultSources()
{
    // The initializers are positional: their order has to follow the fields of Sources.
    return Sources{&newsStoredSettings, &newsCloudProviderFor, &newsSearchEndpoint, &newsAuthToken, &newsNow};
}

// Replaces the sources, filling each empty one with its default. A caller can thus set only the
// clock, say, and the rest of the class may call any source without testing it first.
void NewsWidgetService::setSources(Sources sources)
{
    const Sources fallback = defaultSources();
    m_sources = std::move(sources);
    if (!m_sources.loadSettings) m_sources.loadSettings = fallback.loadSettings;
    if (!m_sources.cloudProviderFor) m_sources.cloudProviderFor = fallback.cloudProviderFor;
    if (!m_sources.searchEndpoint) m_sources.searchEndpoint = fallback.searchEndpoint;
    if (!m_sources.authToken) m_sources.authToken = fallback.authToken;
    if (!m_sources.now) m_sources.now = fallback.now;
}

// The layout asked for here is what _splitHeadlineBody expects: a heading line first, then the
// numbered items. Only the rule for the source line depends on withSearch: with search results the
// URL must come from them, without them the model may leave it out.
QString NewsWidgetService::systemPrompt(bool withSearch)
{
    const QStringList lines{
        QStringLiteral("You are a concise news editor for a home-screen widget. Compose a numbered list of exactly 5 "
                       "items (1. … 5. …) based on the user's topic. For each item:"),
        QStringLiteral("- Line 1: short headline only (max 12 words), starting with \"N. \""),
        QStringLiteral("- Line 2: one sentence summary (max 30 words)"),
        withSearch ? QStringLiteral("- Line 3: \"Source: \" plus the URL from the supplied search results")
                   : QStringLiteral("- Line 3: if you know an authoritative source URL, \"Source: \" plus URL; "
                                    "otherwise omit (do not invent URLs)"),
        QStringLiteral("- Blank line between items"),
        QString(),
        QStringLiteral("Output rules:"),
        QStringLiteral("- Plain text only, no markdown bold/italic, no emoji"),
        QStringLiteral("- First line must be a short topic heading (max 8 words) — NOT a numbered item"),
        QStringLiteral("- Then a blank line, then the numbered list starting at 1."),
        QStringLiteral("- The widget shows only the 5 headlines; keep them scannable"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString NewsWidgetService::userText(const QString &prompt, const std::optional<QString> &searchContext)
{
    QString text = prompt.trimmed();
    if (searchContext)
        text += QStringLiteral("\n\nUse ONLY these search results when composing the list. Cite the source URL for "
                               "each item exactly as shown:\n\n") +
                *searchContext;
    return text;
}

// Cuts text to at most `maximum` UTF-16 units, the ellipsis included, for a maximum of 1 or more.
// With a maximum of 10, a 12-unit text keeps its first 9 units, loses any spaces at the end of
// those, and gets the ellipsis. Text that already fits is returned unchanged.
QString NewsWidgetService::_clip(const QString &text, int maximum)
{
    if (text.size() <= maximum) return text;
    QString cut = text.left(maximum - 1);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QStringLiteral("…");
}

// Returns headline and body, in that order. For "\nTech news\n\n1. Foo" the blank first line is
// skipped, "Tech news" becomes the headline and "1. Foo" the body. A reply of blank lines alone
// gives two empty strings.
std::pair<QString, QString> NewsWidgetService::_splitHeadlineBody(const QString &reply)
{
    QStringList lines = reply.split(QLatin1Char('\n'));
    // Splitting on the line feed leaves the carriage return of a CRLF ending on each line; it is
    // dropped here so it does not end up inside the joined body.
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    qsizetype i = 0;
    while (i < lines.size() && lines[i].trimmed().isEmpty())
        ++i;
    QString headline;
    qsizetype bodyStart = i + 1;
    if (i < lines.size()) {
        // Needs digits, a dot, white space and then text: "1. Foo" matches, while "3.5 percent
        // growth" and "2024 in review" do not and stay usable as headings.
        static const QRegularExpression numbered(QStringLiteral("^\\s*\\d+\\.\\s+\\S"));
        if (numbered.match(lines[i]).hasMatch()) {
            // The model skipped the heading and began with the list, so a fixed headline is used
            // and the body starts at this very line; otherwise the first item would be lost from
            // the list.
            headline = QStringLiteral("Today");
            bodyStart = i;
        } else {
            headline = lines[i].trimmed();
        }
    }
    QString body = bodyStart < lines.size() ? lines.mid(bodyStart).join(QLatin1Char('\n')).trimmed() : QString();
    // A reply that is only a heading leaves nothing below it, so the whole reply serves as the
    // body too and the widget is not left with an empty one.
    if (body.isEmpty()) body = reply.trimmed();
    return {_clip(headline, kHeadlineMax), _clip(body, kBodyMax)};
}

bool NewsWidgetService::mayCarryIdToken(const QString &serverUrl)
{
    // The same rule as the chat's hosted tools.
    return AccountTokenTransport::mayCarry(serverUrl);
}

// Returns true only when new content was saved. False covers a refresh already running, a blank
// prompt, content that is still recent, and a failed refresh. `force` skips the age check alone;
// the other two conditions still hold.
QCoro::Task<bool> NewsWidgetService::refreshIfPossible(bool force)
{
    if (m_refreshing) co_return false;
    const std::optional<QString> prompt = WidgetDataService::newsPrompt();
    if (!prompt || prompt->trimmed().isEmpty()) co_return false;
    if (!force) {
        const std::optional<WidgetDataService::NewsContent> stored = WidgetDataService::newsContent();
        // Stored content without a generation time counts as old and does not hold back a refresh.
        if (stored && stored->generatedAt && stored->generatedAt->msecsTo(m_sources.now()) < kMinAgeMs) co_return false;
    }
    // Set before the first co_await. Nothing suspends between the test at the top and this line,
    // so a second call arriving while this one waits finds the flag set and leaves.
    m_refreshing = true;
    bool stored = true;
    try {
        co_await refreshNow(*prompt);
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("📰 News refresh failed: ") + QString::fromUtf8(e.what()));
        stored = false;
    }
    // Reached after success and after a caught exception alike; while the flag stays set, every
    // later call returns false at once.
    m_refreshing = false;
    co_return stored;
}

// Saving is the last step, so an exception from any earlier one leaves the content already stored
// as it was.
QCoro::Task<void> NewsWidgetService::refreshNow(QString prompt)
{
    const AppSettings settings = co_await m_sources.loadSettings();
    const std::optional<QString> context = co_await _maybeFetchSearchContext(prompt);
    // The search runs before the prompts are built because both depend on it: the system text
    // changes its source rule and the user text carries the results.
    const QString system = systemPrompt(context.has_value());
    const QString user = userText(prompt, context);
    const QString reply = (co_await generate(settings, system, user)).trimmed();
    // Thrown rather than saved, so a blank reply does not replace the stored news.
    if (reply.isEmpty()) throw Failure(QStringLiteral("Empty response from model."));
    const std::pair<QString, QString> split = _splitHeadlineBody(reply);
    // saveNewsContent takes the body first, the reverse of the pair's order.
    co_await WidgetDataService::saveNewsContent(split.second, split.first);
}

// Chooses the backend from the settings' provider kind, with LM Studio for whatever the earlier
// branches do not claim. Apple and cloud requests receive the limited copy of the settings; the
// on-device and LM Studio methods receive the originals and apply the same limits themselves.
QCoro::Task<QString> NewsWidgetService::generate(AppSettings settings, QString system, QString user)
{
    const std::optional<ProviderKind> kind = settings.providerKind();
    const AppSettings generation = newsGenerationSettings(settings);
    if (ProviderKinds::isOnDevice(kind)) co_return co_await _generateOnDevice(settings, system, user);
    if (kind == ProviderKind::appleIntelligence) co_return co_await OneShotRequests::apple(generation, system, user);
    if (ProviderKinds::isCloudProviderKind(kind)) {
        const std::optional<CloudApiProvider> provider = m_sources.cloudProviderFor(settings.activeProviderKind);
        if (!provider)
            throw Failure(QStringLiteral("No server is set up for this provider. Add it in Settings first."));
        co_return co_await OneShotRequests::cloud(*provider, generation, system, user);
    }
    co_return co_await _generateLmStudio(settings, system, user);
}

// Looks the topic up with the hosted search tool and returns the found text. A blank endpoint, a
// missing token, a status other than 200 or a reply without usable text gives none, and the list
// is then written from the model's own knowledge.
QCoro::Task<std::optional<QString>> NewsWidgetService::_maybeFetchSearchContext(QString prompt)
{
    const QString endpoint = m_sources.searchEndpoint().trimmed();
    if (endpoint.isEmpty()) co_return std::nullopt;
    std::optional<QString> token;
    // A token lookup that throws is treated like having no token: the search is skipped and the
    // refresh goes on.
    try {
        token = co_await m_sources.authToken();
    } catch (const std::exception &) {
        token.reset();
    }
    if (!token || token->isEmpty()) co_return std::nullopt;
    // A JSON-RPC 2.0 call with the current milliseconds as its id. The library reads a braced list
    // as an object only when each element is a pair starting with a string, so every entry added
    // here must keep that shape.
    const json body{{"jsonrpc", "2.0"},
                    {"id", m_sources.now().toMSecsSinceEpoch()},
                    {"method", "tools/call"},
                    {"params",
                     {{"name", "web_search"},
                      {"arguments", {{"query", prompt.trimmed().toStdString()}, {"num_results", kSearchResults}}}}}};
    const HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                              {QStringLiteral("Accept"), QStringLiteral("application/json")},
                              {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}};
    std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    const QUrl url(endpoint);
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    const HttpResponse response = co_await client->fetch("POST", url, headers, payload, kSearchTimeoutMs);
    client->close();
    if (response.status != 200) co_return std::nullopt;
    const json reply = JsonInput::parse<json>(OneShotRequests::replyText(response).toStdString(), false);
    // A JSON-RPC error reply carries no "result" and ends here. The key is tested first because
    // operator[] on a const json requires it to exist.
    if (!reply.is_object() || !reply.contains("result") || !reply["result"].is_object()) co_return std::nullopt;
    const json &result = reply["result"];
    if (!result.contains("content") || !result["content"].is_array()) co_return std::nullopt;
    QString text;
    for (const json &item : result["content"]) {
        // value() throws on anything but an object, hence the test before it. The default is a
        // json value rather than a string, so a "type" that is, for example, a number compares
        // unequal instead of throwing.
        if (!item.is_object() || item.value("type", json()) != "text") continue;
        const auto t = item.find("text");
        if (t == item.end() || !t->is_string()) continue;
        const QString piece = QString::fromStdString(t->get<std::string>()).trimmed();
        // One piece per line: " a ", "" and "b" become "a\nb" once the final trim has removed the
        // last line feed.
        if (!piece.isEmpty()) text += piece + QLatin1Char('\n');
    }
    text = text.trimmed();
    if (text.isEmpty()) co_return std::nullopt;
    clientLog(QStringLiteral("📰 News search context: %1 characters for \"%2\"").arg(text.size()).arg(prompt.trimmed()));
    co_return text;
}

// Asks the LM Studio server, streaming first and once more without streaming if that throws. A
// missing address or model is reported before any request is made.
QCoro::Task<QString> NewsWidgetService::_generateLmStudio(AppSettings settings, QString system, QString user)
{
    QString base = settings.serverUrl.trimmed();
    if (base.isEmpty()) throw Failure(kNewsNoServer);
    if (settings.selectedModel.value_or(QString()).isEmpty()) throw Failure(l10nText("noModelSelectedError"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);

    // Stays none unless there is an endpoint, the server address may carry the token, and a token
    // was obtained. Without it the request still goes out, only without this search tool.
    std::optional<json> integrations;
    const QString endpoint = m_sources.searchEndpoint().trimmed();
    // The account's token reaches the search service through the LM Studio
    // server, so it never travels over plain http to another machine.
    if (!endpoint.isEmpty() && mayCarryIdToken(base)) {
        std::optional<QString> token;
        try {
            token = co_await m_sources.authToken();
        } catch (const std::exception &) {
            token.reset();
        }
        if (token && !token->isEmpty())
            integrations = json::array(
                {json{{"type", "ephemeral_mcp"},
                      {"server_label", "parvel-search"},
                      {"server_url", endpoint.toStdString()},
                      {"headers", {{"Authorization", QString(QStringLiteral("Bearer ") + *token).toStdString()}}},
                      {"allowed_tools", json::array({"web_search", "read_url"})}}});
    }
    AppSettings generation = newsGenerationSettings(settings);
    // Tool use is forced on only when the search tool is attached; otherwise the user's own
    // setting stands.
    if (integrations) generation.enableToolUse = true;

    const Timestamp now = Timestamp::now();
    const QList<ChatMessage> messages{
        ChatMessage{
            .id = QStringLiteral("news_sys"), .content = system, .role = QStringLiteral("system"), .timestamp = now},
        ChatMessage{
            .id = QStringLiteral("news_usr"), .content = user, .role = QStringLiteral("user"), .timestamp = now}};

    // The widget's own client is never pointed at a relay or given the custom
    // headers: it speaks to the server with the token alone.
    ReplyRequest request = ReplyRequest::fromSettings(generation);
    // Replaces the address taken from the settings, so the server that receives the token is
    // exactly the one mayCarryIdToken approved.
    request.baseUrl = base;
    request.dialect = ReplyDialect::lmStudioV1;
    request.extraIntegrations = integrations;
    ReplyMessages sent;
    sent.records = messages;
    // The request borrows the client; m_client keeps ownership and has to live until the stream
    // has been read to its end.
    const ReplyClients clients{.server = m_client.get()};
    QString text;
    bool streamed = true;
    try {
        // The text is assigned only once the whole stream has been joined, so a stream that breaks
        // midway leaves no partial text behind.
        text = co_await OneShotRequests::joinedText(openReplyStream(request, sent, std::nullopt, clients));
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("📰 News stream failed, asking once more without streaming: ") +
                  QString::fromUtf8(e.what()));
        // Only noted here, because C++ does not allow co_await inside a catch handler; the second
        // attempt therefore follows after the block.
        streamed = false;
    }
    // An empty but completed stream is returned without a second attempt, and refreshNow then
    // reports it as an empty response.
    if (streamed) co_return text.trimmed();
    // Same messages, limits and integrations, with only the dialect changed. An exception from
    // this attempt is not caught here and ends the refresh.
    request.dialect = ReplyDialect::completionOnce;
    const QString once = co_await OneShotRequests::joinedText(openReplyStream(request, sent, std::nullopt, clients));
    co_return once.trimmed();
}

// Runs the prompt on the in-process engine, after checking that it is ready so the user gets a
// message about downloading a model. The prompts travel as system text and input instead of
// message records, and no server client is passed.
QCoro::Task<QString> NewsWidgetService::_generateOnDevice(AppSettings settings, QString system, QString user)
{
    if (!co_await OnDeviceLLMService::instance().isReady(settings)) throw Failure(kNewsNoOnDevice);
    ReplyRequest request = ReplyRequest::fromSettings(newsGenerationSettings(settings));
    request.dialect = ReplyDialect::onDevice;
    request.inProcessEngine = true;
    ReplyMessages sent;
    sent.systemText = system;
    sent.input = user;
    co_return co_await OneShotRequests::joinedText(openReplyStream(request, sent, std::nullopt, ReplyClients{}));
}
