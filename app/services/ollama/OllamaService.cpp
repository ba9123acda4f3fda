// OllamaService core: the instance, the two client registries, request
// headers and the texts of refused requests and stalled replies.
#include "services/ollama/OllamaService.h"

#include "models/ProviderKind.h"
#include "services/http/ClientLog.h"
#include "services/http/ServerHttpClient.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "utils/RelayRequestUrl.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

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

QList<std::shared_ptr<ServerHttpClient>> &OllamaService::_activeStreamClients()
{
    static QList<std::shared_ptr<ServerHttpClient>> clients;
    return clients;
}

QList<std::shared_ptr<ServerHttpClient>> &OllamaService::_activePullClients()
{
    static QList<std::shared_ptr<ServerHttpClient>> clients;
    return clients;
}

namespace
{
// Holds a client's last reference until the event loop deletes it.
class ClientKeeper : public QObject
{
public:
    explicit ClientKeeper(std::shared_ptr<ServerHttpClient> client) : m_client(std::move(client)) {}

private:
    std::shared_ptr<ServerHttpClient> m_client;
};
} // namespace

std::shared_ptr<ServerHttpClient> OllamaService::_beginClient(bool pull)
{
    std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    (pull ? _activePullClients() : _activeStreamClients()).append(client);
    return client;
}

void OllamaService::_endClient(const std::shared_ptr<ServerHttpClient> &client)
{
    if (!client) {
        return;
    }
    _activeStreamClients().removeAll(client);
    _activePullClients().removeAll(client);
    client->close();
    // The producer may end inside a signal of one of the client's replies; keep
    // the client (and so its replies) alive until control is back in the loop.
    // A deferred delete, not a queued functor: a functor still queued when the
    // application shuts down would destroy the client under Qt's posted-event
    // lock and hang the process on exit.
    if (QCoreApplication::instance()) {
        (new ClientKeeper(client))->deleteLater();
    }
}

void OllamaService::cancelAllActiveStreams()
{
    QList<std::shared_ptr<ServerHttpClient>> &set = _activeStreamClients();
    if (set.isEmpty()) {
        return;
    }
    clientLog(u"🛑 OllamaService: closing "_s + QString::number(set.size()) + u" active stream client(s)"_s);
    // Empty the set first: a stream that ends during the close finds its client gone.
    const QList<std::shared_ptr<ServerHttpClient>> clients = std::exchange(set, {});
    for (const std::shared_ptr<ServerHttpClient> &client : clients) {
        try {
            client->close();
        } catch (...) {
            // A client that fails to close is gone from the registry all the same.
        }
    }
}

bool OllamaService::hasActiveStreams()
{
    return !_activeStreamClients().isEmpty();
}

int OllamaService::activeStreamClientCount()
{
    return int(_activeStreamClients().size());
}

int OllamaService::activePullClientCount()
{
    return int(_activePullClients().size());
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
            setReplacing(headers, name, value);
        }
    }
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
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

QString OllamaService::_parseError(const QString &body, int status)
{
    const std::string utf8 = body.toStdString();
    const json decoded = json::parse(utf8, nullptr, false);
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
    if (!trimmed.isEmpty() && trimmed.size() < 400) {
        return head + u": "_s + trimmed;
    }
    return head;
}

QString OllamaService::streamStalledMessage(qint64 contextWindow)
{
    QString text = u"The reply stopped coming from your computer: the connection or Ollama stalled for 2 minutes. "
                   u"On mobile data or a VPN (Tailscale), try again."_s;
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
