/*
 * Reduces the downloads running in four places to one title, progress and label, and builds a map
 * of details for the one the user opens. Change signals from the stores and settings, and the
 * m_catchUp timer, lead into refresh(), which picks the first running download in a fixed order
 * and emits changed when the result differs. openDetail() copies the current source and id, so
 * detail() stays with that choice even when refresh() moves on to another download. _statusLabel()
 * keeps state between refreshes to steady the text, and clearShown() drops it once nothing runs.
 */
#include "screens/models/GlobalDownloadFABModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

QString fabPercentOneDecimal(double fraction)
{
    // One decimal is kept, so 0.4567 gives "45.7%".
    return QString::number(fraction * 100.0, 'f', 1) + u'%';
}

std::optional<qint64> fabMapInteger(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // A missing, null or non-numeric value stays distinct from a real 0, which lets callers show
    // "unknown" instead of zero.
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Rounding NaN or infinity to an integer has no defined result, so both count as no value. A
    // finite 12.6 becomes 13.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return qint64(std::llround(number));
}

QVariantMap fabDetailRow(const QString &label, const QString &value)
{
    return {{u"label"_s, label}, {u"value"_s, value}};
}

} // namespace

GlobalDownloadFABModel::GlobalDownloadFABModel(QObject *parent) : QObject(parent)
{
    // Fires once per start; _statusLabel() arms it again whenever a later refresh is still needed.
    m_catchUp.setSingleShot(true);
    connect(&m_catchUp, &QTimer::timeout, this, &GlobalDownloadFABModel::refresh);
    connect(&LocalSdAssetDownloadService::instance(), &LocalSdAssetDownloadService::changed, this,
            &GlobalDownloadFABModel::refresh);
    // Picks up an image asset download that was already running before this model connected.
    refresh();
}

SettingsProvider *GlobalDownloadFABModel::settingsProvider() const
{
    return m_settings;
}

void GlobalDownloadFABModel::setServices(ScreenServices *services)
{
    if (m_services == services) return;
    // The old services' signals are dropped first, so only the current ones drive refresh().
    for (const QMetaObject::Connection &c : std::as_const(m_serviceConnections))
        disconnect(c);
    m_serviceConnections.clear();
    // Must be assigned before the lines below, since jobs() and localModels() read through
    // m_services. With null services both return null and nothing is connected.
    m_services = services;
    if (ModelDownloadService *engine = jobs())
        m_serviceConnections << connect(engine, &ModelDownloadService::changed, this, &GlobalDownloadFABModel::refresh);
    if (LocalModelDownloadService *store = localModels())
        m_serviceConnections << connect(store, &LocalModelDownloadService::changed, this,
                                        &GlobalDownloadFABModel::refresh);
    refresh();
}

ModelDownloadService *GlobalDownloadFABModel::jobs() const
{
    return m_services ? m_services->modelDownloads : nullptr;
}

LocalModelDownloadService *GlobalDownloadFABModel::localModels() const
{
    return m_services ? m_services->localModels : nullptr;
}

void GlobalDownloadFABModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settingsConnection) disconnect(m_settingsConnection);
    m_settings = provider;
    if (provider)
        m_settingsConnection = connect(provider, &SettingsProvider::changed, this, &GlobalDownloadFABModel::refresh);
    refresh();
}

void GlobalDownloadFABModel::clearShown()
{
    // An empty shown label also lifts the throttle in _statusLabel(), so the next download's first
    // percentage appears at once.
    m_shownLabel.clear();
    m_lastSpeed.reset();
    m_catchUp.stop();
}

