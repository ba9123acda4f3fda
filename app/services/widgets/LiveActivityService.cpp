#include "services/widgets/LiveActivityService.h"

LiveActivityService &LiveActivityService::instance()
{
    static LiveActivityService service;
    return service;
}

void LiveActivityService::acquire()
{
    ++m_holds;
}

void LiveActivityService::release()
{
    if (m_holds > 0) --m_holds;
}
