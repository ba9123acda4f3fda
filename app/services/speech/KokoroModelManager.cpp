/*
 * Installs, finds and removes the speech model packs, each in a folder named by its asset id below
 * modelsRoot(). A download unpacks into a staging folder beside the packs, and moveStagedPack()
 * swaps the result in by renaming. Whether a pack is ready is read from its folder at each call
 * rather than remembered, while the state of a running download comes from ModelDownloadService.
 * The signals tell listeners when to ask again.
 */
#include "services/speech/KokoroModelManager.h"

#include "l10n/L10nText.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/storage/AppPaths.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <vector>

namespace
{
// The pack ids the manager watches, in the order progress is read.
const char *const kWatchedPacks[] = {"kokoro-en-v0_19", "kokoro-multi-lang-v1_0",
                                     "vits-piper-de_DE-thorsten-medium-fp16", "vits-piper-ru_RU-irina-medium-fp16"};

// An interrupted job is not active: isDownloading() ignores it, and resumeInterruptedDownloads()
// picks it up.
bool isActiveStatus(ModelDownloadJobStatus status)
{
    return status == ModelDownloadJobStatus::queued || status == ModelDownloadJobStatus::downloading ||
           status == ModelDownloadJobStatus::extracting;
}

// The folder of the staging tree that holds the pack: the staging folder
// itself, or the one folder the archive put everything in.
QString packRootIn(const QString &staging)
{
    const QDir dir(staging);
    const QStringList files = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // An archive holding just one top folder yields that folder; a file beside it, or a second
    // folder, means the staging folder is the pack itself. Hidden entries are not listed, so they
    // do not count.
    if (files.isEmpty() && folders.size() == 1) return dir.filePath(folders.first());
    return staging;
}
} // namespace

KokoroModelManager &KokoroModelManager::instance()
{
    static KokoroModelManager manager;
    return manager;
}

KokoroModelManager::KokoroModelManager(QObject *parent) : QObject(parent) {}

QString KokoroModelManager::modelsRoot()
{
    const QString root = QDir(AppPaths::supportDir()).filePath(QStringLiteral("tts_models"));
    QDir().mkpath(root);
    return root;
}

// Creates the folder as well, so its existence does not show that a pack is installed; ask
// isAssetReady() for that.
QString KokoroModelManager::getAssetPath(const QString &assetId) const
{
    const QString path = QDir(modelsRoot()).filePath(assetId);
    QDir().mkpath(path);
    return path;
}

bool KokoroModelManager::isAssetReady(const QString &assetId) const
{
    const auto asset = TtsLanguageCatalog::assetById(assetId);
    // An unknown id stops at the first test, before getAssetPath() would create a folder for it.
    return asset && TtsLanguageCatalog::looksLikeModelDir(getAssetPath(assetId), *asset);
}

// Prefers the current pack and accepts the legacy one when only that is installed. An unknown
// language and one without a usable pack both give nullopt.
std::optional<QString> KokoroModelManager::resolveAssetId(const QString &language) const
{
    const auto entry = TtsLanguageCatalog::byId(language);
    if (!entry) return std::nullopt;
    if (isAssetReady(entry->assetId)) return entry->assetId;
    if (entry->legacyAssetId && isAssetReady(*entry->legacyAssetId)) return entry->legacyAssetId;
    return std::nullopt;
}

QList<QPair<QString, bool>> KokoroModelManager::languageReadyMap() const
{
    // A list of pairs keeps the catalogue's order, which a map sorted by id would lose.
    QList<QPair<QString, bool>> out;
    for (const TtsLanguageSpec &row : TtsLanguageCatalog::languages())
        out.append({row.id, isLanguageReady(row.id)});
    return out;
}

bool KokoroModelManager::isModelReady() const
{
    for (const TtsLanguageSpec &row : TtsLanguageCatalog::languages())
        if (isLanguageReady(row.id)) return true;
    return false;
}

// The first ready pack in the order of kWatchedPacks. With none ready it still returns a folder,
// which may be empty, so a path from here is no proof of a model.
QString KokoroModelManager::getModelPath() const
{
    for (const char *id : kWatchedPacks)
        if (isAssetReady(QString::fromLatin1(id))) return getAssetPath(QString::fromLatin1(id));
    return getAssetPath(QStringLiteral("kokoro-en-v0_19"));
}

QString KokoroModelManager::emptyLexiconPath() const
{
    const QString path = QDir(modelsRoot()).filePath(QStringLiteral("empty-lexicon.txt"));
    if (!QFileInfo::exists(path)) {
        // Opening for writing creates the file and nothing is written, so it stays at zero bytes.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.close();
    }
    return path;
}

