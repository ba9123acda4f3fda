/*
 * Builds the texts that present one found model server in a list, choosing the host name as title
 * when it tells more than the address.
 */
#include "services/discovery/DiscoveredLmStudioServer.h"

#include <QStringList>

QString DiscoveredLmStudioServer::url() const
{
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

bool DiscoveredLmStudioServer::hasHostname() const
{
    if (!hostname) return false;
    const QString name = hostname->trimmed();
    // A name that merely repeats the address counts as none, so the title falls back to the URL
    // and the subtitle does not add it.
    return !name.isEmpty() && name.compare(host, Qt::CaseInsensitive) != 0;
}

QString DiscoveredLmStudioServer::listTitle() const
{
    return hasHostname() ? hostname->trimmed() : url();
}

QString DiscoveredLmStudioServer::listSubtitle() const
{
    QStringList parts;
    if (thisMachine) parts << QStringLiteral("This computer");
    // The key notice takes the place of the kind, as in "This computer · Needs API key".
    parts << (needsKey ? QStringLiteral("Needs API key") : kindLabel(kind));
    if (hasHostname()) parts << url();
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString DiscoveredLmStudioServer::kindLabel(DiscoveredServerKind kind)
{
    switch (kind) {
    case DiscoveredServerKind::lmStudio:
        return QStringLiteral("LM Studio");
    case DiscoveredServerKind::ollama:
        return QStringLiteral("Ollama");
    case DiscoveredServerKind::unsloth:
        return QStringLiteral("Unsloth");
    }
    return {};
}
