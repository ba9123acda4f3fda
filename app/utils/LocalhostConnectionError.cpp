#include "LocalhostConnectionError.h"

namespace LocalhostConnectionError {

bool isLoopbackHost(const std::optional<QString> &host)
{
    if (!host)
        return false;
    QString h = host->trimmed().toLower();
    h.remove(u'[');
    h.remove(u']');
    return h == u"localhost" || h == u"127.0.0.1" || h == u"::1" || h == u"0.0.0.0" || h == u"::";
}

} // namespace LocalhostConnectionError