void GlobalDownloadFABModel::refresh()
{
    QString source, sourceId, title, before;
    std::optional<double> progress;
    std::optional<qint64> speed;
    const ModelDownloadService *engine = jobs();
    const LocalModelDownloadService *store = localModels();
    // An active job wins over everything else. The local models are looked at only without one,
    // and the later sources only while source is still empty.
    if (const std::optional<ModelDownloadJob> job = engine ? engine->firstActiveJob() : std::nullopt) {
        source = u"job"_s;
        sourceId = job->id;
        title = job->displayName;
        // Zero is treated as no progress yet, so the label shows the text in before instead of
        // "0%".
        if (job->progress > 0) progress = job->progress;
        speed = job->bytesPerSecond;
        before = l10nText(job->status == ModelDownloadJobStatus::extracting ? "downloadExtracting"
                                                                            : "serverModelPullStarting");
    } else if (store) {
        for (const LocalModelEntry &entry : store->entries()) {
            // The first downloading entry in the store's order is taken; the others wait until it
            // leaves that state.
            if (entry.status != LocalModelStatus::downloading) continue;
            source = u"local"_s;
            sourceId = entry.info.id;
            title = entry.info.displayName;
            if (entry.progress > 0) progress = entry.progress;
            speed = entry.bytesPerSecond;
            before = l10nText("serverModelPullStarting");
            break;
        }
    }
    if (source.isEmpty()) {
        for (const LocalSdAssetEntry &entry : LocalSdAssetDownloadService::instance().entries()) {
            if (entry.status != LocalSdAssetStatus::downloading) continue;
            source = u"sdAsset"_s;
            sourceId = entry.sdAsset.id;
            title = entry.sdAsset.displayName;
            if (entry.progress > 0) progress = entry.progress;
            speed = entry.bytesPerSecond;
            before = l10nText("serverModelPullStarting");
            break;
        }
    }
    // The job id is required as well, because it becomes sourceId below.
    if (source.isEmpty() && m_settings && m_settings->lmStudioDownloads().isDownloading() &&
        m_settings->lmStudioDownloads().jobId()) {
        const QVariantMap status = m_settings->lmStudioDownloads().status().value_or(QVariantMap());
        source = u"lmStudio"_s;
        sourceId = *m_settings->lmStudioDownloads().jobId();
        title = m_settings->lmStudioDownloads().label().value_or(QString());
        if (title.isEmpty()) title = AppLocalizations::instance().text(u"downloadNewModel"_s);
        const std::optional<qint64> done = fabMapInteger(status, u"downloaded_bytes"_s);
        const std::optional<qint64> total = fabMapInteger(status, u"total_size_bytes"_s);
        // Needs a total of at least 1, which rules out dividing by zero. For example, 50 of 200
        // bytes gives 0.25.
        if (done && total && *total >= 1 && *done > 0) progress = double(*done) / double(*total);
        speed = fabMapInteger(status, u"bytes_per_second"_s);
        before = status.value(u"status"_s).toString();
        if (before.isEmpty()) before = u"downloading"_s;
    }
    QString label;
    // Forgets the held label and speed and stops the timer, so nothing from this download carries
    // over to the next.
    if (source.isEmpty())
        clearShown();
    else
        label = _statusLabel(speed, before, progress);
    // With the details open the early return is skipped: they show byte counts and other values
    // that are not compared here, so each refresh has to emit changed.
    if (source == m_source && sourceId == m_sourceId && title == m_title && progress == m_progress &&
        label == m_label && m_detailKind.isEmpty())
        return;
    m_source = source;
    m_sourceId = sourceId;
    m_title = title;
    m_progress = progress;
    m_label = label;
    Q_EMIT changed();
}

QString GlobalDownloadFABModel::_statusLabel(std::optional<qint64> speed, const QString &beforeProgress,
                                             std::optional<double> progress)
{
    // Without a percentage the text passes straight through, with neither throttle nor speed.
    if (!progress) return beforeProgress;
    QString text = QString::number(std::lround(*progress * 100.0)) + u'%';
    const QDateTime at = now();
    auto catchUpIn = [this](qint64 ms) {
        // Asks for a refresh after ms, at least 1, and keeps the earliest one pending: with 800 ms
        // left on the timer, a request for 300 restarts it at 300, while a request for 900 changes
        // nothing.
        const int wait = int(std::max<qint64>(1, ms));
        if (!m_catchUp.isActive() || m_catchUp.remainingTime() > wait) m_catchUp.start(wait);
    };
    std::optional<qint64> used;
    if (speed && *speed >= 1) {
        // Remembered with its time, so that a short gap in the reported speed does not make the
        // figure flicker.
        m_lastSpeed = speed;
        m_lastSpeedAt = at;
        used = speed;
    } else if (m_lastSpeed && m_lastSpeedAt.msecsTo(at) < kSpeedHoldMs) {
        used = m_lastSpeed;
        // The timer fires when the hold runs out, so the old speed disappears even if the store
        // sends no further signal.
        catchUpIn(kSpeedHoldMs - m_lastSpeedAt.msecsTo(at));
    } else {
        m_lastSpeed.reset();
    }
    if (used) {
        const QString compact = _compactSpeed(used);
        if (!compact.isEmpty()) text += u" · "_s + compact;
    }
    // Text that already shows needs no new time stamp. A changed text replaces it only when
    // nothing is shown yet or kLabelThrottleMs has passed since the last replacement.
    if (text != m_shownLabel) {
        // With no earlier change recorded, the throttle period counts as already over.
        const qint64 since = m_shownChangedAt.isValid() ? m_shownChangedAt.msecsTo(at) : kLabelThrottleMs;
        if (m_shownLabel.isEmpty() || since >= kLabelThrottleMs) {
            m_shownLabel = text;
            m_shownChangedAt = at;
        } else {
            // Held back, but only until the throttle period ends: the latest state then shows
            // even when no further progress arrives.
            catchUpIn(kLabelThrottleMs - since);
        }
    }
    // During the throttle this is the older text, so refresh() compares equal labels and can stay
    // silent.
    return m_shownLabel.isEmpty() ? text : m_shownLabel;
}

