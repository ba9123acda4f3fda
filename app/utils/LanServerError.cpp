/*
 * Sorts the text of a connection error into a kind by searching for known phrases and errno codes,
 * and shows the LM Studio help only when such a kind is found for a local LM Studio server.
 */
#include "utils/LanServerError.h"

#include "services/network/LocalNetworkService.h"

std::optional<LanServerErrorKind> LanServerError::classify(const QString &errorText)
{
    const QString lower = errorText.toLower();
    if (lower.isEmpty()) return std::nullopt;
    // The phrases must be lower case, as they are searched for in the lower-cased text.
    auto any = [&lower](std::initializer_list<const char *> needles) {
        for (const char *n : needles) {
            if (lower.contains(QLatin1String(n))) return true;
        }
        return false;
    };
    // Tested first, so a text with phrases of both kinds counts as hostDown.
    if (any({"host is down", "errno = 64", "errno=64", "ehostdown", "can't reach your pc", "cannot reach your pc",
             "make sure it is on"})) {
        return LanServerErrorKind::hostDown;
    }
    // A refused connection is errno 61 on macOS and 111 on Linux.
    if (any({"not allowing connections", "connection refused", "errno = 61", "errno=61", "errno = 111", "errno=111",
             "econnrefused"})) {
        return LanServerErrorKind::connectionRefused;
    }
    return std::nullopt;
}

bool LanServerError::shouldShowLmStudioLanHelp(const QString &errorText, const QString &providerKind,
                                               const QString &serverUrl)
{
    return providerKind == QLatin1String("lmStudio") && LocalNetworkService::isLocalNetworkUrl(serverUrl) && classify(errorText).has_value();
}
