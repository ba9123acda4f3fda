/*
 * Keeps the speech recognition models on disk: it knows the catalogue, tracks the selected model,
 * and downloads, installs, finds and deletes model folders. A download unpacks into a staging
 * folder, and moveStagedModel() swaps the result into the model's own folder by renames, so an
 * archive that fails leaves the installed model usable. Readiness is not stored anywhere; it is
 * read from the files by resolveOnnxPaths() whenever it is asked for. Coroutines hold a QPointer
 * to the manager and check it after a wait before they touch members.
 */
#include "services/speech/WhisperModelManager.h"

#include "l10n/L10nText.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/storage/AppPaths.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <vector>

namespace
{
QString whisperFileNameLower(const QString &path)
{
    return QFileInfo(path).fileName().toLower();
}

// Expects a name already in lower case, as whisperFileNameLower() gives it. "tokens.txt" and
// "tiny-tokens.txt" match; "mytokens.txt" does not.
bool isWhisperTokensFile(const QString &name)
{
    return name == u"tokens.txt" || name.endsWith(u"-tokens.txt") || name.endsWith(u"_tokens.txt");
}

// A later file replaces the taken one only when it is the ".int8." form and the taken one is not.
bool preferInt8Onnx(const QString &taken, const QString &candidate)
{
    return candidate.contains(u".int8.") && !taken.contains(u".int8.");
}

// Holds the replacement rename in a function-local static, so it exists from the first use on.
// While the function is empty, renameWhisperFolder() uses the file system.
std::function<bool(const QString &, const QString &)> &whisperFolderRename()
{
    static std::function<bool(const QString &, const QString &)> rename;
    return rename;
}

bool renameWhisperFolder(const QString &from, const QString &to)
{
    if (const auto &rename = whisperFolderRename()) return rename(from, to);
    return QDir().rename(from, to);
}
} // namespace

void WhisperModelManager::setFolderRenameForTesting(std::function<bool(const QString &, const QString &)> rename)
{
    whisperFolderRename() = std::move(rename);
}

// The folder name doubles as the archive name: "sherpa-onnx-whisper-tiny" is fetched as
// "sherpa-onnx-whisper-tiny.tar.bz2".
QString WhisperModelSpec::archiveUrl() const
{
    return SpeechDownloads::releaseUrl(QStringLiteral("asr-models"), folderName + QStringLiteral(".tar.bz2"));
}

WhisperModelManager &WhisperModelManager::instance()
{
    static WhisperModelManager manager;
    return manager;
}

WhisperModelManager::WhisperModelManager(QObject *parent) : QObject(parent) {}

// The list is built once and lives until the program ends, so rowFor() can return references into
// it. The first row is the last resort of selectedEntry() and rowFor(), so the list must not be
// empty.
const QList<WhisperModelSpec> &WhisperModelManager::catalogue()
{
    static const QList<WhisperModelSpec> rows = {
        {QStringLiteral("tiny"), QStringLiteral("Tiny"),
         QStringLiteral("Fastest · lightest · good for short clear speech"), QStringLiteral("~110 MB"),
         QStringLiteral("sherpa-onnx-whisper-tiny")},
        {QStringLiteral("base"), QStringLiteral("Base"), QStringLiteral("Better accuracy · still quick on most phones"),
         QStringLiteral("~200 MB"), QStringLiteral("sherpa-onnx-whisper-base")},
        {QStringLiteral("small"), QStringLiteral("Small"),
         QStringLiteral("Stronger on accents, quiet audio, and longer files"), QStringLiteral("~610 MB"),
         QStringLiteral("sherpa-onnx-whisper-small")},
        {QStringLiteral("medium"), QStringLiteral("Medium"), QStringLiteral("High accuracy · heavier than Small"),
         QStringLiteral("~1.8 GB"), QStringLiteral("sherpa-onnx-whisper-medium")},
        {QStringLiteral("turbo"), QStringLiteral("Large v3 Turbo"),
         QStringLiteral("Best big-model pick · much faster/smaller than full Large v3"), QStringLiteral("~800 MB"),
         QStringLiteral("sherpa-onnx-whisper-turbo")},
        {QStringLiteral("large-v3"), QStringLiteral("Large v3"),
         QStringLiteral("Highest accuracy · slowest · needs the most storage & RAM"), QStringLiteral("~3 GB"),
         QStringLiteral("sherpa-onnx-whisper-large-v3")},
    };
    return rows;
}

std::optional<WhisperModelSpec> WhisperModelManager::byId(const QString &id)
{
    for (const WhisperModelSpec &row : catalogue())
        if (row.id == id) return row;
    return std::nullopt;
}

