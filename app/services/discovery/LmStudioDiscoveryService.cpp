#include "services/discovery/LmStudioDiscoveryService.h"

#include <qcoro/qcorotask.h>

LmStudioDiscoveryService &LmStudioDiscoveryService::instance()
{
    static LmStudioDiscoveryService service;
    return service;
}

QCoro::Task<QList<DiscoveredLmStudioServer>> LmStudioDiscoveryService::scanLocalNetwork()
{
    if (m_scanner) {
        QList<DiscoveredLmStudioServer> found = co_await m_scanner();
        co_return found;
    }
    co_return QList<DiscoveredLmStudioServer>{};
}
