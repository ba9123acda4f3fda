#pragma once

#include "services/discovery/DiscoveredLmStudioServer.h"
#include "utils/LanAddress.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What one scan probes besides 127.0.0.1: the machine's own address and the
// other hosts of its subnet (within its /24, at most 254).
struct LanScanPlan {
    std::optional<QString> ownAddress;
    QStringList sweepHosts;
};

// Finds model servers (LM Studio, Ollama, Unsloth) that answer HTTP on this
// machine and on the user's own /24 network. Holds no state between scans.
class LmStudioDiscoveryService
{
public:
    // The platform pieces a scan uses; tests replace them so no traffic leaves
    // 127.0.0.1.
    struct Environment {
        std::function<QList<LanInterfaceAddress>()> interfaces;
        std::function<QString()> localHostName;
        // Reverse lookup of an address; none when it fails.
        std::function<QCoro::Task<std::optional<QString>>(QString ip)> reverseLookup;
        QList<int> ports;
        // The sweep takes no new host after this long, so a scan always ends.
        int sweepDeadlineMs = 30000;
        int sweepWorkers = 48;
    };

    using OnFound = std::function<void(const QList<DiscoveredLmStudioServer> &)>;
    using Scanner = std::function<QCoro::Task<QList<DiscoveredLmStudioServer>>()>;

    static LmStudioDiscoveryService &instance();
    static Environment defaultEnvironment();

    // Tests only: replaces the platform pieces (defaultEnvironment() restores them).
    void setEnvironment(Environment environment);
    // Tests only: a scanner that answers scanLocalNetwork instead of the network
    // (an empty one restores the real scan).
    void setScannerForTesting(Scanner scanner) { m_scanner = std::move(scanner); }

    QCoro::Task<QList<DiscoveredLmStudioServer>> scanLocalNetwork(OnFound onFound = {});
    // The scan of a given plan (scanLocalNetwork plans from the address source).
    QCoro::Task<QList<DiscoveredLmStudioServer>> scanPlan(LanScanPlan plan, OnFound onFound = {});

    static bool isLoopbackHost(const QString &host);
    static int interfaceScanScore(const QString &interfaceName);
    // Container, VM and other bridges: their subnets are not the user's network.
    static bool isVirtualBridgeInterface(const QString &interfaceName);
    static std::optional<QString> sanitizePtrName(const QString &ip, const QString &name);
    static bool isUnslothHealthBody(const QByteArray &body);
    static bool _isPrivateIpv4(const QString &address);
    static std::optional<QString> _findPrivateIpv4(const QList<LanInterfaceAddress> &interfaces);
    static LanScanPlan planScan(const QList<LanInterfaceAddress> &interfaces);
    static void _sortHits(QList<DiscoveredLmStudioServer> &hits);

    // Stops every running scan from probing further hosts and runs the event
    // loop until they have ended or waitMs passed; true when none is left.
    bool stopScans(int waitMs);
    // How long quitting waits for a scan's last probes (an HTTP probe and a
    // name lookup at most).
    static constexpr int kQuitDrainMs = 8000;

    static constexpr int kThisMachineConnectTimeoutMs = 700;
    static constexpr int kSweepConnectTimeoutMs = 220;

private:
    LmStudioDiscoveryService();
    Environment m_environment;
    Scanner m_scanner;
};
