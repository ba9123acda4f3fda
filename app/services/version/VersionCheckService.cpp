/*
 * Fetches the newest changelog entry, turns it into version info and caches that in memory, while
 * the time of the last success and the dismissals live in the preferences. A check that cannot
 * finish falls back to the cached info.
 */
#include "services/version/VersionCheckService.h"

#include "services/community/ChangelogService.h"
#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <qcoro/qcorotask.h>

#include <exception>

VersionCheckService &VersionCheckService::instance()
{
    static VersionCheckService service(Preferences::instance());
    return service;
}

VersionCheckService::VersionCheckService(Preferences &preferences, Sources sources)
    : m_preferences(preferences), m_sources(std::move(sources))
{
    // Each source is defaulted separately, so a test can replace the clock alone and keep the
    // rest.
    if (!m_sources.installedVersion) m_sources.installedVersion = [] { return QCoreApplication::applicationVersion(); };
    if (!m_sources.nowMs) m_sources.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!m_sources.fetchLatest) m_sources.fetchLatest = [] { return ChangelogService::fetchLatest(); };
}

QCoro::Task<std::optional<AppVersionInfo>> VersionCheckService::check()
{
    try {
        const qint64 lastCheck = m_preferences.getInt(kLastCheckKey).value_or(0);
        // Returned through a local copy: a member named in co_return may be moved from.
        std::optional<AppVersionInfo> cached = _cachedInfo;
        // Both conditions matter: the time survives a restart but the cache does not, so the first
        // check of a run goes on to fetch. After a success at 10:00, a call at 21:59 gets the
        // cache and one at 22:00 fetches again.
        if (cached && m_sources.nowMs() - lastCheck < kRecheckAfterMs) co_return cached;
        const QString installed = m_sources.installedVersion().trimmed();
        // Without a known version every release would look newer.
        if (installed.isEmpty()) co_return cached;
        const std::optional<ChangelogEntry> entry = co_await m_sources.fetchLatest();
        if (!entry || entry->version.trimmed().isEmpty()) co_return cached;
        _cachedInfo = AppVersionInfo::fromChangelog(*entry, installed);
        // Written only after a usable entry arrived, so a failed or empty fetch does not start the
        // 12-hour wait and the next call tries again.
        m_preferences.setInt(kLastCheckKey, m_sources.nowMs());
        cached = _cachedInfo;
        co_return cached;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Version check failed: ") + QString::fromUtf8(e.what());
    }
    std::optional<AppVersionInfo> fallback = _cachedInfo;
    co_return fallback;
}

void VersionCheckService::dismiss(const QString &version)
{
    // One version is remembered at a time; dismissing another replaces it.
    m_preferences.setString(kDismissedKey, version);
}

bool VersionCheckService::isDismissed(const QString &version) const
{
    return m_preferences.getString(kDismissedKey) == version;
}

void VersionCheckService::dismissConnect(const QString &key)
{
    // 604,800,000 ms is seven days from now.
    m_preferences.setInt(kConnectSnoozeKey, m_sources.nowMs() + kConnectSnoozeMs);
    m_preferences.setString(kConnectDismissedKey, key);
}

bool VersionCheckService::isConnectDismissed(const QString &key) const
{
    const qint64 until = m_preferences.getInt(kConnectSnoozeKey).value_or(0);
    // During the snooze every key counts as dismissed, not just the stored one. Afterwards only
    // the stored key stays hidden.
    if (m_sources.nowMs() < until) return true;
    return m_preferences.getString(kConnectDismissedKey) == key;
}