QString WhisperModelManager::modelsRoot()
{
    return QDir(AppPaths::supportDir()).filePath(QStringLiteral("stt_models"));
}

QString WhisperModelManager::vadUrl()
{
    return SpeechDownloads::releaseUrl(QStringLiteral("asr-models"), QString::fromLatin1(kVadFileName));
}

WhisperModelSpec WhisperModelManager::selectedEntry() const
{
    if (auto row = byId(m_selectedId)) return *row;
    return catalogue().first();
}

void WhisperModelManager::setSelectedModelId(const QString &id)
{
    m_selectedId = byId(id) ? id : QString::fromLatin1(kDefaultModelId);
}

// Falls back in steps: the wanted id, then the selected model, then the first row. A caller
// therefore gets a valid row even for an unknown id.
const WhisperModelSpec &WhisperModelManager::rowFor(const std::optional<QString> &id) const
{
    const QString wanted = id.value_or(m_selectedId);
    for (const WhisperModelSpec &row : catalogue())
        if (row.id == wanted) return row;
    for (const WhisperModelSpec &row : catalogue())
        if (row.id == m_selectedId) return row;
    return catalogue().first();
}

// Creates the folder as a side effect, so even a readiness check leaves an empty folder behind.
// Code that must not create it, such as deleteModel() and moveStagedModel(), builds the path
// itself.
QString WhisperModelManager::modelDirectory(const WhisperModelSpec &model) const
{
    const QString dir = QDir(modelsRoot()).filePath(model.folderName);
    QDir().mkpath(dir);
    return dir;
}

// Lies under the same root as the installed models, which lets a finished model move into place by
// renaming instead of copying.
QString WhisperModelManager::stagingDirectory(const WhisperModelSpec &model) const
{
    return QDir(modelsRoot()).filePath(QStringLiteral(".staging-") + model.folderName);
}

// Walks the sorted files and returns paths only when tokens, encoder and decoder are all found; a
// missing or half-filled folder gives none. Of several encoders or decoders the first stays,
// unless a later one is the ".int8." form and the first is not. "tiny-encoder.int8.onnx" sorts
// before "tiny-encoder.onnx", so there the first simply stays. For tokens, the last match wins.
std::optional<WhisperModelPaths> WhisperModelManager::resolveOnnxPaths(const QString &folder)
{
    QString tokens;
    QString encoder;
    QString decoder;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files.append(it.next());
    // A stable walk: the listing order of a file system is not.
    files.sort();
    for (const QString &path : files) {
        const QString name = whisperFileNameLower(path);
        if (isWhisperTokensFile(name)) {
            tokens = path;
            continue;
        }
        if (!name.endsWith(u".onnx")) continue;
        if (name.contains(u"encoder")) {
            if (encoder.isEmpty() || preferInt8Onnx(whisperFileNameLower(encoder), name)) encoder = path;
        } else if (name.contains(u"decoder")) {
            if (decoder.isEmpty() || preferInt8Onnx(whisperFileNameLower(decoder), name)) decoder = path;
        }
    }
    if (tokens.isEmpty() || encoder.isEmpty() || decoder.isEmpty()) return std::nullopt;
    // The order is that of the struct's fields, decoder before encoder. All three are strings, so
    // a swap would still compile.
    return WhisperModelPaths{decoder, encoder, tokens};
}

std::optional<WhisperModelPaths> WhisperModelManager::resolveModelPaths(std::optional<QString> id) const
{
    const WhisperModelSpec row = id && byId(*id) ? *byId(*id) : selectedEntry();
    return resolveOnnxPaths(modelDirectory(row));
}

bool WhisperModelManager::isModelReady(std::optional<QString> id) const
{
    return resolveModelPaths(std::move(id)).has_value();
}

// Changes the selection, not just the answer. Only a move to another model emits
// selectionResolved(); when the wanted model is ready, no signal is sent. With no model ready, the
// selection stays as it was.
std::optional<QString> WhisperModelManager::resolveUsableModelId(std::optional<QString> id)
{
    const QString wanted = id.value_or(m_selectedId);
    if (isModelReady(wanted)) {
        setSelectedModelId(wanted);
        return wanted;
    }
    // Runs from the smallest to the largest download by the catalogue's size texts, which puts
    // "turbo" (~800 MB) before "medium" (~1.8 GB), unlike the catalogue's own order.
    for (const char *candidate : {"tiny", "base", "small", "turbo", "medium", "large-v3"}) {
        const QString other = QString::fromLatin1(candidate);
        if (other == wanted || !isModelReady(other)) continue;
        qInfo().noquote()
            << QStringLiteral("WhisperModelManager: selected \"%1\" missing — using \"%2\"").arg(wanted, other);
        setSelectedModelId(other);
        Q_EMIT selectionResolved(other);
        return other;
    }
    return std::nullopt;
}

