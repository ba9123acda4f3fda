#pragma once

#include "services/imagegen/LocalSdAsset.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

#include <qcoro/qcorotask.h>

class Preferences;
class ServerHttpClient;

// The on-device image assets on this machine: one entry per asset that was
// ever fetched, kept in the preferences under "local_sd_assets_v1", with the
// files in the documents folder's "local_sd_models" (a folder per kind, in it
// one per asset named by its disk slug).
// Downloads list the asset's repository on the model hub and fetch its files
// through the shared download engine. Notifies on every change of an entry.
class LocalSdAssetDownloadService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kPreferenceKey = "local_sd_assets_v1";
    static constexpr const char *kFolderName = "local_sd_models";

    static LocalSdAssetDownloadService &instance();

    // Once per run: loads the stored entries, demotes ready ones whose files
    // are gone and restarts downloads a quit interrupted.
    QCoro::Task<void> init();
    // All entries, in the order they were first stored.
    QList<LocalSdAssetEntry> entries() const { return m_entries; }
    std::optional<LocalSdAssetEntry> entryById(const QString &id) const;

    // Runs to the end of the asset's download; the entry shows how it went.
    QCoro::Task<void> download(LocalSdAssetSpec sdAsset);
    // Stops a download: the entry returns to notDownloaded at once and its
    // unfinished files go.
    QCoro::Task<void> cancel(QString id);
    // Removes the asset's files (only inside the assets folder) and its entry.
    QCoro::Task<void> remove(QString id);
    // Bytes on disk of the ready assets, counted on the thread pool; never fails.
    QCoro::Task<qint64> totalDiskBytes() const;

    // The assets folder, created when missing.
    QString assetsRoot() const;
    // Where an asset lies: root / kind / disk slug, and for a one-file asset the
    // file's name in that folder; none when it would lead outside the assets folder.
    std::optional<QString> targetPathFor(const LocalSdAssetSpec &sdAsset) const;
    // The folder the asset's files go to (the target, or the one file's folder).
    std::optional<QString> ownFolderFor(const LocalSdAssetSpec &sdAsset) const;
    // Whether a repository file is worth fetching: no read-me, licence, sample
    // picture, training or other runtimes' weights, or Core ML analytics.
    static bool isWantedFile(const QString &path);
    // Whether a file holds model weights.
    static bool isWeightFile(const QString &path);
    // Of a listing that has the UNet split in two chunks, the one-piece UNet
    // bundles go (they are the same model again).
    static QStringList withoutRedundantUnetBundles(const QStringList &paths);
    // Why a downloaded Core ML pipeline folder cannot run, none when it is whole.
    static std::optional<QString> coreMlProblem(const QString &folder);

    // Tests: forget everything; read and write the given store (none: the app's).
    void resetForTesting(Preferences *preferences = nullptr);
    void setEntriesForTesting(QList<LocalSdAssetEntry> entries)
    {
        m_entries = std::move(entries);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    struct HubFile {
        QString path; // inside the repository
        std::optional<qint64> size;
        std::optional<QString> sha256;
    };
    struct SpeedSample {
        QElapsedTimer clock;
        qint64 bytes = 0;
    };

    explicit LocalSdAssetDownloadService(QObject *parent = nullptr);
    Preferences &preferences() const;
    void persist();
    void notify() { Q_EMIT changed(); }
    LocalSdAssetEntry *find(const QString &id);
    LocalSdAssetEntry &entryFor(const LocalSdAssetSpec &sdAsset);
    void setFailed(const QString &id, const QString &message);
    void touchSpeed(LocalSdAssetEntry &entry);
    QCoro::Task<void> fetchAsset(LocalSdAssetSpec sdAsset);
    QCoro::Task<QList<HubFile>> listRepository(ServerHttpClient *client, QString repo, QString folder);
    static void removeInside(const QString &root, const QString &path);
    // A stored path that lies inside the assets folder and exists; none otherwise.
    std::optional<QString> storedPathInside(const std::optional<QString> &path) const;

    Preferences *m_preferences = nullptr;
    QList<LocalSdAssetEntry> m_entries;
    // Stored entries that could not be read, written back unchanged.
    QList<nlohmann::ordered_json> m_unreadStored;
    QHash<QString, SpeedSample> m_speed;
    // Asset id to the download run that owns it; a cancel takes it away.
    QHash<QString, quint64> m_runs;
    quint64 m_nextRun = 0;
    bool m_initStarted = false;
};
