#pragma once

#include "utils/SharedHostChange.h"

#include <QString>

#include <optional>

// Helpers behind the offer to follow a paired computer to its new LAN address.
// URLs without a scheme are read as http.

// The lower-case host of a URL; nothing for an empty text, an unparsable URL or
// an empty host.
std::optional<QString> urlHost(const QString &url);
// The URL with only its host replaced (scheme, port, path, query and fragment
// kept); nothing when the host or URL is empty or unparsable.
std::optional<QString> replaceUrlHost(const QString &url, const QString &newHost);
// Whether a host may be offered as a LAN address of a paired computer: .local,
// .lan and .home names, single-label names and private or mesh-VPN IPv4
// addresses; never loopback or the product's own relay services.
bool isOfferableLanHost(const QString &host);
// When the changed server moved from previousUrl's host to newUrl's host and the
// other server used that previous host, the other URL rewritten to the new host.
std::optional<SharedHostChange> sharedHostUpdate(const QString &newUrl, const QString &otherUrl,
                                                 const QString &previousUrl);
