#pragma once

#include <QString>
#include <optional>

enum class LanServerErrorKind { hostDown, connectionRefused };

// Failures of an LM Studio server on the local network: the computer is off or
// asleep, or LM Studio does not serve on the local network.
class LanServerError {
public:
    LanServerError() = delete;
    static std::optional<LanServerErrorKind> classify(const QString &errorText);
    static bool shouldShowLmStudioLanHelp(const QString &errorText, const QString &providerKind,
                                          const QString &serverUrl);
};
