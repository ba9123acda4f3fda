/*
 * Derives the values the app acts on from the raw settings fields: which prompt, servers,
 * addresses and headers apply right now. The methods change nothing and compute their result
 * afresh on each call. Where several sources compete, an explicit choice or an active remote relay
 * goes before the general field. The header methods first work out the effective address and
 * attach the relay token only if that address belongs to the active relay, so address and header
 * rules must be changed together.
 */
#include "AppSettings.h"

#include "utils/RelayRequestUrl.h"

#include <QUrl>

namespace
{
const QString kRelayTokenHeader = QStringLiteral("X-Parvel-Token");

bool present(const std::optional<QString> &v)
{
    // Blanks count as present here, while the voice key checks below trim first.
    return v && !v->isEmpty();
}

QString masked(const std::optional<QString> &key)
{
    const QString k = key.value_or(QString()).trimmed();
    const QString dots = QStringLiteral("••••");
    // The last four characters show only from a length of eight: "abcd1234" ends in "1234" after
    // the dots, while seven characters give dots alone. A missing key gives the same dots, so the
    // mask does not tell whether a key is set.
    return k.size() >= 8 ? dots + k.right(4) : dots;
}

QString stripTrailingSlashes(QString s)
{
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

} // namespace

AppSettings AppSettings::repairListFields() const
{
    return *this;
}

std::optional<ProviderKind> AppSettings::providerKind() const
{
    return ProviderKinds::fromName(activeProviderKind);
}

bool AppSettings::isReasoningEnabled() const
{
    // Any other value, even an unknown one, counts as enabled.
    return reasoning != u"off";
}

bool AppSettings::hasApiToken() const
{
    return present(apiToken);
}

bool AppSettings::isAdvancedSettings() const
{
    return aiExperienceLevel != u"beginner";
}

bool AppSettings::showsSpritePanel() const
{
    return expressionSpriteMode == u"panel" || expressionSpriteMode == u"both";
}

bool AppSettings::showsSpriteAvatars() const
{
    return expressionSpriteMode == u"avatar" || expressionSpriteMode == u"both";
}

bool AppSettings::hasGrokApiKey() const
{
    return voiceGrokApiKey && !voiceGrokApiKey->trimmed().isEmpty();
}

bool AppSettings::hasElevenLabsApiKey() const
{
    return voiceElevenLabsApiKey && !voiceElevenLabsApiKey->trimmed().isEmpty();
}

QString AppSettings::voiceGrokApiKeyMasked() const
{
    return masked(voiceGrokApiKey);
}

QString AppSettings::voiceElevenLabsApiKeyMasked() const
{
    return masked(voiceElevenLabsApiKey);
}

std::optional<SystemPrompt> AppSettings::selectedSystemPrompt() const
{
    if (!selectedSystemPromptId || !savedSystemPrompts) return std::nullopt;
    for (const auto &p : *savedSystemPrompts)
        if (p.id == *selectedSystemPromptId) return p;
    // An id whose prompt has been removed ends here, and effectiveSystemPrompt() then falls back
    // to the general prompt.
    return std::nullopt;
}

QString AppSettings::effectiveSystemPrompt() const
{
    const auto selected = selectedSystemPrompt();
    // A selected prompt wins even when its content is empty.
    return selected ? selected->content : systemPrompt;
}

QList<McpServerConfig> AppSettings::activeMcpServers() const
{
    if (!mcpServers || mcpServers->isEmpty()) return {};
    // No label list means no filter, so every server is active; a list that exists but is empty
    // activates none.
    if (!activeMcpServerLabels) return *mcpServers;
    QList<McpServerConfig> out;
    for (const auto &s : *mcpServers)
        if (activeMcpServerLabels->contains(s.label)) out.append(s);
    return out;
}

QList<IntegratedMcpConfig> AppSettings::activeIntegratedMcps() const
{
    // Without an API token no integrated server is active, whatever its own switch says.
    if (!integratedMcps || integratedMcps->isEmpty() || !present(apiToken)) return {};
    QList<IntegratedMcpConfig> out;
    for (const auto &m : *integratedMcps)
        if (m.enabled) out.append(m);
    return out;
}

std::optional<TextMap> AppSettings::effectiveExtraHeaders() const
{
    // This switch covers the Cloudflare Access pair too, not just the custom headers.
    if (!customHeadersEnabled) return std::nullopt;
    TextMap out;
    if (customRequestHeaders)
        for (const auto &[k, v] : *customRequestHeaders) {
            const QString key = k.trimmed();
            // Names are trimmed and blank ones dropped; values pass through unchanged.
            if (!key.isEmpty()) out.insert(key, v);
        }
    const QString id = cfAccessClientId.value_or(QString()).trimmed();
    if (!id.isEmpty()) out.insert(QStringLiteral("CF-Access-Client-Id"), id);
    const QString secret = cfAccessClientSecret.value_or(QString()).trimmed();
    if (!secret.isEmpty()) out.insert(QStringLiteral("CF-Access-Client-Secret"), secret);
    if (out.isEmpty()) return std::nullopt;
    return out;
}

bool AppSettings::isActiveRelayUrl(const QString &url) const
{
    return isRemoteActive && remoteServerUrl && isRelayRequestUrl(url, *remoteServerUrl);
}

QString AppSettings::effectiveImageGenUrl() const
{
    // While the remote is active its address replaces the configured image server, even if both
    // are set.
    const QString base = isRemoteActive && present(remoteServerUrl) ? *remoteServerUrl : imageGenServerUrl;
    return stripTrailingSlashes(base);
}

std::optional<TextMap> AppSettings::imageGenRelayHeaders() const
{
    // Keeps the relay token and the extra headers from going to an image server that is not the
    // relay.
    if (!isActiveRelayUrl(effectiveImageGenUrl())) return std::nullopt;
    TextMap out;
    if (present(remoteAuthToken)) out.insert(kRelayTokenHeader, *remoteAuthToken);
    if (const auto extra = effectiveExtraHeaders())
        for (const auto &[k, v] : *extra)
            out.insert(k, v);
    if (out.isEmpty()) return std::nullopt;
    return out;
}

QString AppSettings::effectiveImageGenNegativePrompt() const
{
    // Only ComfyUI has the switch; for other providers the stored negative prompt applies
    // regardless.
    if (imageGenProvider == u"comfyui" && !comfyUiUseNegativePrompt) return QString();
    return imageGenNegativePrompt;
}

bool AppSettings::isImageGenReady() const
{
    if (!imageGenEnabled) return false;
    // On-device generation needs a chosen checkpoint and no server address.
    if (imageGenProvider == u"onDevice") return present(selectedLocalSdCheckpointId);
    return !imageGenServerUrl.trimmed().isEmpty() || (isRemoteActive && present(remoteServerUrl));
}

QString AppSettings::effectiveVoiceRemoteKokoroUrl() const
{
    // The order is the voice address of its own, then the active relay, then one derived from the
    // main server.
    if (present(voiceRemoteKokoroUrl)) return *voiceRemoteKokoroUrl;
    if (isRemoteActive && present(remoteServerUrl)) return *remoteServerUrl;
    QUrl uri(serverUrl, QUrl::StrictMode);
    // Text without a scheme or host cannot be rewritten and goes back as it is: "box:1234" parses
    // with "box" as the scheme and no host.
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty()) return serverUrl;
    // Scheme and host stay while port and path are replaced: host "box" with port 1234 and path
    // "/v1" becomes "box" on port 9998 with no path.
    uri.setPort(9998);
    uri.setPath(QString());
    QString text = uri.toString();
    if (text.endsWith(u'/')) text.chop(1);
    return text;
}

std::optional<TextMap> AppSettings::voiceRemoteKokoroHeaders() const
{
    // The check uses the resolved address, so a voice server set by hand elsewhere gets no token.
    // Unlike the image headers, the extra headers are not added here.
    if (isActiveRelayUrl(effectiveVoiceRemoteKokoroUrl()) && present(remoteAuthToken))
        return TextMap{{kRelayTokenHeader, *remoteAuthToken}};
    return std::nullopt;
}

const QStringList &AppSettings::secretKeys()
{
    // customRequestHeaders is listed as a whole, so each custom header counts as secret whatever
    // its name.
    static const QStringList keys{
        QStringLiteral("apiToken"),
        QStringLiteral("cfAccessClientSecret"),
        QStringLiteral("customRequestHeaders"),
        QStringLiteral("voiceElevenLabsApiKey"),
        QStringLiteral("voiceGrokApiKey"),
        QStringLiteral("remoteAuthToken"),
        QStringLiteral("remoteEncryptionKey"),
    };
    return keys;
}

const QStringList &AppSettings::mcpServerSecretKeys()
{
    static const QStringList keys{QStringLiteral("authorization"), QStringLiteral("headers")};
    return keys;
}
