#pragma once

#include "remote/RemoteConnectionInfo.h"

#include <QString>

#include <optional>

// HTTP rules of the paired relay shared by the server clients, the remote
// access service and the home-sync pass. All pure.
namespace RemoteRelayHttp
{

// The pairing link read as a record: the relay URL rebuilt from scheme, host,
// port and the session segment; query and fragment pairs (fragment wins).
std::optional<RemoteConnectionInfo> parseRelayUrl(const QString &text);
// The path a connection test asks for on a back-end kind.
QString probePathForBackend(const QString &kind);
// The user sentence for an HTTP answer that is not 200.
QString httpErrorMessage(int status, const QString &body);
// The user sentence for a request that got no answer.
QString friendlyConnectionError(const QString &error, bool timedOut = false);
// The relay refused the pairing token (the host was paired anew).
bool isRelayAuthFailure(const QString &body);

inline constexpr const char *kPairingChangedMessage =
    "Your computer's pairing changed. Open Share with phone on your computer and scan the new QR code.";
inline constexpr const char *kTimedOutMessage = "The computer did not answer in time. On the computer, wait until "
                                                "Share with phone shows Connected, then scan again.";

} // namespace RemoteRelayHttp
