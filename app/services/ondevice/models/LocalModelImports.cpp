/*
 * Adds models the user brings to the on-device store: a GGUF file on disk, an MLX folder on disk,
 * or a file in a Hugging Face repository. The two disk imports check the source, build a
 * LocalModelSpec, ask targetPathFor for the destination, copy on a worker thread and end in
 * addReadyImport, which records a finished entry. The hub route reduces a reference to one GGUF
 * file, records an entry and leaves the transfer to download(). All three await init() before they
 * look up or add entries, and they refuse input by throwing LocalModelStoreError.
 */
#include "l10n/L10nText.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "services/ondevice/models/HuggingFaceHubService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"
#include "utils/Timestamp.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace
{

// Turns a file name into a title: "My_Model.GGUF" becomes "My Model". The ending goes in upper or
// lower case, but only at the end of the name.
QString importDisplayName(QString name)
{
    static const QRegularExpression ggufEnding(u"\\.gguf$"_s, QRegularExpression::CaseInsensitiveOption);
    name.remove(ggufEnding);
    return name.replace(u'_', u' ');
}

// Rounds to the nearest unit of 1048576 bytes (1024 x 1024): 1572864 bytes are 1.5 units and give
// 2, while less than half a unit gives 0.
qint64 roundedMegabytes(qint64 bytes)
{
    return qint64(std::llround(double(bytes) / 1048576.0));
}

// Owner and name of a hub repository: plain names only, so a reference cannot
// steer the hub's address or the model's folder.
bool isPlainRepoPart(const QString &part)
{
    // The first character must be a letter or digit, so an empty part, "." and "-x" fail as well
    // as "..".
    static const QRegularExpression plain(u"^[A-Za-z0-9][A-Za-z0-9._-]*$"_s);
    return part != u".." && plain.match(part).hasMatch();
}

// A file path inside a repository: relative, without "." or ".." steps.
bool isPlainRepoFilePath(const QString &path)
{
    // A backslash is refused because Windows takes it as a folder separator, which the split on
    // "/" would miss. The split turns "a//b" into "a", "" and "b", and the empty step fails the
    // path.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\')) return false;
    const QStringList parts = path.split(u'/');
    return std::none_of(parts.begin(), parts.end(),
                        [](const QString &p) { return p.isEmpty() || p == u"." || p == u".."; });
}

} // namespace

