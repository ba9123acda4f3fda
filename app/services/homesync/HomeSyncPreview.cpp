/*
 * Picks the opt-in question from what the two sides hold and gives each choice its text name.
 */
#include "services/homesync/HomeSyncPreview.h"

QString homeSyncPromptKindName(HomeSyncPromptKind kind)
{
    switch (kind) {
    case HomeSyncPromptKind::both:
        return QStringLiteral("HomeSyncPromptKind.both");
    case HomeSyncPromptKind::phoneOnly:
        return QStringLiteral("HomeSyncPromptKind.phoneOnly");
    case HomeSyncPromptKind::macOnly:
        return QStringLiteral("HomeSyncPromptKind.macOnly");
    case HomeSyncPromptKind::generic:
        // Leaves the switch so that the last return also serves a value outside the enum.
        break;
    }
    return QStringLiteral("HomeSyncPromptKind.generic");
}

HomeSyncPromptKind HomeSyncPreview::kind() const
{
    // Without a reachable host its counts mean nothing, so even 5 local conversations give
    // generic.
    if (!hostReachable) return HomeSyncPromptKind::generic;
    const bool local = localConversations > 0 || localFolders > 0;
    // An unknown count weighs as 0: 2 local folders and no host counts give phoneOnly.
    const bool host = hostConversations.value_or(0) > 0 || hostFolders.value_or(0) > 0;
    if (local && host) return HomeSyncPromptKind::both;
    if (local) return HomeSyncPromptKind::phoneOnly;
    if (host) return HomeSyncPromptKind::macOnly;
    return HomeSyncPromptKind::generic;
}
