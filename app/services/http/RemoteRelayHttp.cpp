/*
 * Detects a refused pairing token from the answer's text, ignoring case.
 */
#include "services/http/RemoteRelayHttp.h"

namespace RemoteRelayHttp
{

bool isRelayAuthFailure(const QString &body)
{
    return body.toLower().contains(QStringLiteral("invalid or missing authentication token"));
}

} // namespace RemoteRelayHttp
