#pragma once

#include <QString>

#include <optional>

// What a discovered server was recognised as.
enum class DiscoveredServerKind { lmStudio, ollama, unsloth };

// One model server found on this machine or the local network.
struct DiscoveredLmStudioServer {
    QString host; // the address that answered, as probed
    int port = 0;
    DiscoveredServerKind kind = DiscoveredServerKind::lmStudio;
    bool needsKey = false;           // the model list was refused with 401 or 403
    bool thisMachine = false;        // loopback or the machine's own address
    std::optional<QString> hostname; // none until a lookup succeeds

    QString url() const;
    bool hasHostname() const;
    QString listTitle() const;
    QString listSubtitle() const;

    static QString kindLabel(DiscoveredServerKind kind);
};
