/*
 * Lists, loads and saves ComfyUI workflows from three sources: the server's userdata endpoints, a
 * local directory of named copies, and bodies cached in memory. The workflow path is the key that
 * ties the saved list, the cache and the local files together. A refresh replaces the list with
 * the server's and then merges in local files; loading a template tries reserved paths, the
 * server, the cache and the local copy in that order. Saving goes to the cache and both stores,
 * and tolerates the failure of one store. Coroutines take their parameters by value, so these stay
 * valid across suspensions.
 */
#include "services/imagegen/ComfyUIService.h"

#include "services/storage/AppPaths.h"
#include "utils/ComfyUiGraphConversion.h"
#include "utils/ComfyUiResponseParsing.h"
#include "utils/ComfyUiWorkflowNames.h"
#include "utils/DebugPrint.h"
#include "utils/JsonInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <map>

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// Without a slash, lastIndexOf gives -1 and mid(0) returns the whole text. In "workflows/a.json"
// the slash is at index 9, so mid(10) yields "a.json".
QString comfyPathSegment(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Slashes are encoded too, so a whole path travels as a single URL component: "workflows/my
// flow.json" becomes "workflows%2Fmy%20flow.json".
QString comfyComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString ComfyUiSavedWorkflow::displayName() const
{
    return comfySavedWorkflowDisplayName(name, path);
}

QList<ComfyUiSavedWorkflow> ComfyUIService::workflowOptions() const
{
    // Built-in and last-run entries carry an id in the path field instead of a file path. They
    // stay ahead of the saved workflows, which keep the order they have in savedWorkflows.
    QList<ComfyUiSavedWorkflow> options{
        {u"Parvel built-in (SD 1.5 / SDXL checkpoint)"_s, QString::fromUtf16(ComfyWorkflowIds::sdCheckpoint)},
        {u"Parvel built-in (Z-Image Turbo)"_s, QString::fromUtf16(ComfyWorkflowIds::zImageTurbo)}};
    if (lastRun) {
        const QString label = lastRun->loaderLabel().value_or(QString());
        options.append({label.isEmpty() ? u"Last run in ComfyUI"_s : u"Last run in ComfyUI — "_s + label,
                        QString::fromUtf16(ComfyWorkflowIds::lastRun)});
    }
    options += savedWorkflows;
    return options;
}

// Comparing lowercased display names makes the order ignore case, and the stable sort leaves
// entries with equal names in their previous relative order. It has to run after entries are
// appended, because workflowOptions copies the list as it stands.
void ComfyUIService::_sortSavedWorkflows()
{
    std::stable_sort(savedWorkflows.begin(), savedWorkflows.end(),
                     [](const ComfyUiSavedWorkflow &a, const ComfyUiSavedWorkflow &b) {
                         return a.displayName().toLower() < b.displayName().toLower();
                     });
}

// Text that fails the usability check leaves an earlier cached body for the path untouched. What
// gets stored is the checker's result, not the raw input.
void ComfyUIService::_rememberWorkflowBody(const QString &path, const QString &text)
{
    if (const auto usable = comfyUsableWorkflowText(text)) workflowBodies.insert(path, *usable);
}

// Removing entries with the same path before appending keeps the path unique, so saving over an
// existing workflow doesn't list it twice. The new entry is named after the last path segment.
void ComfyUIService::_rememberSavedWorkflow(const QString &path)
{
    savedWorkflows.erase(std::remove_if(savedWorkflows.begin(), savedWorkflows.end(),
                                        [&path](const ComfyUiSavedWorkflow &w) { return w.path == path; }),
                         savedWorkflows.end());
    savedWorkflows.append({comfyPathSegment(path), path});
    _sortSavedWorkflows();
}

QString ComfyUIService::_namedWorkflowDirectory(bool create) const
{
    const QString dir = QDir(AppPaths::supportDir()).absoluteFilePath(u"comfy_named_workflows"_s);
    if (create) QDir().mkpath(dir);
    return dir;
}

// Throws ImageGenError both when no file name can be derived from the path and when the write
// fails; saveNamedWorkflow decides whether that is fatal.
void ComfyUIService::_writeLocalNamedWorkflow(const QString &path, const QString &text)
{
    const auto fileName = comfyLocalWorkflowFileName(path);
    if (!fileName) throw ImageGenError(u"Enter a workflow name"_s);
    const QString dir = _namedWorkflowDirectory(true);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed or
    // short write leaves an earlier copy intact.
    QSaveFile file(QDir(dir).absoluteFilePath(*fileName));
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw ImageGenError(file.errorString());
    }
}

