#include "services/http/ClientLog.h"

#include "services/logging/DebugLogBuffer.h"

void clientLog(const QString &line)
{
    debugPrint(line);
}