// Takes the first Q that has a digit after it and runs on through letters, digits and underscores:
// "tiny-q4_k_m.gguf" gives "Q4_K_M", as the dot ends the match. Without a match the result is
// empty, and mapOnDeviceModel then leaves out the quantization row.
QString LocalModelDownloadService::_extractQuant(const QString &name)
{
    static const QRegularExpression quant(u"(Q\\d[_A-Z0-9]*)"_s, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = quant.match(name);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

// Builds an id under "imported/" from a file or folder name. Each run of characters outside the
// plain set becomes one underscore, so "My Model (1).gguf" gives "imported/My_Model_1_". If an
// entry already has that id, the current time in milliseconds is appended and counted up until the
// id is free.
QString LocalModelDownloadService::_uniqueImportId(const QString &name) const
{
    static const QRegularExpression unsafe(u"[^A-Za-z0-9._-]+"_s);
    // A name whose only dot comes first, such as ".gguf", keeps its whole text, as cutting there
    // would leave an empty stem.
    const qsizetype dot = name.lastIndexOf(u'.');
    QString stem = dot > 0 ? name.left(dot) : name;
    stem.replace(unsafe, u"_"_s);
    const QString id = u"imported/"_s + stem;
    if (!entryById(id)) return id;
    // Two imports in the same millisecond still get two ids.
    qint64 millis = QDateTime::currentMSecsSinceEpoch();
    QString unique = id + u'_' + QString::number(millis);
    while (entryById(unique))
        unique = id + u'_' + QString::number(++millis);
    return unique;
}

// Records a model whose files are already in place, so the entry starts at ready and skips the
// downloading state. Call it only after the copy has succeeded. The entry goes in before persist()
// and notify(), so both work on a store that holds it.
void LocalModelDownloadService::addReadyImport(const LocalModelSpec &modelInfo, const QString &localPath)
{
    LocalModelEntry entry;
    entry.info = modelInfo;
    entry.status = LocalModelStatus::ready;
    entry.progress = 1.0;
    entry.localPath = localPath;
    entry.completedAt = Timestamp::now().toUtc().toIso8601();
    putEntry(entry);
    persist();
    notify();
}

// Copies one GGUF file into the store and returns its spec. The path is taken by value because the
// coroutine suspends, and the caller's string may be gone when it resumes.
QCoro::Task<LocalModelSpec> LocalModelDownloadService::importFromFile(QString path)
{
    // Turns null if the service is destroyed while the coroutine waits.
    QPointer<LocalModelDownloadService> self(this);
    co_await init();
    const QFileInfo source(path);
    if (!source.isFile()) throw LocalModelStoreError(l10nText("modelImportFileGone"));
    if (source.suffix().toLower() != u"gguf") throw LocalModelStoreError(l10nText("modelImportOnlyGguf"));
    LocalModelSpec modelInfo;
    modelInfo.id = _uniqueImportId(source.fileName());
    modelInfo.displayName = importDisplayName(source.fileName());
    modelInfo.description = u"Imported from device storage"_s;
    modelInfo.hfRepo = u"local/import"_s;
    modelInfo.hfFile = source.fileName();
    modelInfo.sizeMb = roundedMegabytes(source.size());
    modelInfo.paramsB = 0.0;
    modelInfo.quantization = _extractQuant(source.fileName());
    modelInfo.engine = LocalEngine::fllama;
    modelInfo.minRamGb = 3.0;
    modelInfo.isImported = true;
    const std::optional<QString> target = targetPathFor(modelInfo);
    if (!target) throw LocalModelStoreError(l10nText("modelStorePathOutside"));
    QDir().mkpath(QFileInfo(*target).absolutePath());
    // QFile::copy does not overwrite, so a leftover at the target would make the copy fail.
    if (QFileInfo::exists(*target)) QFile::remove(*target);
    const QString from = source.absoluteFilePath();
    const QString to = *target;
    // Model files are large, so the copy runs on a pool thread. The lambda holds its own copies of
    // both paths and returns an error text, empty on success, so that the throw happens back in
    // the coroutine.
    QFuture<QString> copy = QtConcurrent::run([from, to] {
        QFile file(from);
        return file.copy(to) ? QString() : file.errorString();
    });
    const QString copyError = co_await copy;
    if (!copyError.isEmpty()) throw LocalModelStoreError(copyError);
    // If the service went away during the copy, the file stays on disk without an entry and the
    // caller still gets the spec.
    if (self) addReadyImport(modelInfo, to);
    co_return modelInfo;
}

// Chooses a GGUF file when the reference names none. One request lists the top level of the main
// branch, so files in subfolders are not considered. A name containing "q4_k_m" in any letter case
// wins: from "m-Q8_0.gguf" and "m-Q4_K_M.gguf" it returns the second. Otherwise the first listed
// file is taken.
QCoro::Task<QString> LocalModelDownloadService::_pickDefaultGgufFile(QString repo)
{
    auto client = std::make_shared<ServerHttpClient>(ServerHttpClient::kServerConnectTimeoutMs);
    const QUrl url(HuggingFaceHubService::hubBaseUrl() + u"/api/models/"_s + repo + u"/tree/main"_s);
    const HttpResponse response = co_await client->fetch("GET", url, {}, {}, 15000);
    if (response.isTransportError()) throw LocalModelStoreError(response.errorString);
    if (response.status != 200)
        throw LocalModelStoreError(l10nText("modelImportTreeFailed", {{u"status"_s, response.status}}));
    const Json::Value json = JsonInput::parse(std::string_view(response.body.constData(), size_t(response.body.size())),
                                              /*allowExceptions=*/false);
    if (!json.is_array()) throw LocalModelStoreError(l10nText("modelImportTreeUnexpected"));
    QStringList ggufs;
    for (const Json::Value &item : json) {
        if (!item.is_object()) continue;
        const Json::Value *path = Json::find(item, "path");
        const QString text = path && path->is_string() ? Json::toQString(*path) : QString();
        if (text.toLower().endsWith(u".gguf"_s)) ggufs.append(text);
    }
    // The first() at the end needs a list with at least one name.
    if (ggufs.isEmpty()) throw LocalModelStoreError(l10nText("modelImportNoGguf", {{u"repo"_s, repo}}));
    for (const QString &path : std::as_const(ggufs))
        if (path.toLower().contains(u"q4_k_m"_s)) co_return path;
    co_return ggufs.first();
}

// Accepts "owner/repo", "owner/repo/path/file.gguf" or a hub URL and reduces each to a repository
// and a file path. Both are checked before they become part of an id, a download address and a
// local path. The call returns once the entry is in the store, without waiting for the download to
// finish.
QCoro::Task<LocalModelSpec> LocalModelDownloadService::addCustomFromHuggingFace(QString reference)
{
    QPointer<LocalModelDownloadService> self(this);
    co_await init();
    const QString ref = reference.trimmed();
    if (ref.isEmpty()) throw LocalModelStoreError(l10nText("modelImportEmptyReference"));
    const QString usage = u"Use \"owner/repo\" or a full Hugging Face URL."_s;
    QString repo;
    QString filePath;
    const QUrl url(ref);
    if (HuggingFaceHubService::isHubAddress(url)) {
        const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
        if (segments.size() < 2) throw LocalModelStoreError(u"URL is missing an owner/repo path."_s);
        repo = segments[0] + u'/' + segments[1];
        // In "/o/r/blob/main/sub/m.gguf" the file path starts at segment 4 and gives "sub/m.gguf".
        // A shorter link leaves filePath empty, and a default is picked below.
        if (segments.size() >= 5 && (segments[2] == u"resolve" || segments[2] == u"blob"))
            filePath = segments.mid(4).join(u'/');
        if (!isPlainRepoPart(segments[0]) || !isPlainRepoPart(segments[1])) throw LocalModelStoreError(usage);
    } else {
        if (!ref.contains(u'/')) throw LocalModelStoreError(usage);
        const QStringList parts = ref.split(u'/');
        if (parts.size() < 2 || !isPlainRepoPart(parts[0]) || !isPlainRepoPart(parts[1]))
            throw LocalModelStoreError(usage);
        repo = parts[0] + u'/' + parts[1];
        if (parts.size() >= 3) filePath = parts.mid(2).join(u'/');
    }
    if (!filePath.isEmpty() && !isPlainRepoFilePath(filePath))
        throw LocalModelStoreError(l10nText("modelStorePathOutside"));
    // A path to another kind of file, such as "README.md", gives way to the repository's default
    // GGUF file. That name comes from the hub's answer and not from the reference checked above,
    // so it has to pass the path check itself.
    if (filePath.isEmpty() || !filePath.toLower().endsWith(u".gguf"_s)) {
        filePath = co_await _pickDefaultGgufFile(repo);
        if (!isPlainRepoFilePath(filePath)) throw LocalModelStoreError(l10nText("modelStorePathOutside"));
    }
    auto client = std::make_shared<ServerHttpClient>(ServerHttpClient::kServerConnectTimeoutMs);
    const QUrl probeUrl(_hfResolveUrl(repo, filePath));
    const std::optional<qint64> bytes = co_await HuggingFaceHubService::probeContentLength(client.get(), probeUrl);
    if (!self) throw LocalModelStoreError(u"The model store is gone."_s);

    LocalModelSpec modelInfo;
    modelInfo.id = repo + u'/' + filePath;
    modelInfo.displayName = importDisplayName(filePath);
    modelInfo.description = u"Custom Hugging Face download"_s;
    modelInfo.hfRepo = repo;
    modelInfo.hfFile = filePath;
    // An unknown length is no error here; the size is then recorded as 0.
    modelInfo.sizeMb = bytes ? roundedMegabytes(*bytes) : 0;
    modelInfo.paramsB = 0.0;
    modelInfo.quantization = _extractQuant(filePath);
    modelInfo.engine = LocalEngine::fllama;
    modelInfo.minRamGb = 0.0;
    modelInfo.isImported = false;
    // Checked before putEntry, so a refused model leaves no entry behind.
    if (!targetPathFor(modelInfo)) throw LocalModelStoreError(l10nText("modelStorePathOutside"));
    LocalModelEntry entry;
    entry.info = modelInfo;
    putEntry(entry);
    notify();
    // Starts the download without awaiting it. Store and spec are parameters and not captures: a
    // coroutine keeps its parameters in its own frame, while captures would die with this
    // temporary lambda at the end of the statement.
    [](QPointer<LocalModelDownloadService> store, LocalModelSpec modelInfo) -> QCoro::Task<void> {
        if (store) co_await store->download(modelInfo);
    }(self, modelInfo);
    co_return modelInfo;
}

// Wants a config.json and at least one .safetensors file, at any depth and in any letter case;
// symbolic links do not count. importMlxFromDirectory runs it on the source before the copy and on
// the target after it.
bool LocalModelDownloadService::_validateMlxLayout(const QString &folder)
{
    bool config = false;
    bool weights = false;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName().toLower();
        config = config || name == u"config.json";
        weights = weights || name.endsWith(u".safetensors"_s);
        if (config && weights) return true;
    }
    return false;
}

// Copies the wanted files with their subfolders and returns the number of bytes written. It runs
// on a worker thread without a service object, so keep it away from the store's entries.
qint64 LocalModelDownloadService::_copyMlxTree(const QString &source, const QString &target)
{
    QDir().mkpath(target);
    const QString base = QDir::cleanPath(QDir(source).absolutePath());
    qint64 copied = 0;
    QDirIterator it(base, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink()) continue;
        const QString relative = QDir(base).relativeFilePath(path);
        if (!_isWantedMlxFile(relative)) continue;
        // A file whose destination would fall outside the target is passed over without an error.
        const std::optional<QString> destination = containedPath(target, relative);
        if (!destination) continue;
        QDir().mkpath(QFileInfo(*destination).absolutePath());
        QFile::remove(*destination);
        QFile file(path);
        if (!file.copy(*destination)) throw LocalModelStoreError(file.errorString());
        copied += QFileInfo(*destination).size();
    }
    // Zero means that no file was wanted, or that the copied ones were all empty.
    if (copied == 0) throw LocalModelStoreError(u"No MLX-compatible files found in the selected folder."_s);
    return copied;
}

