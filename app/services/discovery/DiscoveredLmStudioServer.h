#pragma once

#include <QString>

#include <optional>

// The kind of model server a network scan recognised.
enum class DiscoveredServerKind { lmStudio, ollama, unsloth };

// One model server that a scan of this machine and its network found.
struct DiscoveredLmStudioServer {
    QString host; // address without scheme
    int port = 0;
    DiscoveredServerKind kind = DiscoveredServerKind::lmStudio;
    // The probe's answer asked for credentials.
    bool needsApiKey = false;
    // It runs on this machine.
    bool isThisMachine = false;
    // The host's name, when one is known.
    std::optional<QString> hostName;

    // "http://" + host + ":" + port
    QString url() const;
    // The host name when known and different from the address, else the URL.
    QString listTitle() const;
    // "This Mac", then "Needs API key" or the kind's name, then the URL when a host
    // name is known; joined by " · ".
    QString listSubtitle() const;

    static QString kindName(DiscoveredServerKind kind);
};
