#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// Where the signed-in account's bearer token may travel. It is worth more
// than any one server's key (it unlocks the account's hosted tools), so it
// goes only over TLS or to this machine, never in clear text over a network.
namespace AccountTokenTransport
{

// True for an https (or wss) server and for a loopback host; false for a
// plain-http server anywhere else, a LAN server included.
bool mayCarry(const QString &serverUrl);

// The entries of an integration list that carry no "Authorization" header
// (any letter case) in their "headers" map.
nlohmann::ordered_json withoutAuthorizedEntries(const nlohmann::ordered_json &integrations);

} // namespace AccountTokenTransport