// Works like importFromFile, but for a folder: the layout is checked on both sides of the copy,
// and the size is known only once the copy has counted its bytes.
QCoro::Task<LocalModelSpec> LocalModelDownloadService::importMlxFromDirectory(QString path)
{
    QPointer<LocalModelDownloadService> self(this);
    co_await init();
    if (!QFileInfo(path).isDir()) throw LocalModelStoreError(u"Selected folder no longer exists."_s);
    if (!_validateMlxLayout(path)) throw LocalModelStoreError(l10nText("modelImportMlxFolderInvalid"));
    // cleanPath drops a trailing slash; without it, fileName() of "/models/tiny/" would be empty.
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    LocalModelSpec modelInfo;
    modelInfo.id = _uniqueImportId(name);
    modelInfo.displayName = QString(name).replace(u'_', u' ');
    modelInfo.description = u"Imported MLX model from device storage"_s;
    modelInfo.hfRepo = u"local/import"_s;
    modelInfo.sizeMb = 0;
    modelInfo.paramsB = 0.0;
    modelInfo.engine = LocalEngine::mlx;
    modelInfo.minRamGb = 3.0;
    modelInfo.isImported = true;
    const std::optional<QString> target = targetPathFor(modelInfo);
    if (!target) throw LocalModelStoreError(l10nText("modelStoreFolderOutside"));
    // Old files would mix with the new copy and could let the layout check below pass on weights
    // that were not part of it.
    if (QFileInfo(*target).isDir()) QDir(*target).removeRecursively();
    const QString from = path;
    const QString to = *target;
    // The worker hands a failure back as text beside the byte count, and the coroutine throws it
    // again on its own side.
    QFuture<std::pair<qint64, QString>> copy = QtConcurrent::run([from, to]() -> std::pair<qint64, QString> {
        try {
            return {_copyMlxTree(from, to), QString()};
        } catch (const LocalModelStoreError &error) {
            return {0, error.message()};
        }
    });
    const std::pair<qint64, QString> copied = co_await copy;
    if (!copied.second.isEmpty()) throw LocalModelStoreError(copied.second);
    // The copy takes only what _isWantedMlxFile accepts, so a valid source does not prove a
    // complete copy.
    if (!_validateMlxLayout(to)) {
        QDir(to).removeRecursively();
        throw LocalModelStoreError(l10nText("modelImportCopyIncomplete"));
    }
    // A folder of 300000 bytes rounds to 0 and is raised to 1, so a finished import does not show
    // the 0 used for an unknown size.
    modelInfo.sizeMb = std::clamp<qint64>(roundedMegabytes(copied.first), 1, 999'999);
    if (self) addReadyImport(modelInfo, to);
    co_return modelInfo;
}
