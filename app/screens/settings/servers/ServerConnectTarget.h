#pragma once

#include "models/CloudApiType.h"
#include "models/ProviderKind.h"

#include <QString>

#include <optional>

// What the add-server sheet returns and the server connect sheet serves: the
// LM Studio app (no cloud type) or one cloud API type. Crosses to QML by name:
// "lmStudio", or the type's stored name ("ollama", "openRouter", ...).
struct ServerConnectTarget {
    std::optional<CloudApiType> cloudType;

    bool isLmStudio() const { return !cloudType; }
    QString name() const
    {
        return cloudType ? CloudApiTypes::name(*cloudType) : ProviderKinds::name(ProviderKind::lmStudio);
    }
    static std::optional<ServerConnectTarget> fromName(const QString &name)
    {
        if (ProviderKinds::fromName(name) == ProviderKind::lmStudio) return ServerConnectTarget{};
        if (const auto type = CloudApiTypes::fromName(name)) return ServerConnectTarget{type};
        return std::nullopt;
    }
    friend bool operator==(const ServerConnectTarget &, const ServerConnectTarget &) = default;
};
