// OllamaService core: the instance, the two client registries, request
// headers and the texts of refused requests and stalled replies.
#include "services/ollama/OllamaService.h"

#include "models/ProviderKind.h"
#include "services/http/ClientLog.h"
#include "services/http/ServerHttpClient.h"
#include "services/http/StreamClientRegistry.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "utils/JsonInput.h"
#include "utils/RelayRequestUrl.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Names that extra headers may not set: they concern the connection and the framing of the body,
// which belong to the HTTP layer rather than the caller. Compared in lower case, so
// "Content-Length" is caught too.
bool isDroppedHeaderName(const QString &name)
{
    const QString lower = name.toLower();
    return lower == u"content-length"_s || lower == u"transfer-encoding"_s || lower == u"host"_s ||
           lower == u"connection"_s || lower == u"expect"_s;
}

// Sets a header, replacing one of the same name in any letter case: servers
// read names without case, so two spellings would be two values of one header.
void setReplacing(HttpHeaders &headers, const QString &name, const QString &value)
{
    for (const auto &[existing, unused] : headers.entries()) {
        // Only a different spelling is removed here; the same spelling is left to set(). Setting
        // "authorization" first removes "Authorization". The loop ends right after the removal, so
        // it never goes on over a changed list.
        if (existing != name && existing.compare(name, Qt::CaseInsensitive) == 0) {
            headers.remove(existing);
            break;
        }
    }
    headers.set(name, value);
}

} // namespace

OllamaService &OllamaService::instance()
{
    static OllamaService service;
    return service;
}

// ---------------------------------------------------------------- registries

StreamClientRegistry &OllamaService::_clientRegistry(bool pull)
{
    // Function-local statics, so every OllamaService instance shares these two registries, and the
    // static cancel and count methods reach clients begun through any of them.
    static StreamClientRegistry chats(u"OllamaService"_s);
    static StreamClientRegistry pulls(u"OllamaService pulls"_s);
    return pull ? pulls : chats;
}

std::shared_ptr<ServerHttpClient> OllamaService::_beginClient(bool pull)
{
    return _clientRegistry(pull).begin();
}

void OllamaService::_endClient(const std::shared_ptr<ServerHttpClient> &client)
{
    // The caller does not say which kind of client it ends: one found among the pulls is ended
    // there, any other goes to the chat registry.
    _clientRegistry(_clientRegistry(true).contains(client)).end(client);
}

void OllamaService::cancelAllActiveStreams()
{
    _clientRegistry(false).cancelAll();
}

void OllamaService::cancelAllPulls()
{
    _clientRegistry(true).cancelAll();
}

bool OllamaService::hasActiveStreams()
{
    return !_clientRegistry(false).isEmpty();
}

int OllamaService::activeStreamClientCount()
{
    return _clientRegistry(false).count();
}

int OllamaService::activePullClientCount()
{
    return _clientRegistry(true).count();
}

// ---------------------------------------------------------------- headers and errors

HttpHeaders OllamaService::_headers(const std::optional<QString> &apiToken, const QString &baseUrl,
                                    const std::optional<TextMap> &extraHeaders) const
{
    HttpHeaders headers;
    headers.set(u"Content-Type"_s, u"application/json"_s);
    headers.set(u"Accept"_s, u"application/x-ndjson, application/json"_s);
    const QString token = apiToken.value_or(QString()).trimmed();
    if (!token.isEmpty()) {
        headers.set(u"Authorization"_s, u"Bearer "_s + token);
    }
    if (extraHeaders) {
        for (const auto &[rawName, value] : *extraHeaders) {
            const QString name = rawName.trimmed();
            if (name.isEmpty() || isDroppedHeaderName(name)) {
                continue;
            }
            // Extra headers come after the defaults and replace them, so an "Authorization" given
            // here wins over the bearer token above.
            setReplacing(headers, name, value);
        }
    }
    // Done last, so that the relay's values replace extra headers of the same name. A relay
    // address must be set and the base URL must match it; the pairing token is not added for any
    // other server.
    const QString relay = remoteServerUrl.value_or(QString());
    if (!relay.isEmpty() && isRelayRequestUrl(baseUrl, relay)) {
        setReplacing(headers, u"X-Parvel-Backend"_s, ProviderKinds::name(ProviderKind::ollama));
        const QString pairing = remoteAuthToken.value_or(QString()).trimmed();
        if (!pairing.isEmpty()) {
            setReplacing(headers, u"X-Parvel-Token"_s, pairing);
        }
    }
    return headers;
}

QString OllamaService::_normalizeBase(const QString &url)
{
    QString base = url.trimmed();
    // A loop, as there may be several slashes: paths such as "/api/chat" are appended to the
    // result and bring their own. An input of slashes alone ends up empty.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

// Looks for a text from the most to the least specific: a string "error", then the "message"
// inside an "error" object, then the raw body, then the bare status. With status 500, the body
// {"error":""} has no usable text, so the result is: Ollama error HTTP 500: {"error":""}.
QString OllamaService::_parseError(const QString &body, int status)
{
    const std::string utf8 = body.toStdString();
    const json decoded = JsonInput::parse<json>(utf8, false);
    if (!decoded.is_discarded() && decoded.is_object()) {
        const auto error = decoded.find("error");
        if (error != decoded.end()) {
            if (error->is_string() && !error->get<std::string>().empty()) {
                return QString::fromStdString(error->get<std::string>());
            }
            if (error->is_object()) {
                const auto message = error->find("message");
                if (message != error->end() && !message->is_null()) {
                    const QString text = _jsonText(*message);
                    if (!text.isEmpty()) {
                        return text;
                    }
                }
            }
        }
    }
    const QString trimmed = body.trimmed();
    const QString head = u"Ollama error HTTP "_s + QString::number(status);
    // A long body, such as an HTML error page, would flood the message, so from 400 characters on
    // only the status is given.
    if (!trimmed.isEmpty() && trimmed.size() < 400) {
        return head + u": "_s + trimmed;
    }
    return head;
}

QString OllamaService::streamStalledMessage(qint64 contextWindow)
{
    QString text = u"The reply stopped coming from your computer: the connection or Ollama stalled for 2 minutes. "
                   u"On mobile data or a VPN (Tailscale), try again."_s;
    // Strictly above 32768: a window of exactly that size gets no memory hint, since it already
    // lies in the range suggested here.
    if (contextWindow > 32768) {
        text += u" Your context window is "_s + ModelLoadConfigHelper::formatTokenCount(contextWindow) +
                u", which may not fit in your computer's memory. Try 16K–32K in Model Parameters."_s;
    }
    return text;
}

QString OllamaService::_jsonText(const nlohmann::ordered_json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}