// Not a plain query: through resolveUsableModelId() it can switch the selection and emit
// selectionResolved().
bool WhisperModelManager::hasAnyModelReady()
{
    return resolveUsableModelId().has_value();
}

bool WhisperModelManager::isDownloadingModel(const WhisperModelSpec &model) const
{
    return ModelDownloadService::instance().isJobActive(model.jobId());
}

bool WhisperModelManager::isDownloading() const
{
    return isDownloadingModel(selectedEntry());
}

void WhisperModelManager::putProgress(double value)
{
    m_progress = value;
    Q_EMIT progressChanged(value);
}

// Installs in two stages: the three files are gathered in an ".incoming" folder, then whole
// folders are renamed. The target thus never holds a mixture of old and new files. A false return
// leaves clearing the staging folder to downloadModel().
bool WhisperModelManager::moveStagedModel(const QString &staging, const WhisperModelSpec &model)
{
    // Only this archive's own files move, and only when all three are there:
    // an incomplete archive leaves the installed model as it was.
    const std::optional<WhisperModelPaths> found = resolveOnnxPaths(staging);
    if (!found) return false;
    const QString target = QDir(modelsRoot()).filePath(model.folderName);
    const QString incoming = target + QStringLiteral(".incoming");
    // An earlier attempt may have stopped halfway. mkpath() accepts an existing folder, so its old
    // files would otherwise travel along with the new model.
    QDir(incoming).removeRecursively();
    if (!QDir().mkpath(incoming)) return false;
    // Only the file name is kept, so files from a subfolder of the archive end up directly in the
    // model's folder.
    for (const QString &file : {found->encoder, found->decoder, found->tokens})
        if (!QFile::rename(file, QDir(incoming).filePath(QFileInfo(file).fileName()))) return false;
    // The installed model goes aside first and is removed only once the new
    // one is in its place: a rename that fails puts it back.
    const QString previous = target + QStringLiteral(".previous");
    // A leftover folder of this name would make the rename below fail.
    QDir(previous).removeRecursively();
    const bool hadModel = QFileInfo::exists(target);
    if (hadModel && !renameWhisperFolder(target, previous)) return false;
    if (!renameWhisperFolder(incoming, target)) {
        if (hadModel) renameWhisperFolder(previous, target);
        return false;
    }
    QDir(previous).removeRecursively();
    return true;
}

// Runs one model's download from start to finish: it checks the source, clears the staging folder,
// and hands the shared download service two callbacks, one that installs the unpacked model and
// one that tells whether it is ready. The result is true only if the service reports success;
// otherwise m_lastDownloadError holds the reason, except when the same model is already
// downloading.
QCoro::Task<bool> WhisperModelManager::downloadModel(std::optional<QString> id)
{
    QPointer<WhisperModelManager> self(this);
    const WhisperModelSpec row = rowFor(id);
    // Returns before the error and progress are reset, so a second request does not disturb the
    // download under way.
    if (isDownloadingModel(row)) co_return false;
    m_lastDownloadError.reset();
    putProgress(0.0);
    const QString url = row.archiveUrl();
    if (!SpeechDownloads::isAllowedSource(QUrl(url))) {
        m_lastDownloadError = QString::fromLatin1(SpeechDownloads::kInsecureSourceMessage);
        co_return false;
    }
    const QString root = modelsRoot();
    QDir().mkpath(root);
    const QString archive = QDir(root).filePath(row.folderName + QStringLiteral(".tar.bz2"));
    // Every archive unpacks into a fresh folder of its own; only its model moves into place.
    const QString staging = stagingDirectory(row);
    QDir(staging).removeRecursively();
    // Ready only when this archive's own model was put in place.
    auto placed = std::make_shared<bool>(false);
    bool ok = false;
    try {
        // A named task: GCC 12 destroys lambda temporaries inside co_await twice.
        QCoro::Task<bool> run = ModelDownloadService::instance().runArchive(
            archive, QStringLiteral("Whisper ") + row.title, staging, row.jobId(),
            [self](const ModelDownloadJob &job) {
                if (self) self->putProgress(job.progress);
            },
            url,
            [self, placed, rowId = row.id]() -> QCoro::Task<bool> {
                // isModelReady() alone is not enough: with an older model still installed it would
                // say yes although this archive failed to install.
                co_return *placed &&self && self->isModelReady(rowId);
            },
            [self, placed, staging, row]() -> QCoro::Task<void> {
                *placed = self && self->moveStagedModel(staging, row);
                co_return;
            },
            row.sha256);
        ok = co_await std::move(run);
    } catch (const std::exception &error) {
        if (!self) co_return false;
        qWarning().noquote() << QStringLiteral("WhisperModelManager: Download failed: ") +
                                    QString::fromUtf8(error.what());
        m_lastDownloadError = QString::fromUtf8(error.what());
        ok = false;
    }
    // The manager may have gone during the wait; from here on members are used again.
    if (!self) co_return false;
    QDir(staging).removeRecursively();
    if (ok) {
        putProgress(1.0);
        qInfo().noquote() << QStringLiteral("WhisperModelManager: Model ready at ") + modelDirectory(row);
    } else {
        // An archive that did not unpack into a usable model is fetched anew
        // next time rather than unpacked again.
        QFile::remove(archive);
        // The text of a caught exception comes first, then the message stored with the job, then a
        // general one, so a failure never ends without a reason.
        if (!m_lastDownloadError) {
            const auto job = ModelDownloadService::instance().job(row.jobId());
            m_lastDownloadError = job && job->errorMessage ? *job->errorMessage : l10nText("voiceDownloadFailed");
        }
        putProgress(0.0);
    }
    Q_EMIT modelsChanged();
    co_return ok;
}