// Each failure, as well as a blank file, comes back as nullopt, so the caller can go on to its own
// error message.
std::optional<QString> ComfyUIService::_readLocalNamedWorkflow(const QString &path)
{
    const auto fileName = comfyLocalWorkflowFileName(path);
    if (!fileName) return std::nullopt;
    const QString dir = _namedWorkflowDirectory();
    QFile file(QDir(dir).absoluteFilePath(*fileName));
    if (!file.exists()) return std::nullopt;
    // The size is checked before opening, so a file above 64 MiB (67,108,864 bytes) is never read
    // into memory.
    if (file.size() > 64LL * 1024 * 1024 || !file.open(QIODevice::ReadOnly)) {
        debugPrint(u"⚠️ ComfyUI local workflow read: "_s + file.errorString());
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

// Adds local copies that the current list lacks, so it must run after the list has been replaced
// by a server fetch. For a path already present the existing entry wins, including its name.
void ComfyUIService::_mergeLocalNamedWorkflows()
{
    const QDir dir(_namedWorkflowDirectory());
    if (!dir.exists()) return;
    for (const QString &file : dir.entryList(QDir::Files)) {
        // The file name is the percent-encoded path, so "workflows%2Fa.json" decodes to
        // "workflows/a.json", the same form the list uses. Names must keep decoding to the full
        // path, or the duplicate test below would miss them.
        const QString path = QUrl::fromPercentEncoding(file.toLatin1());
        if (!path.endsWith(u".json"_s, Qt::CaseInsensitive)) continue;
        const bool known = std::any_of(savedWorkflows.begin(), savedWorkflows.end(),
                                       [&path](const ComfyUiSavedWorkflow &w) { return w.path == path; });
        if (!known) savedWorkflows.append({comfyPathSegment(path), path});
    }
    _sortSavedWorkflows();
}

// Tries the v2 listing first and falls back to the older endpoint when the reply isn't a 200 with
// a JSON array. An exception is logged and ends this folder's listing with whatever was found so
// far, so one failing subfolder doesn't discard its parent's results.
QCoro::Task<QList<ComfyUiSavedWorkflow>>
ComfyUIService::_listUserdataWorkflows(QString baseUrl, QString folder, std::optional<TextMap> headers, int depth)
{
    QList<ComfyUiSavedWorkflow> found;
    try {
        const HttpResponse v2 = co_await _comfyGet(baseUrl, u"/v2/userdata?path="_s + comfyComponent(folder), headers);
        const ordered_json listing = v2.status == 200 ? JsonInput::parse(v2.body.toStdString(), false) : ordered_json();
        if (listing.is_array()) {
            for (const auto &item : listing) {
                if (!item.is_object()) continue;
                const QString type = item.contains("type") ? ComfyUiJson::asText(item["type"]) : QString();
                const QString path = item.contains("path") ? ComfyUiJson::asText(item["path"]) : QString();
                if (path.isEmpty()) continue;
                // Comparing with folder stops a listing that includes the folder itself from
                // recursing into it; such an entry is dropped by the type check below.
                if (type == u"directory"_s && path != folder) {
                    // Bounds the recursion: starting at depth 0, subfolders are listed at depth 1
                    // and theirs at depth 2, where directories are skipped.
                    if (depth < 2) {
                        const QList<ComfyUiSavedWorkflow> inner =
                            co_await _listUserdataWorkflows(baseUrl, path, headers, depth + 1);
                        found += inner;
                    }
                    continue;
                }
                // An entry without a type is accepted as a file and judged by its extension alone.
                if (!type.isEmpty() && type != u"file"_s) continue;
                if (!path.endsWith(u".json"_s, Qt::CaseInsensitive)) continue;
                const QString name = item.contains("name") ? ComfyUiJson::asText(item["name"]) : QString();
                found.append({name.isEmpty() ? comfyPathSegment(path) : name, path});
            }
            // An empty array also ends here, so an empty folder doesn't trigger the older request.
            co_return found;
        }
        const HttpResponse v1 = co_await _comfyGet(baseUrl, u"/userdata?dir="_s + comfyComponent(folder), headers);
        if (v1.status != 200) co_return found;
        const ordered_json names = JsonInput::parse(v1.body.toStdString());
        if (!names.is_array()) co_return found;
        // Entries may be plain strings or objects with a name. Anything else leaves value empty
        // and is dropped by the extension test.
        for (const auto &item : names) {
            QString value;
            if (item.is_string())
                value = QString::fromStdString(item.get<std::string>());
            else if (item.is_object() && item.contains("name"))
                value = ComfyUiJson::asText(item["name"]);
            if (!value.endsWith(u".json"_s, Qt::CaseInsensitive)) continue;
            // Bare names get the folder put in front, "a.json" in "workflows" becoming
            // "workflows/a.json", to match the full paths of the v2 listing. A value that already
            // has a slash is kept as it is.
            if (!value.contains(u'/')) value = folder + u"/"_s + value;
            found.append({comfyPathSegment(value), value});
        }
    } catch (const std::exception &e) {
        debugPrint(u"⚠️ ComfyUI userdata "_s + folder + u": "_s + QString::fromUtf8(e.what()));
    }
    co_return found;
}

QCoro::Task<QList<ComfyUiSavedWorkflow>> ComfyUIService::fetchSavedWorkflows(QString baseUrl,
                                                                             std::optional<TextMap> headers)
{
    QList<ComfyUiSavedWorkflow> byPath;
    // Both folders are queried one after the other. If they report the same path, the later entry
    // overwrites the earlier one in place, so the result holds each path once.
    for (const QString &folder : {u"workflows"_s, u"user/default/workflows"_s}) {
        const QList<ComfyUiSavedWorkflow> listed = co_await _listUserdataWorkflows(baseUrl, folder, headers);
        for (const ComfyUiSavedWorkflow &w : listed) {
            const auto same = std::find_if(byPath.begin(), byPath.end(),
                                           [&w](const ComfyUiSavedWorkflow &o) { return o.path == w.path; });
            if (same == byPath.end())
                byPath.append(w);
            else
                *same = w;
        }
    }
    std::stable_sort(byPath.begin(), byPath.end(), [](const ComfyUiSavedWorkflow &a, const ComfyUiSavedWorkflow &b) {
        return a.displayName().toLower() < b.displayName().toLower();
    });
    co_return byPath;
}

// Request errors are already absorbed by the listing, which then returns fewer or no entries, and
// that result still replaces savedWorkflows. The merge at the end runs on success and on exception
// alike and puts local copies back into the list.
QCoro::Task<void> ComfyUIService::_refreshSavedWorkflows(QString baseUrl, std::optional<TextMap> headers)
{
    try {
        const QList<ComfyUiSavedWorkflow> fetched = co_await fetchSavedWorkflows(baseUrl, headers);
        savedWorkflows = fetched;
    } catch (const std::exception &e) {
        debugPrint(u"❌ ComfyUI refreshAll/workflows: "_s + QString::fromUtf8(e.what()));
    }
    _mergeLocalNamedWorkflows();
}

// A non-200 reply or an empty history clears lastRun, whereas an exception, such as one from
// parsing, is logged and keeps the previous graph.
QCoro::Task<void> ComfyUIService::_refreshLastRun(QString baseUrl, std::optional<TextMap> headers)
{
    try {
        const HttpResponse response = co_await _comfyGet(baseUrl, u"/history?max_items=8"_s, headers);
        if (response.status != 200) {
            lastRun.reset();
            co_return;
        }
        const auto graphs = parseComfyHistory(JsonInput::parse(response.body.toStdString()));
        lastRun = graphs.empty() ? nullptr : std::make_shared<ComfyHistoryGraph>(graphs.front());
    } catch (const std::exception &e) {
        debugPrint(u"⚠️ ComfyUI /history: "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QString> ComfyUIService::fetchSavedWorkflowTemplate(QString baseUrl, QString workflowPath,
                                                                std::optional<TextMap> headers)
{
    // Reserved paths are resolved before any userdata request, since they name templates and the
    // last run, not files on the server.
    if (isComfyZImageTurboWorkflowPath(workflowPath)) co_return comfyZImageTurboTemplate();
    if (isComfySdCheckpointWorkflowPath(workflowPath)) co_return comfySdCheckpointTemplate();
    if (isComfyLastRunWorkflowPath(workflowPath)) {
        if (!lastRun || lastRun->json().isEmpty()) co_await _refreshLastRun(baseUrl, headers);
        // Checked again because the refresh swallows its errors and may leave lastRun empty. A
        // cached graph is returned without asking the server.
        if (!lastRun || lastRun->json().isEmpty()) {
            throw ImageGenError(u"ComfyUI has not run a graph yet. Run once in Comfy Desktop, then click Refresh in "
                                "Image Generation settings."_s);
        }
        co_return lastRun->json();
    }
    std::optional<QString> text;
    // Stays 0 if the request throws, so the final error then reads "HTTP 0".
    int status = 0;
    try {
        const HttpResponse response =
            co_await _comfyGet(baseUrl, u"/userdata/"_s + comfyComponent(workflowPath), headers);
        status = response.status;
        if (response.status == 200) text = response.text();
    } catch (const std::exception &e) {
        debugPrint(u"⚠️ ComfyUI userdata read \"%1\": %2"_s.arg(workflowPath, QString::fromUtf8(e.what())));
    }
    if (text) {
        if (const auto usable = comfyUsableWorkflowText(*text)) {
            workflowBodies.insert(workflowPath, *usable);
            co_return *usable;
        }
    }
    const std::optional<QString> nameOnly = comfyWorkflowNameOnly(text);
    // The fallbacks apply when there is no text, when it is blank, or when the server sent just a
    // name. The cache is tried before the disk, and a usable local copy is put in the cache for
    // the next call.
    if (nameOnly || !text || text->trimmed().isEmpty()) {
        if (const auto remembered = workflowBodies.value(workflowPath); comfyUsableWorkflowText(remembered)) {
            co_return *comfyUsableWorkflowText(remembered);
        }
        if (const auto local = _readLocalNamedWorkflow(workflowPath)) {
            if (const auto usable = comfyUsableWorkflowText(*local)) {
                workflowBodies.insert(workflowPath, *usable);
                co_return *usable;
            }
        }
        if (nameOnly) {
            throw ImageGenError(
                u"ComfyUI returned the workflow name for \"%1\" instead of the workflow JSON (%2)."_s.arg(workflowPath,
                                                                                                          *nameOnly));
        }
        throw ImageGenError(u"ComfyUI saved workflow fetch failed for \"%1\": HTTP %2"_s.arg(workflowPath).arg(status));
    }
    // Reached with non-blank text that failed the usability check but isn't a mere name. It is
    // handed back unchanged and not cached.
    co_return *text;
}

QCoro::Task<void> ComfyUIService::_postUserdataFile(QString baseUrl, QString path, QString text,
                                                    std::optional<TextMap> headers)
{
    const QByteArray body = text.toUtf8();
    HttpResponse response = co_await _comfyPost(baseUrl, u"/userdata/"_s + comfyComponent(path) + u"?overwrite=true"_s,
                                                body, headers, u"application/octet-stream"_s, 30'000);
    // On 404 or 405 the post is repeated with the path's slashes left unencoded. Other statuses
    // skip the retry, and the last response alone decides success: anything outside 200 to 299
    // throws.
    if (response.status == 404 || response.status == 405) {
        response = co_await _comfyPost(baseUrl, u"/userdata/"_s + path + u"?overwrite=true"_s, body, headers,
                                       u"application/octet-stream"_s, 30'000);
    }
    if (response.status < 200 || response.status > 299) throw ImageGenError(u"HTTP %1"_s.arg(response.status));
}

QCoro::Task<QString> ComfyUIService::saveNamedWorkflow(QString baseUrl, QString name, ordered_json graph,
                                                       std::optional<TextMap> headers)
{
    // The known paths are passed along so that the name can be resolved against existing
    // workflows. A rejected name is rethrown as ImageGenError before anything is cached or stored.
    QStringList known;
    for (const ComfyUiSavedWorkflow &w : savedWorkflows)
        known.append(w.path);
    QString path;
    try {
        path = comfyNamedWorkflowPath(name, known);
    } catch (const ComfyWorkflowNameError &e) {
        throw ImageGenError(e.message);
    }
    const QString text = QString::fromStdString(graph.dump(2));
    // Cached before either store is tried, so a later load can fall back to this body even if the
    // server didn't keep it.
    _rememberWorkflowBody(path, text);
    std::optional<QString> serverError;
    try {
        co_await _postUserdataFile(baseUrl, path, text, headers);
    } catch (const std::exception &e) {
        serverError = QString::fromUtf8(e.what());
        debugPrint(u"⚠️ ComfyUI userdata save: "_s + *serverError);
    }
    // The local write is attempted whether or not the server accepted the file. The save throws
    // only if both stores fail; a single failure is just logged.
    try {
        _writeLocalNamedWorkflow(path, text);
    } catch (const std::exception &e) {
        const QString localError = QString::fromUtf8(e.what());
        if (serverError) {
            throw ImageGenError(
                u"Could not save workflow \"%1\" (%2; local copy: %3)"_s.arg(name, *serverError, localError));
        }
        debugPrint(u"⚠️ ComfyUI local workflow save: "_s + localError);
    }
    if (serverError)
        debugPrint(u"⚠️ ComfyUI stored \"%1\" in Parvel only. Comfy Desktop did not keep it."_s.arg(path));
    // At this point at least one store holds the text, so the workflow may be listed.
    _rememberSavedWorkflow(path);
    co_return path;
}
