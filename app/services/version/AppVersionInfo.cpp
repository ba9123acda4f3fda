/*
 * Turns a changelog entry into the result of a version check and compares the version strings it
 * holds. `fromChangelog` fills the structure with the help of the two free functions below, which
 * pick the notes and the store page; the two queries then work purely on the stored strings.
 */
#include "services/version/AppVersionInfo.h"

#include "services/community/ChangelogEntry.h"
#include "utils/HostedServices.h"
#include "utils/Semver.h"

bool AppVersionInfo::hasUpdate() const
{
    return semverLess(installedVersion, latestVersion);
}

bool AppVersionInfo::isUnsupported() const
{
    // `fromChangelog` does not set the lowest supported version, so for its results this compares
    // against the default in the structure.
    return semverLess(installedVersion, lowestSupportedVersion);
}

AppVersionInfo AppVersionInfo::fromChangelog(const ChangelogEntry &entry, const QString &installedVersion)
{
    return AppVersionInfo{.installedVersion = installedVersion,
                          .latestVersion = entry.version,
                          .storeUrl = storeUrlForChangelog(entry),
                          .notes = notesFromChangelog(entry)};
}

std::optional<QString> notesFromChangelog(const ChangelogEntry &entry)
{
    // A title "Faster search" with the changes "A" and "B" gives "Faster search. A"; without the
    // title it would be "A B".
    if (!entry.title.isEmpty() && !entry.changes.isEmpty())
        return entry.title + QStringLiteral(". ") + entry.changes.first();
    if (!entry.title.isEmpty()) return entry.title;
    // `mid` stops at the end of the list, so a single change is returned alone.
    if (!entry.changes.isEmpty()) return entry.changes.mid(0, 2).join(QLatin1Char(' '));
    return std::nullopt;
}

QString storeUrlForChangelog(const ChangelogEntry &entry)
{
    // Trimming makes an address of mere spaces count as missing, so the default page is used.
    const QString url = entry.appStoreUrl.value_or(QString()).trimmed();
    return url.isEmpty() ? HostedServices::defaultStoreUrl() : url;
}