// Removes the whole folder, along with anything else in it. The selection is left alone even if it
// was this model; resolveUsableModelId() moves it to a ready one when next asked.
void WhisperModelManager::deleteModel(const QString &id)
{
    const WhisperModelSpec row = rowFor(id);
    QDir(QDir(modelsRoot()).filePath(row.folderName)).removeRecursively();
    putProgress(0.0);
    Q_EMIT modelsChanged();
}

std::optional<QString> WhisperModelManager::resolveVadModelPath() const
{
    const QString path = QDir(modelsRoot()).filePath(QString::fromLatin1(kVadFileName));
    const QFileInfo info(path);
    if (info.isFile() && info.size() > 0) return path;
    return std::nullopt;
}

// Returns at once when the file is already there, without touching the network. Failures are
// reported only by the result: m_lastDownloadError speaks of the models and is not set here.
QCoro::Task<bool> WhisperModelManager::ensureVadModel()
{
    if (isVadModelReady()) co_return true;
    QPointer<WhisperModelManager> self(this);
    QDir().mkpath(modelsRoot());
    const QString path = QDir(modelsRoot()).filePath(QString::fromLatin1(kVadFileName));
    // A zero-byte file counts as missing.
    if (QFileInfo(path).exists()) QFile::remove(path);
    const QString url = vadUrl();
    if (!SpeechDownloads::isAllowedSource(QUrl(url))) co_return false;
    bool ok = false;
    try {
        ok = co_await ModelDownloadService::instance().runSingleFile(QString::fromLatin1(kVadJobId),
                                                                     QStringLiteral("Silero VAD"), url, path);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!self) co_return false;
    // The file is looked at again after the download, so a reported success with an empty or
    // absent file still counts as a failure.
    const bool ready = isVadModelReady();
    qInfo().noquote() << QStringLiteral("WhisperModelManager: VAD model %1 at %2")
                             .arg(ready ? QStringLiteral("ready") : QStringLiteral("missing"), path);
    co_return ok &&ready;
}

// A QCoro task starts running when it is called, so the first loop sets the interrupted downloads
// going and the second only collects their results. No member is used after the first wait, which
// is why no QPointer is needed here.
QCoro::Task<void> WhisperModelManager::resumeInterruptedDownloads()
{
    // Side by side, the voice-activity model too: one long download holds no
    // other back.
    std::vector<QCoro::Task<bool>> running;
    for (const WhisperModelSpec &row : catalogue()) {
        const auto job = ModelDownloadService::instance().job(row.jobId());
        if (!job || job->status != ModelDownloadJobStatus::interrupted) continue;
        running.push_back(downloadModel(row.id));
    }
    const auto vad = ModelDownloadService::instance().job(QString::fromLatin1(kVadJobId));
    if (vad && vad->status == ModelDownloadJobStatus::interrupted) running.push_back(ensureVadModel());
    // The exception is caught inside the loop, so one failed download does not keep the remaining
    // ones from being awaited.
    for (QCoro::Task<bool> &download : running) {
        try {
            co_await download;
        } catch (const std::exception &error) {
            qWarning().noquote() << QStringLiteral("Whisper download did not resume: ") +
                                        QString::fromUtf8(error.what());
        }
    }
}