QString GlobalDownloadFABModel::_compactSpeed(std::optional<qint64> bytesPerSecond)
{
    // Empty means there is no speed to show, and callers then leave out the separator too.
    if (!bytesPerSecond || *bytesPerSecond <= 0) return {};
    const qint64 bps = *bytesPerSecond;
    if (bps < 1024) return QString::number(bps) + u" B/s"_s;
    // Units step by 1024: 1572864 gives "1.5 MB/s", while kilobytes are rounded to whole numbers,
    // so 2100 gives "2 KB/s".
    if (bps >= 1048576) return QString::number(double(bps) / 1048576.0, 'f', 1) + u" MB/s"_s;
    return QString::number(std::lround(double(bps) / 1024.0)) + u" KB/s"_s;
}

QString GlobalDownloadFABModel::_formatTime(std::optional<qint64> seconds)
{
    // Zero reads as "calculating" as well, which also covers an estimated end that has already
    // passed, because secondsUntil() cuts it to 0.
    if (!seconds || *seconds <= 0) return AppLocalizations::instance().text(u"calculating"_s);
    const qint64 s = *seconds;
    if (s < 60) return QString::number(s) + u's';
    // Hours keep one decimal and minutes none: 5400 gives "1.5h" and 100 gives "2m".
    if (s >= 3600) return QString::number(double(s) / 3600.0, 'f', 1) + u'h';
    return QString::number(double(s) / 60.0, 'f', 0) + u'm';
}

QString GlobalDownloadFABModel::_formatSpeed(std::optional<double> bytesPerSecond)
{
    // Written as a negated comparison so that NaN is caught too. Unlike _compactSpeed(), this
    // always returns some text, since the details have a fixed row for the speed.
    if (!bytesPerSecond || !(*bytesPerSecond > 0)) return AppLocalizations::instance().text(u"calculating"_s);
    const double bps = *bytesPerSecond;
    if (bps < 1024) return QString::number(bps, 'f', 0) + u" B/s"_s;
    if (bps >= 1048576) return QString::number(bps / 1048576.0, 'f', 1) + u" MB/s"_s;
    // One decimal here, where the compact form rounds to whole kilobytes: 1536 gives "1.5 KB/s".
    return QString::number(bps / 1024.0, 'f', 1) + u" KB/s"_s;
}

QString GlobalDownloadFABModel::_fmt(std::optional<qint64> bytes)
{
    // An unknown size shows a dash, while a known zero goes on to show "0 B".
    if (!bytes) return u"—"_s;
    const double b = double(*bytes);
    if (*bytes < 1024) return QString::number(*bytes) + u" B"_s;
    if (*bytes < 1048576) return QString::number(b / 1024.0, 'f', 1) + u" KB"_s;
    // Tested before falling through to megabytes, and with two decimals: 1610612736 gives "1.50
    // GB".
    if (*bytes >= 1073741824) return QString::number(b / 1073741824.0, 'f', 2) + u" GB"_s;
    return QString::number(b / 1048576.0, 'f', 1) + u" MB"_s;
}

std::optional<qint64> GlobalDownloadFABModel::secondsUntil(const QVariant &isoTime, const QDateTime &now)
{
    const QString text = isoTime.toString();
    if (text.isEmpty()) return std::nullopt;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Text that is not an ISO time counts as no estimate rather than as zero seconds.
    if (!at.isValid()) return std::nullopt;
    return std::max<qint64>(0, now.secsTo(at));
}

