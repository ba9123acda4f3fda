#include "services/integrations/SiriInferenceSnapshot.h"

#include "models/CloudApiType.h"
#include "models/IntegratedMcpConfig.h"
#include "models/McpServerConfig.h"
#include "models/ProviderKind.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

#include <algorithm>

using json = nlohmann::ordered_json;

namespace
{

bool snapshotSkipsHeader(const QString &trimmedName)
{
    static const QStringList owned{QStringLiteral("content-length"), QStringLiteral("transfer-encoding"),
                                   QStringLiteral("host"), QStringLiteral("connection"), QStringLiteral("expect")};
    return trimmedName.isEmpty() || owned.contains(trimmedName.toLower());
}

void snapshotMergeOne(HttpHeaders &target, const QString &name, const QString &value)
{
    const QString trimmed = name.trimmed();
    if (!snapshotSkipsHeader(trimmed)) target.set(trimmed, value);
}

// The relay names the back-end behind it by the provider's type.
QString relayBackendFor(const std::optional<CloudApiProvider> &provider)
{
    if (!provider) return {};
    switch (provider->type) {
    case CloudApiType::omlx:
        return QStringLiteral("omlx");
    case CloudApiType::ollama:
        return QStringLiteral("ollama");
    case CloudApiType::jan:
        return QStringLiteral("jan");
    case CloudApiType::unsloth:
        return QStringLiteral("unsloth");
    default:
        return {};
    }
}

} // namespace

bool SiriInferenceSnapshot::isLoopbackHost(const std::optional<QString> &host)
{
    if (!host || host->isEmpty()) return true;
    const QString h = host->toLower();
    static const QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0"),
                                   QStringLiteral("::1"), QStringLiteral("[::1]")};
    return names.contains(h) || h.endsWith(QLatin1String(".localhost"));
}

void SiriInferenceSnapshot::_mergeHeaders(HttpHeaders &target, const HttpHeaders &add)
{
    for (const auto &[name, value] : add.entries())
        snapshotMergeOne(target, name, value);
}

void SiriInferenceSnapshot::_mergeHeaders(HttpHeaders &target, const TextMap &add)
{
    for (const auto &[name, value] : add)
        snapshotMergeOne(target, name, value);
}

QString SiriInferenceSnapshot::_joinUrl(const QString &base, const QString &path)
{
    QString b = base.trimmed();
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    if (path.startsWith(QLatin1Char('/'))) return b + path;
    return b + QLatin1Char('/') + path;
}

json SiriInferenceSnapshot::mcpIntegrations(const AppSettings &settings)
{
    json out = json::array();
    if (!settings.enableToolUse) return out;
    QSet<QString> integratedNames;
    for (const IntegratedMcpConfig &mcp : settings.activeIntegratedMcps()) {
        integratedNames.insert(mcp.name);
        out.push_back(json{{"type", "plugin"}, {"id", QString(QStringLiteral("mcp/") + mcp.name).toStdString()}});
    }
    for (const McpServerConfig &server : settings.activeMcpServers()) {
        if (!integratedNames.contains(server.label)) out.push_back(server.toApiFormat());
    }
    return out;
}

SiriInferenceSnapshot SiriInferenceSnapshot::from(const std::optional<CloudApiProvider> &provider,
                                                  const AppSettings &settings, bool forceOnDevice)
{
    const SiriInferenceSnapshot none;
    std::optional<ProviderKind> kind = settings.providerKind();
    if (forceOnDevice) return none;
    if (kind == ProviderKind::onDeviceGguf || kind == ProviderKind::onDeviceMlx ||
        kind == ProviderKind::appleIntelligence)
        return none;

    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                        {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    std::optional<QString> model;
    if (settings.selectedModel) model = settings.selectedModel->trimmed();
    QString endpoint;
    std::optional<QString> toolsEndpoint;
    json integrations = json::array();

    if (!provider || !ProviderKinds::isCloudProviderKind(kind)) {
        const QString base = settings.serverUrl.trimmed();
        if (base.isEmpty()) return none;
        endpoint = _joinUrl(base, QStringLiteral("/v1/chat/completions"));
        if (kind == ProviderKind::lmStudio && !settings.usbModeEnabled) {
            integrations = mcpIntegrations(settings);
            if (!integrations.empty()) toolsEndpoint = _joinUrl(base, QStringLiteral("/api/v1/chat"));
        }
        if (const QString token = settings.apiToken.value_or(QString()).trimmed(); !token.isEmpty())
            headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
        if (const std::optional<TextMap> extra = settings.effectiveExtraHeaders()) _mergeHeaders(headers, *extra);
    } else {
        // A provider without an address has no endpoint, like a server without one.
        if (provider->effectiveBaseUrl().trimmed().isEmpty()) return none;
        endpoint = _joinUrl(provider->effectiveBaseUrl(), CloudApiTypes::chatPath(provider->type));
        const QString chosen = provider->selectedModel.value_or(QString()).trimmed();
        if (!chosen.isEmpty()) model = chosen;
        const HttpHeaders typeHeaders = CloudApiTypes::extraHeaders(provider->type);
        for (const auto &[name, value] : typeHeaders.entries())
            headers.set(name, value);
        if (const QString key = provider->apiKey.trimmed(); !key.isEmpty())
            headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + key);
        if (provider->customHeadersEnabled && provider->customHeaders) _mergeHeaders(headers, *provider->customHeaders);
    }

    const QString relayToken = settings.remoteAuthToken.value_or(QString()).trimmed();
    if (settings.isActiveRelayUrl(endpoint) && !relayToken.isEmpty()) {
        headers.set(QStringLiteral("X-Parvel-Token"), relayToken);
        const QString backend = relayBackendFor(provider);
        if (!backend.isEmpty())
            headers.set(QStringLiteral("X-Parvel-Backend"), backend);
        else if (!headers.contains(QStringLiteral("X-Parvel-Backend")))
            headers.set(QStringLiteral("X-Parvel-Backend"), QStringLiteral("lmStudio"));
    }

    SiriInferenceSnapshot out;
    out.endpoint = endpoint;
    out.headers = headers;
    const QUrl url(endpoint);
    const std::optional<QString> host = url.isValid() ? std::optional<QString>(url.host()) : std::nullopt;
    if (isLoopbackHost(host)) {
        out.model = model;
        out.temperature = settings.temperature;
        out.maxTokens = settings.maxTokens;
        return out;
    }
    if (model && !model->isEmpty()) {
        out.model = model;
        out.temperature = settings.temperature;
        out.maxTokens = std::clamp<qint64>(settings.maxTokens, 64, 1024);
        out.toolsEndpoint = toolsEndpoint;
        out.integrations = integrations;
    }
    return out;
}
