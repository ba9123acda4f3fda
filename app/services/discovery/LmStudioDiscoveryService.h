#pragma once

#include "services/discovery/DiscoveredLmStudioServer.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>

// Finds model servers on this machine and the local network. The probing itself
// is not built yet: until it is, a scan finds nothing. Tests install a scanner.
class LmStudioDiscoveryService
{
public:
    using Scanner = std::function<QCoro::Task<QList<DiscoveredLmStudioServer>>()>;

    static LmStudioDiscoveryService &instance();

    QCoro::Task<QList<DiscoveredLmStudioServer>> scanLocalNetwork();
    // An empty scanner restores the default.
    void setScannerForTesting(Scanner scanner) { m_scanner = std::move(scanner); }

private:
    Scanner m_scanner;
};
