#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What the home host offers phones at one moment: the shared local back-ends,
// where the image and speech servers listen, what the last probes reached and
// how the LAN server is reached. Built whole by the host service; never changed.
struct DesktopRelayBackends {
    QString a1111Host;
    int a1111Port = 7860;
    QString comfyUiHost;
    int comfyUiPort = 8188;
    QString kokoroHost = QStringLiteral("127.0.0.1");
    int kokoroPort = 9998;
    bool kokoroReady = false;
    bool advertiseBuiltin = true;
    bool advertiseLmStudio = true;
    bool advertiseOllama = false;
    bool advertiseOmlx = false;
    bool advertiseJan = false;
    bool advertiseUnsloth = false;
    QMap<QString, bool> reachable;
    QStringList lan;
    std::optional<QString> lanFingerprint;

    bool hasA1111() const { return !a1111Host.trimmed().isEmpty(); }
    bool hasComfyUi() const { return !comfyUiHost.trimmed().isEmpty(); }

    // The record used before the host service has built one.
    static const DesktopRelayBackends &defaults();
};

// The wait before reconnect attempt n (from 0): 1, 2, 4, 8, then 15 s.
std::chrono::seconds desktopRelayBackoff(int attempt);

// Whether the relay socket must be replaced: kept only when not forced, marked
// connected, open, and heard from less than `staleMs` (60 s) ago.
bool desktopRelayShouldReplaceSocket(bool connected, bool force, std::optional<QDateTime> lastMessageAt,
                                     const QDateTime &now, bool socketOpen, int staleMs = 60000);

struct HostPort {
    QString host;
    int port = 0;
    bool operator==(const HostPort &) const = default;
};

// "http://<host>:<port>", or the empty text without a host.
QString formatHostPort(const QString &host, int port);
// A typed server address as host and port ("http://" assumed, the default port
// when none is written); nothing for an empty or unparsable text.
std::optional<HostPort> parseHostPort(const QString &text, int defaultPort);
