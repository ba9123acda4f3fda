#pragma once

#include <QString>

// Build configuration: addresses of hosted services the app talks to or
// recognises. Changing a host here changes it everywhere.
class HostedServices
{
public:
    static QString openAiApiHost() { return QStringLiteral("api.openai.com"); }
    static QString openAiDomain() { return QStringLiteral("openai.com"); }
    static QString openRouterBaseUrl() { return QStringLiteral("https://openrouter.ai/api"); }
    static QString mistralBaseUrl() { return QStringLiteral("https://api.mistral.ai"); }
    static QString deepSeekBaseUrl() { return QStringLiteral("https://api.deepseek.com"); }
    static QString geminiBaseUrl() { return QStringLiteral("https://generativelanguage.googleapis.com"); }
    static QString zAiBaseUrl() { return QStringLiteral("https://api.z.ai/api/paas/v4"); }
    static QString vercelAiGatewayBaseUrl() { return QStringLiteral("https://ai-gateway.vercel.sh"); }
    // Sent to OpenRouter as "HTTP-Referer".
    static QString productWebsite() { return QStringLiteral("https://parvel.app"); }

    // Private DNS suffixes that never name a public host.
    static QString meshVpnDnsSuffix() { return QStringLiteral(".ts.net"); }
    static QString homeRouterLocalDomain() { return QStringLiteral(".fritz.box"); }

    // Hosts of the relay and connect services (recognised in failure texts).
    static QString legacyRelayHostPart() { return QStringLiteral("parvel-relay"); }
    static QString connectServiceHost() { return QStringLiteral("connect.parvel.app"); }
    static QString relayServiceHost() { return QStringLiteral("relay.parvel.app"); }
    // The home host's relay (a WebSocket address, "wss://..."); none runs for
    // this build unless PARVEL_RELAY_URL names one, and then only that one.
    static QString homeHostRelayUrl() { return qEnvironmentVariable("PARVEL_RELAY_URL").trimmed(); }
    // Application domain of the platform that hosted the older relay.
    static QString legacyRelayPlatformDomain() { return QStringLiteral("run.app"); }
    // Where updates and the home-host edition are downloaded.
    static QString defaultStoreUrl() { return QStringLiteral("https://parvel.app/download"); }
    static QString downloadPageUrl() { return QStringLiteral("https://parvel.app/zudu"); }
    // Domain of the platform hosting the relay's connection endpoints ("/s/..." paths).
    static QString relayEndpointPlatformDomain() { return QStringLiteral("workers.dev"); }

    // Code-sandbox MCP endpoint; empty when the build has none.
    static QString codeSandboxMcpUrl() { return QString(); }
    static QString currentCodeSandboxMcpUrl() { return QStringLiteral("https://sandbox.parvel.app/mcp"); }
    static QString searchMcpHost() { return QStringLiteral("search.parvel.app"); }
    static QString sandboxServiceHost() { return QStringLiteral("sandbox.parvel.app"); }

    // The code-sandbox address with older forms mapped to the current endpoint.
    static QString resolvedCodeSandboxMcpUrl(const QString &configured);
    static QString resolvedCodeSandboxMcpUrl() { return resolvedCodeSandboxMcpUrl(codeSandboxMcpUrl()); }
};