// The value is only signalled, not kept; downloadProgress() reads its own from the jobs.
void KokoroModelManager::putProgress(double value)
{
    Q_EMIT progressChanged(value);
}

namespace
{
// Holds the replacement for the rename step; while it is empty, moveStagedPack() uses QDir.
// Passing an empty function to setRenameForTesting() restores that.
std::function<bool(const QString &, const QString &)> &packRenameForTesting()
{
    static std::function<bool(const QString &, const QString &)> rename;
    return rename;
}
} // namespace

void KokoroModelManager::setRenameForTesting(std::function<bool(const QString &, const QString &)> rename)
{
    packRenameForTesting() = std::move(rename);
}

bool KokoroModelManager::moveStagedPack(const QString &staging, const TtsAssetSpec &asset)
{
    // The staging folder holds this archive alone, so nothing else installed
    // can be taken for it; its content moves into the pack folder only when it
    // makes a usable pack, replacing what was there.
    const QString root = packRootIn(staging);
    if (!TtsLanguageCatalog::looksLikeModelDir(root, asset)) return false;
    const QString target = QDir(modelsRoot()).filePath(asset.id);
    // The installed pack steps aside first and goes only once the new one is
    // in place: a failed move leaves the old pack as it was.
    const QString aside = target + QStringLiteral(".replaced");
    // A folder left by an earlier run would stand in the way of the rename below.
    QDir(aside).removeRecursively();
    // Also true for an empty folder made by getAssetPath(), which is moved aside in the same way.
    const bool hadPack = QFileInfo::exists(target);
    const auto rename = [](const QString &from, const QString &to) {
        return packRenameForTesting() ? packRenameForTesting()(from, to) : QDir().rename(from, to);
    };
    if (hadPack && !rename(target, aside)) return false;
    // Staging and target both lie below modelsRoot(), so this renames a folder instead of copying
    // a large model.
    if (!rename(root, target)) {
        // Goes to QDir directly, so a test's replacement that fails the move does not also fail
        // the way back.
        if (hadPack) QDir().rename(aside, target);
        return false;
    }
    if (hadPack) QDir(aside).removeRecursively();
    return true;
}

QCoro::Task<bool> KokoroModelManager::downloadLanguage(QString language)
{
    const auto entry = TtsLanguageCatalog::byId(language);
    if (!entry) {
        m_lastError = QStringLiteral("Unknown TTS language: ") + language;
        co_return false;
    }
    if (isLanguageReady(entry->id)) co_return true;
    // Only the current pack is downloaded; the legacy one is used if present but not fetched.
    co_return co_await downloadAsset(entry->assetId);
}

// True means the pack is usable, whether it was just installed or already there. The reason for a
// failed attempt is left in m_lastError.
QCoro::Task<bool> KokoroModelManager::downloadAsset(QString assetId)
{
    const auto asset = TtsLanguageCatalog::assetById(assetId);
    if (!asset) {
        m_lastError = QStringLiteral("Unknown TTS asset: ") + assetId;
        co_return false;
    }
    // False here means that another call is already fetching the pack; m_lastError is left alone
    // because nothing failed.
    if (ModelDownloadService::instance().isJobActive(asset->jobId())) co_return false;
    if (isAssetReady(assetId)) co_return true;
    QPointer<KokoroModelManager> self(this);
    // Cleared now because the end of this method fills in a message only where none is set.
    m_lastError.reset();
    putProgress(0.0);
    const QString url = asset->url();
    if (!SpeechDownloads::isAllowedSource(QUrl(url))) {
        m_lastError = QString::fromLatin1(SpeechDownloads::kInsecureSourceMessage);
        co_return false;
    }
    const QString root = modelsRoot();
    const QString archive = QDir(root).filePath(assetId + QStringLiteral(".tar.bz2"));
    const QString staging = QDir(root).filePath(QStringLiteral(".staging-") + assetId);
    // Files left from an earlier unpacking would otherwise mix with the new ones and could pass
    // for part of the pack. The archive lies outside this folder and is not touched.
    QDir(staging).removeRecursively();
    // Ready only when this archive's own pack was put in place.
    auto placed = std::make_shared<bool>(false);
    bool ok = false;
    try {
        // A named task: GCC 12 destroys lambda temporaries inside co_await twice.
        QCoro::Task<bool> run = ModelDownloadService::instance().runArchive(
            archive, asset->title, staging, asset->jobId(),
            [self](const ModelDownloadJob &job) {
                if (self) self->putProgress(job.progress);
            },
            url,
            [self, placed, assetId]() -> QCoro::Task<bool> { co_return *placed &&self && self->isAssetReady(assetId); },
            [self, placed, staging, a = *asset]() -> QCoro::Task<void> {
                *placed = self && self->moveStagedPack(staging, a);
                co_return;
            },
            asset->sha256);
        ok = co_await std::move(run);
    } catch (const std::exception &error) {
        // The manager may have been destroyed during the wait, so this is checked before
        // m_lastError is written.
        if (!self) co_return false;
        qWarning().noquote() << QStringLiteral("KokoroModelManager: Download failed: ") +
                                    QString::fromUtf8(error.what());
        m_lastError = QString::fromUtf8(error.what());
        ok = false;
    }
    if (!self) co_return false;
    // If the archive had a single top folder, that folder was moved out and the empty shell
    // remains; if the staging folder itself became the pack, there is nothing left to remove.
    QDir(staging).removeRecursively();
    if (ok) {
        putProgress(1.0);
        qInfo().noquote() << QStringLiteral("KokoroModelManager: ") + asset->title + QStringLiteral(" ready at ") +
                                 getAssetPath(assetId);
    } else {
        // An archive that did not unpack into a usable model is fetched anew
        // next time rather than unpacked again.
        QFile::remove(archive);
        // The most specific message wins: the exception's text, then the job's own, then the
        // general translated one.
        if (!m_lastError) {
            const auto job = ModelDownloadService::instance().job(asset->jobId());
            m_lastError = job && job->errorMessage ? *job->errorMessage : l10nText("voiceDownloadFailed");
        }
        putProgress(0.0);
    }
    // Sent after a failed attempt too; the early returns above do not reach it.
    Q_EMIT assetsChanged();
    co_return ok;
}