void GlobalDownloadFABModel::openDetail()
{
    if (m_source.isEmpty()) return;
    // A copy, not a link to the current source: the details keep their kind and id when refresh()
    // later selects another download.
    m_detailKind = m_source;
    m_detailId = m_sourceId;
    Q_EMIT changed();
}

void GlobalDownloadFABModel::closeDetail()
{
    if (m_detailKind.isEmpty()) return;
    m_detailKind.clear();
    m_detailId.clear();
    Q_EMIT changed();
}

QVariantMap GlobalDownloadFABModel::detail() const
{
    // The kinds are the source names refresh() sets, so a new source needs a branch here too.
    // Closed details give an empty map.
    if (m_detailKind == u"job") return jobDetail();
    if (m_detailKind == u"local") return localDetail();
    if (m_detailKind == u"sdAsset") return sdAssetDetail();
    if (m_detailKind == u"lmStudio") return lmStudioDetail();
    return {};
}

QVariantMap GlobalDownloadFABModel::jobDetail() const
{
    const ModelDownloadService *engine = jobs();
    const std::optional<ModelDownloadJob> job = engine ? engine->job(m_detailId) : std::nullopt;
    // The engine no longer knowing the job and the job having stopped being active both read as
    // finished.
    if (!job || !job->isActive())
        return {{u"kind"_s, u"job"_s},
                {u"finished"_s, true},
                {u"text"_s, AppLocalizations::instance().text(u"downloadFinished"_s)}};
    QString line = fabPercentOneDecimal(job->progress);
    if (job->bytesPerSecond >= 1) line += u"  ·  "_s + _compactSpeed(job->bytesPerSecond);
    // A fraction of -1 marks progress that is not known yet, as distinct from a real share.
    // Cancelling is not offered, in line with cancelDetail(), which has no branch for jobs.
    return {{u"kind"_s, u"job"_s},
            {u"finished"_s, false},
            {u"title"_s, job->displayName},
            {u"fraction"_s, job->progress > 0 ? job->progress : -1.0},
            {u"line"_s, line},
            {u"canCancel"_s, false}};
}

namespace
{

// A download gone from its store (or ready) reads as finished in the details.
QVariantMap finishedStoreDetail(const QString &kind)
{
    return {{u"kind"_s, kind},
            {u"finished"_s, true},
            {u"text"_s, AppLocalizations::instance().text(u"downloadFinished"_s)}};
}

// An on-device model's or an image asset's download as the details show it:
// the stores' entries carry the same progress fields under their own records.
template <typename Entry>
QVariantMap storeDownloadDetail(const QString &kind, const Entry &entry, qint64 statedBytes, const QString &status,
                                const QString &title, bool downloading, bool failed)
{
    // The total reported by the download takes precedence; the size stated in the model's or
    // asset's record only fills in until there is one.
    const qint64 total = entry.bytesTotal.value_or(statedBytes);
    QString line = fabPercentOneDecimal(entry.progress) + u"  ·  "_s +
                   GlobalDownloadFABModel::_fmt(entry.bytesDownloaded) + u" / "_s + GlobalDownloadFABModel::_fmt(total);
    if (entry.bytesPerSecond >= 1) line += u"  ·  "_s + GlobalDownloadFABModel::_compactSpeed(entry.bytesPerSecond);
    QVariantMap detail{{u"kind"_s, kind},
                       {u"finished"_s, false},
                       {u"status"_s, status},
                       {u"title"_s, title},
                       {u"fraction"_s, entry.progress > 0 ? entry.progress : -1.0},
                       {u"line"_s, line},
                       {u"canCancel"_s, downloading}};
    // The key exists only for a failed download, and holds an empty string when the entry carries
    // no message.
    if (failed) detail[u"error"_s] = entry.errorMessage.value_or(QString());
    return detail;
}

} // namespace

QVariantMap GlobalDownloadFABModel::localDetail() const
{
    const LocalModelDownloadService *store = localModels();
    const std::optional<LocalModelEntry> entry = store ? store->entryById(m_detailId) : std::nullopt;
    // Only a missing entry or store reads as finished here; a failed entry is still present and
    // shows its error.
    if (!entry) return finishedStoreDetail(u"local"_s);
    // Widened before multiplying, because a stated size of 4096 MB is 4294967296 bytes, more than
    // 32 bits hold.
    return storeDownloadDetail(u"local"_s, *entry, qint64(entry->info.sizeMb) * 1048576, toString(entry->status),
                               entry->info.displayName, entry->status == LocalModelStatus::downloading,
                               entry->status == LocalModelStatus::failed);
}

