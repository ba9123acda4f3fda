#pragma once

#include "models/LocalModelSpec.h"
#include "services/ondevice/models/LocalModelEntry.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class Preferences;
class ServerHttpClient;

// A refused or impossible store operation (an import that cannot be made, a
// path that would leave the models folder); the text is shown as it is.
class LocalModelStoreError : public std::runtime_error
{
public:
    explicit LocalModelStoreError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The on-device model store: one entry per model on this machine (catalogue
// downloads, hub downloads and imports), kept in the preferences, with the
// files under the documents folder's "local_models". Downloads go through the
// shared download engine. Notifies on every change of an entry.
//
// The engines find a ready model's files through readyModelPath() (the GGUF
// file, or the MLX folder) and readyMmprojPath() (the vision projector).
class LocalModelDownloadService : public QObject
{
    Q_OBJECT
public:
    // Tests: fetches one model instead of the engine; reports progress (0..1,
    // bytes per second) and ends with an error text, empty on success.
    using Downloader =
        std::function<QCoro::Task<QString>(LocalModelSpec info, std::function<void(double, qint64)> progress)>;

    static constexpr const char *kPreferenceKey = "local_models_v1";
    // The stored entry's key for its model record (a stored format: never renamed).
    static constexpr const char *kStoredModelKey = "model";

    static LocalModelDownloadService &instance();

    QCoro::Task<void> init();
    QList<LocalModelEntry> entries() const { return m_entries; }
    QList<LocalModelEntry> readyEntries() const;
    std::optional<LocalModelEntry> entryById(const QString &id) const;
    // The current catalogue row of the entry's model, else the entry's own record.
    static LocalModelSpec effectiveSpec(const LocalModelEntry &entry);
    bool anyDownloading() const;
    // Bytes on disk of the ready models, walked off the UI thread; never fails.
    QCoro::Task<qint64> totalDiskBytes() const;
    // The same for the given paths (files, or folders counted without following links).
    static qint64 diskBytesOf(const QStringList &paths);

    // For the engines: the absolute path of a ready model's GGUF file (or MLX
    // folder) and of its vision projector when that file is on disk.
    std::optional<QString> readyModelPath(const QString &id) const;
    std::optional<QString> readyMmprojPath(const QString &id) const;

    // Runs to the end of the download; the entry shows how it went.
    QCoro::Task<void> download(LocalModelSpec info);
    // Stops a download: the entry returns to notDownloaded.
    QCoro::Task<void> cancel(QString id);
    // Removes a model and its file (or folder) inside the models folder.
    QCoro::Task<void> deleteModel(QString id);

    // The models folder, created when missing.
    QString modelsRoot() const;
    // The GGUF file or the MLX folder of a model; none when the record's names
    // would lead outside the models folder.
    std::optional<QString> targetPathFor(const LocalModelSpec &modelInfo) const;
    std::optional<QString> mmprojPathFor(const LocalModelSpec &modelInfo) const;
    // Downloads the projector when it is missing; throws when that fails.
    QCoro::Task<std::optional<QString>> ensureMmproj(LocalModelSpec modelInfo);
    static QString _hfResolveUrl(const QString &repo, const QString &filePath);

    // A path below root for a relative path from outside (a hub listing, a
    // user's reference, a projector name): none for absolute paths, "..",
    // or a way through a symbolic link that leads out of root.
    static std::optional<QString> containedPath(const QString &root, const QString &relative);
    static bool _isWantedMlxFile(const QString &path);
    static QString _friendlyDownloadError(const QString &text);

    // Imports.
    QCoro::Task<LocalModelSpec> importFromFile(QString path);
    QCoro::Task<LocalModelSpec> addCustomFromHuggingFace(QString reference);
    QCoro::Task<LocalModelSpec> importMlxFromDirectory(QString path);
    static QString _extractQuant(const QString &name);
    QString _uniqueImportId(const QString &name) const;
    QCoro::Task<QString> _pickDefaultGgufFile(QString repo);
    static qint64 _copyMlxTree(const QString &source, const QString &target);
    static bool _validateMlxLayout(const QString &folder);

    void setDownloaderForTesting(Downloader downloader) { m_downloader = std::move(downloader); }
    // Tests: forget everything; read and write the given store (none: the app's).
    void resetForTesting(Preferences *preferences = nullptr);
    void setEntriesForTesting(QList<LocalModelEntry> entries)
    {
        m_entries = std::move(entries);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    struct SpeedSample {
        QElapsedTimer clock;
        qint64 bytes = 0;
    };

    explicit LocalModelDownloadService(QObject *parent = nullptr);
    Preferences &preferences() const;
    void persist();
    void notify() { Q_EMIT changed(); }
    LocalModelEntry *find(const QString &id);
    LocalModelEntry &entryFor(const LocalModelSpec &modelInfo);
    void putEntry(const LocalModelEntry &entry);
    void setFailed(const QString &id, const QString &message);
    // Adds (or replaces) the ready entry of an imported model, persists, notifies.
    void addReadyImport(const LocalModelSpec &modelInfo, const QString &localPath);

    QCoro::Task<void> _downloadGguf(LocalModelSpec model);
    QCoro::Task<void> _downloadMlxRepo(LocalModelSpec model);
    QCoro::Task<void> _downloadWithTestHook(LocalModelSpec model);
    struct HfFile {
        QString path;
        std::optional<qint64> size;
    };
    QCoro::Task<QList<HfFile>> _listHfRepoFiles(ServerHttpClient *client, QString repo);
    void _touchSpeed(LocalModelEntry &entry);
    // The size the server gives for a file (a HEAD request, at most 10 s); none when unknown.

    Preferences *m_preferences = nullptr;
    Downloader m_downloader;
    QList<LocalModelEntry> m_entries;
    QHash<QString, SpeedSample> m_speed;
    bool m_initStarted = false;
};
