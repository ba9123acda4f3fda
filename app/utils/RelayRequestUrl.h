#pragma once

#include <QString>

// Whether a request address goes through the paired relay: same scheme, host
// and port (default ports filled in), and a path equal to or below the relay's
// path. A sibling path that merely shares the prefix is not relayed.
bool isRelayRequestUrl(const QString &requestUrl, const QString &relayBaseUrl);
