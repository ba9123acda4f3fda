#pragma once

#include "screens/ScreenServices.h"
#include "services/imagegen/LocalSdAsset.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class LocalSdAssetDownloadService;
class SettingsProvider;
struct AppSettings;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The on-device image assets page: the storage banner, the machine line, the
// search and kind filter, and one row per catalogue asset with its state and
// actions. The rows follow the asset store; the disk-use count runs on the
// thread pool, one at a time with at most one more queued behind it.
class LocalSdModelsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(ScreenServices *services READ services WRITE setServices NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString storageText READ storageText NOTIFY changed)
    // "<machine> · 16 GB RAM", empty until the machine is known.
    Q_PROPERTY(QString deviceLine READ deviceLine NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    // "", "checkpoint", "lora" or "vae".
    Q_PROPERTY(QString kindFilter READ kindFilter WRITE setKindFilter NOTIFY changed)

public:
    enum Role {
        AssetIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        KindRole,
        KindIconRole,
        SubtitleRole,
        HasDescriptionRole,
        TightRole,
        ActiveRole,
        StatusRole,   // "notDownloaded", "downloading", "ready", "failed"
        ProgressRole, // 0..1, or -1 while unknown (an indeterminate bar)
        CanActivateRole,
        ErrorRole,
    };

    explicit LocalSdModelsModel(QObject *parent = nullptr);
    ~LocalSdModelsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    ScreenServices *services() const { return m_services; }
    void setServices(ScreenServices *services);
    bool loading() const { return m_loading; }
    QString storageText() const { return formatSdAssetBytes(m_totalBytes); }
    qint64 totalBytes() const { return m_totalBytes; }
    QString deviceLine() const;
    QString query() const { return m_query; }
    void setQuery(const QString &text);
    QString kindFilter() const;
    void setKindFilter(const QString &kind);

    // Loads the store, the disk use and the machine; the page calls it once.
    Q_INVOKABLE void start();
    // The "Tight fit" question for an asset, empty when it fits.
    Q_INVOKABLE QString tightFitText(const QString &id) const;
    // The delete question's text.
    Q_INVOKABLE QString deleteText(const QString &id) const;
    // The actions, after the page's questions were answered.
    Q_INVOKABLE void download(const QString &id);
    Q_INVOKABLE void cancel(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    Q_INVOKABLE void activate(const QString &id);

    // The ids shown, in order.
    QStringList shownIds() const;
    std::optional<DeviceCapability> device() const { return m_device; }
    // Disk-use counts started since creation (the coalescing keeps it low).
    int diskCountsStarted() const { return m_countsStarted; }

    QCoro::Task<void> removeAsync(QString id);
    QCoro::Task<void> activateAsync(QString id);

Q_SIGNALS:
    void changed();
    // A short message for the snack bar.
    void notice(const QString &text);

private:
    struct Tile {
        LocalSdAssetSpec sdAsset;
        std::optional<LocalSdAssetEntry> entry;
        bool active = false;
        ModelFit fit = ModelFit::runs;
    };

    LocalSdAssetDownloadService &store() const;
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> countDisk();
    void refreshStorage();
    void rebuild();
    std::optional<QString> activeCheckpointId() const;
    QVariant tileData(const Tile &tile, int role) const;

    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_settingsConnection;
    QPointer<ScreenServices> m_services;
    QMetaObject::Connection m_storeConnection;
    QList<Tile> m_tiles;
    std::optional<DeviceCapability> m_device;
    std::optional<SdAssetKind> m_kind;
    QString m_query;
    qint64 m_totalBytes = 0;
    bool m_loading = true;
    bool m_started = false;
    bool m_counting = false;
    bool m_countQueued = false;
    int m_countsStarted = 0;
};
