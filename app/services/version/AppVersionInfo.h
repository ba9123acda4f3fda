#pragma once

#include <QString>

#include <optional>

struct ChangelogEntry;

// The result of one version check: the running version against the newest
// changelog entry.
struct AppVersionInfo {
    QString installedVersion;
    QString latestVersion;
    QString lowestSupportedVersion = QStringLiteral("1.3.0");
    QString storeUrl;
    std::optional<QString> notes;

    bool hasUpdate() const;
    bool isUnsupported() const;

    static AppVersionInfo fromChangelog(const ChangelogEntry &entry, const QString &installedVersion);
};

// A short summary of the entry: its title and first change, or the first two changes.
std::optional<QString> notesFromChangelog(const ChangelogEntry &entry);
// The entry's store page, or the app's default store page when it names none.
QString storeUrlForChangelog(const ChangelogEntry &entry);
