#include "services/discovery/DiscoveredLmStudioServer.h"

#include <QStringList>

QString DiscoveredLmStudioServer::url() const
{
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

QString DiscoveredLmStudioServer::listTitle() const
{
    if (hostName && !hostName->isEmpty() && *hostName != host) return *hostName;
    return url();
}

QString DiscoveredLmStudioServer::listSubtitle() const
{
    QStringList parts;
    if (isThisMachine) parts << QStringLiteral("This Mac");
    parts << (needsApiKey ? QStringLiteral("Needs API key") : kindName(kind));
    if (hostName && !hostName->isEmpty()) parts << url();
    return parts.join(QStringLiteral(" · "));
}

QString DiscoveredLmStudioServer::kindName(DiscoveredServerKind kind)
{
    switch (kind) {
    case DiscoveredServerKind::lmStudio:
        return QStringLiteral("LM Studio");
    case DiscoveredServerKind::ollama:
        return QStringLiteral("Ollama");
    case DiscoveredServerKind::unsloth:
        return QStringLiteral("Unsloth");
    }
    return QString();
}