QVariantMap GlobalDownloadFABModel::sdAssetDetail() const
{
    const std::optional<LocalSdAssetEntry> entry = LocalSdAssetDownloadService::instance().entryById(m_detailId);
    // A ready asset can still have an entry, so its status is checked besides its absence.
    if (!entry || entry->status == LocalSdAssetStatus::ready) return finishedStoreDetail(u"sdAsset"_s);
    return storeDownloadDetail(u"sdAsset"_s, *entry, qint64(entry->sdAsset.sizeMb) * 1048576,
                               localSdAssetStatusName(entry->status), entry->sdAsset.displayName,
                               entry->status == LocalSdAssetStatus::downloading,
                               entry->status == LocalSdAssetStatus::failed);
}

QVariantMap GlobalDownloadFABModel::lmStudioDetail() const
{
    AppLocalizations &l10n = AppLocalizations::instance();
    const QVariantMap status =
        m_settings ? m_settings->lmStudioDownloads().status().value_or(QVariantMap()) : QVariantMap();
    QString state = status.value(u"status"_s).toString();
    if (state.isEmpty()) state = u"downloading"_s;
    const std::optional<qint64> done = fabMapInteger(status, u"downloaded_bytes"_s);
    const std::optional<qint64> total = fabMapInteger(status, u"total_size_bytes"_s);
    // Falls back to 0 rather than -1, so the line reads "0.0%" while the sizes are unknown.
    const double fraction = done && total && *total >= 1 ? double(*done) / double(*total) : 0.0;
    std::optional<double> speed;
    // Read as a double instead of through fabMapInteger(), which would round a speed of 0.4 down
    // to 0. A value that is not a number converts to 0 and shows as "calculating".
    if (const QVariant value = status.value(u"bytes_per_second"_s); value.isValid() && !value.isNull())
        speed = value.toDouble();
    const QVariantList rows{
        fabDetailRow(l10n.text(u"progressLabel"_s), _fmt(done) + u" / "_s + _fmt(total)),
        fabDetailRow(l10n.text(u"speedLabel"_s), _formatSpeed(speed)),
        fabDetailRow(l10n.text(u"etaLabel"_s),
                     _formatTime(secondsUntil(status.value(u"estimated_completion"_s), now()))),
        fabDetailRow(l10n.text(u"statusLabel"_s), state),
    };
    // Both spellings of the cancelled state count as ended. An ended download only loses its
    // cancel option; finished stays false, so the rows with the last status remain.
    const bool ended = state == u"completed" || state == u"failed" || state == u"cancelled" || state == u"canceled";
    return {{u"kind"_s, u"lmStudio"_s}, {u"finished"_s, false},    {u"title"_s, l10n.text(u"downloadProgress"_s)},
            {u"status"_s, state},       {u"fraction"_s, fraction}, {u"line"_s, fabPercentOneDecimal(fraction)},
            {u"rows"_s, rows},          {u"canCancel"_s, !ended}};
}

void GlobalDownloadFABModel::cancelDetail()
{
    // Both are copied first because closeDetail() clears them.
    const QString kind = m_detailKind;
    const QString id = m_detailId;
    closeDetail();
    // The service is looked up again, since the details can outlive the services they were opened
    // with.
    if (kind == u"local" && localModels()) localModels()->cancel(id);
    if (kind == u"lmStudio") cancelLmStudio();
    if (kind == u"sdAsset") LocalSdAssetDownloadService::instance().cancel(id);
}

void GlobalDownloadFABModel::cancelLmStudio()
{
    if (!m_settings) return;
    // The model and settings are parameters, not captures, so they live in the coroutine frame
    // after this temporary lambda is gone.
    [](QPointer<GlobalDownloadFABModel> self, QPointer<SettingsProvider> settings) -> QCoro::Task<void> {
        const bool ok = co_await settings->lmStudioDownloads().cancel();
        // The model may be destroyed during the wait; the notice is then dropped, though the
        // cancel request has already been made.
        if (!self) co_return;
        const QString key = ok ? u"downloadCancelled"_s : u"downloadCancelFailed"_s;
        Q_EMIT self->notice(AppLocalizations::instance().text(key), ok);
    }(this, m_settings);
}
