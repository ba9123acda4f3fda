#pragma once

#include "models/ProviderKind.h"

#include <QString>

#include <optional>

enum class LanServerErrorKind { hostDown, connectionRefused };

// Failures of a model server on the local network.
class LanServerError
{
public:
    LanServerError() = delete;
    static std::optional<LanServerErrorKind> classify(const QString &error);
    // The LM Studio help for a LAN server applies: an LM Studio server on the
    // local network that is off or refuses connections.
    static bool shouldShowLmStudioLanHelp(const QString &errorText, std::optional<ProviderKind> providerKind,
                                          const QString &serverUrl);
};
