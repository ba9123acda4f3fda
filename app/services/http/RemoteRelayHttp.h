#pragma once

#include <QString>

// HTTP rules of the paired relay shared by the server clients.
namespace RemoteRelayHttp
{

// The relay refused the pairing token (the host was paired anew).
bool isRelayAuthFailure(const QString &body);

} // namespace RemoteRelayHttp