void KokoroModelManager::deleteAsset(const QString &assetId)
{
    // Built by hand because getAssetPath() would create the folder that is about to go.
    const QString path = QDir(modelsRoot()).filePath(assetId);
    if (QFileInfo::exists(path)) QDir(path).removeRecursively();
    Q_EMIT assetsChanged();
}

void KokoroModelManager::deleteLanguage(const QString &language)
{
    const auto entry = TtsLanguageCatalog::byId(language);
    if (!entry) return;
    deleteAsset(entry->assetId);
    // Without this, resolveAssetId() would still find the legacy pack and the language would stay
    // available.
    if (entry->legacyAssetId) deleteAsset(*entry->legacyAssetId);
}

void KokoroModelManager::deleteModel()
{
    // Goes through the whole catalogue, not just the watched packs, and sends assetsChanged once
    // for each asset.
    for (const TtsAssetSpec &asset : TtsLanguageCatalog::assets())
        deleteAsset(asset.id);
    putProgress(0.0);
}

double KokoroModelManager::downloadProgress() const
{
    for (const char *id : kWatchedPacks) {
        // This key has to equal the asset's jobId(), under which downloadAsset() starts the job.
        const auto job = ModelDownloadService::instance().job(QStringLiteral("asset:") + QString::fromLatin1(id));
        if (job && isActiveStatus(job->status)) return job->progress;
    }
    return 0.0;
}

bool KokoroModelManager::isDownloading() const
{
    for (const char *id : kWatchedPacks) {
        const auto job = ModelDownloadService::instance().job(QStringLiteral("asset:") + QString::fromLatin1(id));
        if (job && isActiveStatus(job->status)) return true;
    }
    return false;
}

QCoro::Task<void> KokoroModelManager::resumeInterruptedDownloads()
{
    // Side by side: one pack's long download holds no other back.
    std::vector<QCoro::Task<bool>> running;
    for (const char *id : kWatchedPacks) {
        const QString assetId = QString::fromLatin1(id);
        const auto job = ModelDownloadService::instance().job(QStringLiteral("asset:") + assetId);
        // Only interrupted jobs are taken up again; one that ended in another state waits for a
        // new request.
        if (!job || job->status != ModelDownloadJobStatus::interrupted) continue;
        // A QCoro task starts running when it is called, so the downloads are under way here and
        // the loop below only waits for them.
        running.push_back(downloadAsset(assetId));
    }
    for (QCoro::Task<bool> &download : running) {
        // Caught for each task separately, so that one failure does not end the wait for the
        // others.
        try {
            co_await download;
        } catch (const std::exception &error) {
            qWarning().noquote() << QStringLiteral("Kokoro download did not resume: ") +
                                        QString::fromUtf8(error.what());
        }
    }
}
