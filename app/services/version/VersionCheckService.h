#pragma once

#include "services/community/ChangelogEntry.h"
#include "services/version/AppVersionInfo.h"

#include <QString>

#include <qcoro/qcorofwd.h>

#include <functional>
#include <optional>

class Preferences;

// Learns about newer releases from the newest changelog entry (at most once
// per 12 hours in a run) and remembers which update and connection banners
// the user hid.
class VersionCheckService
{
public:
    // Where the service looks: the installed version, the clock and the changelog.
    struct Sources {
        std::function<QString()> installedVersion;
        std::function<qint64()> nowMs;
        std::function<QCoro::Task<std::optional<ChangelogEntry>>()> fetchLatest;
    };

    static VersionCheckService &instance();
    // Empty sources take the defaults (the application's version, the system
    // clock, the cloud changelog).
    explicit VersionCheckService(Preferences &preferences, Sources sources = {});

    static constexpr qint64 kRecheckAfterMs = 43'200'000;
    static constexpr qint64 kConnectSnoozeMs = 604'800'000;
    static inline const QString kLastCheckKey = QStringLiteral("app_version_last_check_ms");
    static inline const QString kDismissedKey = QStringLiteral("app_version_dismissed");
    static inline const QString kConnectSnoozeKey = QStringLiteral("connect_version_snooze_until_ms");
    static inline const QString kConnectDismissedKey = QStringLiteral("connect_version_dismissed");

    // The newest info; the cached one (or none) when the check cannot run.
    QCoro::Task<std::optional<AppVersionInfo>> check();

    void dismiss(const QString &version);
    bool isDismissed(const QString &version) const;
    void dismissConnect(const QString &key);
    bool isConnectDismissed(const QString &key) const;

    const std::optional<AppVersionInfo> &cachedInfo() const { return _cachedInfo; }

private:
    Preferences &m_preferences;
    Sources m_sources;
    std::optional<AppVersionInfo> _cachedInfo;
};
