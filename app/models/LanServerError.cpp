/*
 * Sorts the text of a connection error into "host down" or "connection refused" by looking for
 * known phrases, then uses that result with the provider and the URL to decide whether the LAN
 * help applies. A text that fits neither group has no kind, and so never leads to the help.
 */
#include "models/LanServerError.h"

#include "utils/ErrorText.h"
#include "utils/LocalNetworkUrl.h"
#include "utils/LocalhostConnectionError.h"

std::optional<LanServerErrorKind> LanServerError::classify(const QString &error)
{
    const QString t = error.toLower();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    // Tested before the refusals, so a text holding phrases of both groups counts as hostDown. The
    // text is in lower case by now, so new phrases must be too.
    if (ErrorText::containsAny(t, {"host is down", "errno = 64", "errno=64", "ehostdown", "can't reach your pc",
                                   "cannot reach your pc", "make sure it is on"})) {
        return LanServerErrorKind::hostDown;
    }
    // ECONNREFUSED is 61 on macOS and 111 on Linux, hence both numbers.
    if (ErrorText::containsAny(t, {"not allowing connections", "connection refused", "errno = 61", "errno=61",
                                   "errno = 111", "errno=111", "econnrefused"})) {
        return LanServerErrorKind::connectionRefused;
    }
    return std::nullopt;
}

bool LanServerError::shouldShowLmStudioLanHelp(const QString &errorText, std::optional<ProviderKind> providerKind,
                                               const QString &serverUrl)
{
    // A failure to reach this machine's own loopback address has a help of its own.
    return providerKind == ProviderKind::lmStudio && classify(errorText).has_value() &&
           !LocalhostConnectionError::matches(errorText, serverUrl) && !serverUrl.isEmpty() &&
           isLocalNetworkUrl(serverUrl);
}
