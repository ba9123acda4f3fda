#include "services/http/ClientLog.h"

#include <QDebug>

void clientLog(const QString &line)
{
    // FIXME: forward to the shell's debugPrint once it is on main; Qt messages
    // already pass its redaction hook.
    qInfo().noquote() << line;
}
