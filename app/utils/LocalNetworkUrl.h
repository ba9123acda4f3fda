#pragma once

#include <QString>

// True for a host in a private LAN (10/8, 172.16/12, 192.168/16, *.local); loopback is not LAN.
bool isLocalNetworkUrl(const QString &url);
