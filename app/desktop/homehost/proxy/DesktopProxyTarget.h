#pragma once

#include "models/ProviderKind.h"

#include <QString>

#include <variant>

// The servers a host shares besides its chat back-ends: speech and pictures.
enum class HostMediaServer { kokoro, a1111, comfyui };

// Where the request proxy sends one request: a chat back-end (parvelDesktop,
// lmStudio, ollama, omlx, jan, unsloth) or a media server, and its host and
// port. The built-in back-end's port is read from the runtime manager when the
// request is opened.
struct DesktopProxyTarget {
    std::variant<ProviderKind, HostMediaServer> backend;
    QString host;
    int port = 0;

    bool is(ProviderKind kind) const
    {
        const auto *chat = std::get_if<ProviderKind>(&backend);
        return chat && *chat == kind;
    }
    bool is(HostMediaServer server) const
    {
        const auto *media = std::get_if<HostMediaServer>(&backend);
        return media && *media == server;
    }
    // The back-end's wire name ("lmStudio", "kokoro", "comfyui", ...): the port
    // overrides, the logs and the error texts use it.
    QString name() const
    {
        if (const auto *chat = std::get_if<ProviderKind>(&backend)) return ProviderKinds::name(*chat);
        switch (std::get<HostMediaServer>(backend)) {
        case HostMediaServer::kokoro:
            return QStringLiteral("kokoro");
        case HostMediaServer::a1111:
            return QStringLiteral("a1111");
        case HostMediaServer::comfyui:
            return QStringLiteral("comfyui");
        }
        return {};
    }
    bool operator==(const DesktopProxyTarget &) const = default;
};
