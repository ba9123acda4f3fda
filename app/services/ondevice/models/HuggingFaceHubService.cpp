/*
 * Searches the Hugging Face hub, reads a model's details and lists its GGUF files through the
 * hub's JSON API. These requests go through hubGet, which turns transport failures into
 * HuggingFaceHubException and leaves the HTTP status to its caller. A listing needs the top folder
 * to succeed; a few coroutine workers then share one HubFolderWalk to read the sub-folders, and
 * the parts of split models are merged into single entries. The hub address and the folder time
 * budget are process-wide, so replacing them affects later requests.
 */
#include "services/ondevice/models/HuggingFaceHubService.h"

#include "l10n/L10nText.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QVariantMap>

#include <algorithm>
#include <memory>
#include <vector>

#include <qcoro/qcoronetworkreply.h>

using namespace Qt::StringLiterals;

namespace
{

// The environment variable is read once, at first use, and an empty value counts as unset. After
// that only setHubOrigin changes the address.
QUrl &configuredHubOrigin()
{
    static QUrl origin = [] {
        const QByteArray fromEnv = qgetenv("PARVEL_MODEL_HUB_ORIGIN");
        return QUrl(fromEnv.isEmpty() ? u"https://huggingface.co"_s : QString::fromUtf8(fromEnv));
    }();
    return origin;
}

QStringList hubTagsOf(const Json::Value &object)
{
    QStringList tags;
    const Json::Value *list = Json::find(object, "tags");
    if (!list || !list->is_array()) return tags;
    for (const Json::Value &tag : *list)
        tags.append(Json::textForm(tag));
    return tags;
}

// "modelId" wins over "id", and a value that is not a string is passed over. With neither usable
// the result is empty, which searchModels drops because it has no slash.
QString hubIdOf(const Json::Value &object)
{
    if (const Json::Value *id = Json::find(object, "modelId"); id && id->is_string()) return Json::toQString(*id);
    if (const Json::Value *id = Json::find(object, "id"); id && id->is_string()) return Json::toQString(*id);
    return {};
}

// A missing or non-numeric count reads as 0, so an odd entry does not fail the whole answer.
qint64 hubCountOf(const Json::Value &object, const char *key)
{
    const Json::Value *value = Json::find(object, key);
    if (!value || !value->is_number()) return 0;
    return Json::truncatedNumber(*value).value_or(0);
}

QCoro::Task<HttpResponse> hubGet(QUrl url, int timeoutMs = HuggingFaceHubService::kRequestTimeoutMs)
{
    qDebug().noquote() << u"HuggingFaceHubService: GET "_s + url.toString();
    auto client = std::make_shared<ServerHttpClient>(ServerHttpClient::kServerConnectTimeoutMs);
    HttpResponse response = co_await client->fetch("GET", url, {}, {}, timeoutMs);
    // Only a failure to get an answer throws here. A 404, for example, is returned as a normal
    // response, and the caller words its own error for it.
    if (response.isTransportError()) {
        throw HuggingFaceHubException(response.timedOut ? l10nText("connectionTimedOut") : response.errorString);
    }
    co_return response;
}

Json::Value hubParse(const QByteArray &body)
{
    // Parser errors are rethrown as the service's own exception, so that callers of the details
    // and the listing meet one type with a readable sentence.
    try {
        return JsonInput::parse(std::string_view(body.constData(), size_t(body.size())));
    } catch (const std::exception &error) {
        throw HuggingFaceHubException(
            l10nText("hubUnexpectedAnswerDetail", {{u"error"_s, QString::fromUtf8(error.what())}}));
    }
}

} // namespace

bool HfModelSummary::isTextGeneration() const
{
    return pipelineTag == u"text-generation"_s || tags.contains(u"text-generation"_s) ||
           tags.contains(u"conversational"_s);
}

// For "owner/name" this gives "name" and owner() gives "owner". An id without a slash is returned
// whole by both.
QString HfModelSummary::shortName() const
{
    return id.contains(u'/') ? id.section(u'/', -1) : id;
}

QString HfModelSummary::owner() const
{
    return id.contains(u'/') ? id.section(u'/', 0, 0) : id;
}

// A substring test that ignores letter case, so a tag such as "LMStudio-ready" counts as well.
bool HfModelSummary::isLmStudioTagged() const
{
    return std::any_of(tags.begin(), tags.end(), [](const QString &t) { return t.toLower().contains(u"lmstudio"); });
}

bool HfModelDetails::isLmStudioTagged() const
{
    return std::any_of(tags.begin(), tags.end(), [](const QString &t) { return t.toLower().contains(u"lmstudio"); });
}

HuggingFaceHubService &HuggingFaceHubService::instance()
{
    static HuggingFaceHubService service;
    return service;
}

QUrl HuggingFaceHubService::hubOrigin()
{
    return configuredHubOrigin();
}

void HuggingFaceHubService::setHubOrigin(const QUrl &origin)
{
    configuredHubOrigin() = origin;
}

// Trailing slashes are cut, so callers can append a slash and a path without doubling it.
QString HuggingFaceHubService::hubBaseUrl()
{
    QString base = hubOrigin().toString();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

bool HuggingFaceHubService::isHubAddress(const QUrl &url)
{
    const QString hubHost = hubOrigin().host().toLower();
    // A bare "owner/name" also parses as a valid URL, but has no scheme and so is not taken for an
    // address. An empty hub host has to be ruled out because any host would contain it.
    return url.isValid() && !url.scheme().isEmpty() && !hubHost.isEmpty() && url.host().toLower().contains(hubHost);
}

QString HuggingFaceHubService::_normalizeRepo(const QString &reference)
{
    const QString trimmed = reference.trimmed();
    const QUrl url(trimmed);
    if (isHubAddress(url)) {
        // A hub address with the path /owner/name/tree/main gives "owner/name". With fewer than
        // two segments the text falls through to the plain handling below, which leaves
        // "owner/name" as it is.
        const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
        if (segments.size() >= 2) return segments[0] + u'/' + segments[1];
    }
    QString repo = trimmed;
    repo.remove(hubBaseUrl() + u'/');
    return repo;
}

QString HuggingFaceHubService::downloadRef(const QString &repo, const HfGgufFile &file)
{
    return repo + u'/' + file.path;
}

QString HuggingFaceHubService::repoUrl(const QString &repo)
{
    return hubBaseUrl() + u'/' + repo;
}

// Examples: 999 stays "999", 1500 gives "1.5K" and 1234567 gives "1.2M".
QString HuggingFaceHubService::formatDownloads(qint64 n)
{
    if (n > 999'999) return QString::number(double(n) / 1'000'000.0, 'f', 1) + u'M';
    if (n < 1000) return QString::number(n);
    return QString::number(double(n) / 1000.0, 'f', 1) + u'K';
}

// Zero shows as a dash because a listed file without a size is recorded as 0. Units step by 1024:
// 1536 gives "1.5 KB" and 4831838208 gives "4.50 GB", the one unit with two decimals.
QString HuggingFaceHubService::formatBytes(qint64 bytes)
{
    if (bytes <= 0) return u"—"_s;
    if (bytes < 1024) return QString::number(bytes) + u" B"_s;
    if (bytes < 1024 * 1024) return QString::number(double(bytes) / 1024.0, 'f', 1) + u" KB"_s;
    if (bytes < 1024LL * 1024 * 1024) return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + u" MB"_s;
    return QString::number(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 2) + u" GB"_s;
}

// The order of the patterns decides, not the position in the name: "f16-q4_k_m.gguf" gives
// "Q4_K_M", since the F pattern is tried last. The name is upper-cased first, so the result is in
// capitals whatever the file uses.
QString HuggingFaceHubService::_extractQuantization(const QString &fileName)
{
    static const QList<QRegularExpression> patterns{
        QRegularExpression(u"IQ\\d+_[A-Z]+"_s), QRegularExpression(u"Q\\d+_K(?:_[SMLV])?"_s),
        QRegularExpression(u"Q\\d+_\\d+"_s),    QRegularExpression(u"Q\\d+(?![_A-Z0-9])"_s),
        QRegularExpression(u"(?:BF|F)\\d+"_s),
    };
    const QString upper = fileName.toUpper();
    for (const QRegularExpression &pattern : patterns)
        if (const QRegularExpressionMatch m = pattern.match(upper); m.hasMatch()) return m.captured(0);
    return u"Unknown"_s;
}

// "dir/model-00002-of-00003.gguf" gives the stem "dir/model", index 2 and count 3. Numbers that
// cannot be right, such as 00004-of-00003, give nothing, and the file is then handled as an
// ordinary one.
std::optional<HuggingFaceHubService::SplitPart> HuggingFaceHubService::splitPartOf(const QString &path)
{
    static const QRegularExpression split(u"^(.*)-(\\d{5})-of-(\\d{5})\\.gguf$"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = split.match(path);
    if (!m.hasMatch()) return std::nullopt;
    const int index = m.captured(2).toInt();
    const int count = m.captured(3).toInt();
    if (index < 1 || count < 1 || index > count) return std::nullopt;
    return SplitPart{m.captured(1), index, count};
}

// Any one part is enough to name the whole set: "m-00002-of-00003.gguf" gives the three paths from
// 00001 to 00003. They are computed from the name, not looked up, so they may not all exist. A
// path that is no split part comes back alone.
QStringList HuggingFaceHubService::splitPartPaths(const QString &path)
{
    const std::optional<SplitPart> part = splitPartOf(path);
    if (!part) return {path};
    const QString extension = path.right(5); // ".gguf" in the name's own letter case
    QStringList paths;
    for (int i = 1; i <= part->count; ++i)
        paths.append(u"%1-%2-of-%3%4"_s.arg(part->stem)
                         .arg(i, 5, 10, QChar(u'0'))
                         .arg(part->count, 5, 10, QChar(u'0'))
                         .arg(extension));
    return paths;
}

QCoro::Task<QList<HfModelSummary>> HuggingFaceHubService::searchModels(QString query, bool lmStudioOnly)
{
    QUrlQuery params;
    params.addQueryItem(u"limit"_s, u"24"_s);
    params.addQueryItem(u"sort"_s, u"downloads"_s);
    params.addQueryItem(u"direction"_s, u"-1"_s);
    params.addQueryItem(u"full"_s, u"false"_s);
    if (const QString text = query.trimmed(); !text.isEmpty()) params.addQueryItem(u"search"_s, text);
    // The LM Studio search replaces the GGUF filter; the two are not combined.
    if (lmStudioOnly)
        params.addQueryItem(u"apps"_s, u"lmstudio"_s);
    else
        params.addQueryItem(u"filter"_s, u"gguf"_s);
    QUrl url(hubBaseUrl() + u"/api/models"_s);
    url.setQuery(params);
    const HttpResponse response = co_await hubGet(url);
    if (response.status != 200)
        throw HuggingFaceHubException(l10nText("hubSearchFailed", {{u"status"_s, response.status}}));
    const Json::Value json = JsonInput::parse(std::string_view(response.body.constData(), size_t(response.body.size())),
                                              /*allowExceptions=*/false);
    QList<HfModelSummary> hits;
    // A body that is not an array gives an empty result list, whereas a status other than 200 has
    // already thrown.
    if (!json.is_array()) co_return hits;
    for (const Json::Value &element : json) {
        if (!element.is_object()) continue;
        HfModelSummary hit;
        hit.id = hubIdOf(element);
        hit.downloads = hubCountOf(element, "downloads");
        if (const Json::Value *tag = Json::find(element, "pipeline_tag"); tag && tag->is_string())
            hit.pipelineTag = Json::toQString(*tag);
        hit.tags = hubTagsOf(element);
        // Hits without an owner part are left out, since the rest of the service addresses a
        // repository as "owner/name".
        if (hit.id.contains(u'/')) hits.append(hit);
    }
    co_return hits;
}

QCoro::Task<HfModelDetails> HuggingFaceHubService::fetchModelDetails(QString reference)
{
    const QUrl url(hubBaseUrl() + u"/api/models/"_s + _normalizeRepo(reference));
    const HttpResponse response = co_await hubGet(url);
    if (response.status != 200)
        throw HuggingFaceHubException(l10nText("hubModelInfoFailed", {{u"status"_s, response.status}}));
    const Json::Value json = hubParse(response.body);
    if (!json.is_object()) throw HuggingFaceHubException(l10nText("hubUnexpectedAnswer"));
    HfModelDetails details;
    details.id = hubIdOf(json);
    details.downloads = hubCountOf(json, "downloads");
    details.likes = hubCountOf(json, "likes");
    // A JsonFormatError raised while these fields are read is turned into the service's own
    // exception. The licence and base model are filled in only when the answer has a "cardData"
    // object.
    try {
        details.pipelineTag = Json::optString(json, "pipeline_tag");
        details.tags = hubTagsOf(json);
        if (const Json::Value *card = Json::find(json, "cardData"); card && card->is_object()) {
            details.license = Json::optString(*card, "license");
            details.baseModel = Json::optString(*card, "base_model");
        }
    } catch (const JsonFormatError &error) {
        throw HuggingFaceHubException(
            l10nText("hubUnexpectedAnswerDetail", {{u"error"_s, QString::fromUtf8(error.what())}}));
    }
    co_return details;
}

namespace
{
// One folder of a repository's tree: its GGUF files and its sub-folders.
struct HubFolderListing {
    QList<HfGgufFile> files;
    QStringList folders;
};

// An answer that is not an array fails the folder, while a single entry without a usable type or
// path is skipped. Files other than GGUF are ignored, in any letter case.
HubFolderListing hubFolderOf(const QByteArray &body)
{
    const Json::Value json = hubParse(body);
    if (!json.is_array()) throw HuggingFaceHubException(l10nText("hubUnexpectedAnswer"));
    HubFolderListing out;
    for (const Json::Value &entry : json) {
        if (!entry.is_object()) continue;
        const Json::Value *type = Json::find(entry, "type");
        const Json::Value *path = Json::find(entry, "path");
        if (!type || !path || !type->is_string()) continue;
        const QString entryPath = Json::textOf(*path);
        if (Json::toQString(*type) == u"directory") {
            out.folders.append(entryPath);
            continue;
        }
        if (Json::toQString(*type) != u"file" || !entryPath.toLower().endsWith(u".gguf")) continue;
        const Json::Value *size = Json::find(entry, "size");
        // A size of the wrong type fails the whole folder, but a missing one is accepted and
        // counts as 0.
        if (size && !size->is_number()) throw HuggingFaceHubException(l10nText("hubUnexpectedAnswer"));
        HfGgufFile file;
        file.path = entryPath;
        file.size = size ? Json::truncatedNumber(*size).value_or(0) : 0;
        file.fileName = entryPath.section(u'/', -1);
        file.quantization = HuggingFaceHubService::_extractQuantization(file.fileName);
        // Each file starts out as its own single part; listGgufFiles puts in the full list when it
        // merges a split model.
        file.partPaths = {entryPath};
        out.files.append(file);
    }
    return out;
}

QUrl hubTreeUrl(const QString &repo, const QString &folder)
{
    QUrl url(HuggingFaceHubService::hubBaseUrl() + u"/api/models/"_s + repo + u"/tree/main"_s);
    // The folder goes in through setPath so that a "?" or "#" in its name stays part of the path
    // instead of starting a query or fragment.
    if (!folder.isEmpty()) url.setPath(url.path() + u'/' + folder);
    return url;
}

// A sub-folder's listing, or nothing when it cannot be read: one folder that
// fails (or is slow) does not cost the files of all the others.
QCoro::Task<std::optional<HubFolderListing>> hubSubFolder(QString repo, QString folder, int timeoutMs)
{
    try {
        const HttpResponse response = co_await hubGet(hubTreeUrl(repo, folder), timeoutMs);
        if (response.status != 200) {
            qInfo().noquote() << u"HuggingFaceHubService: folder "_s + folder + u" skipped (HTTP "_s +
                                     QString::number(response.status) + u')';
            co_return std::nullopt;
        }
        co_return hubFolderOf(response.body);
    } catch (const std::exception &error) {
        qInfo().noquote() << u"HuggingFaceHubService: folder "_s + folder + u" skipped: "_s +
                                 QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
}

int &hubFolderBudgetMs()
{
    static int budget = HuggingFaceHubService::kFolderBudgetMs;
    return budget;
}

// The sub-folders still to list and what was found, shared by the workers of one listing.
struct HubFolderWalk {
    QString repo;
    QStringList pending;
    QList<HfGgufFile> files;
    int listed = 1; // the top folder
    int busy = 0;   // workers running
    // Must be started before the first worker, as the time budget is measured from it.
    QElapsedTimer clock;
    std::vector<QCoro::Task<void>> workers; // started, not yet awaited
};

// Declared ahead because the starter and the worker call each other. Workers hold a plain pointer
// to a walk that is a local of listGgufFiles, so they must all have finished before that function
// ends.
QCoro::Task<void> hubFolderWorker(HubFolderWalk *walk);

// Workers for the folders waiting, up to the number that may run at once.
void hubStartFolderWorkers(HubFolderWalk *walk)
{
    // Each worker takes a folder as it starts, so the waiting ones are counted down.
    while (walk->busy < HuggingFaceHubService::kFolderRequestsAtOnce && !walk->pending.isEmpty() &&
           walk->listed < HuggingFaceHubService::kMaxListedFolders && walk->clock.elapsed() < hubFolderBudgetMs())
        walk->workers.push_back(hubFolderWorker(walk));
}

// Lists folders off the walk until none are left, the folder cap is reached or
// the time is up; a folder it lists may add more for any worker.
QCoro::Task<void> hubFolderWorker(HubFolderWalk *walk)
{
    // A QCoro task runs at once up to its first suspension. The busy count has therefore risen and
    // a folder has been taken by the time the starter tests its conditions again.
    ++walk->busy;
    while (!walk->pending.isEmpty() && walk->listed < HuggingFaceHubService::kMaxListedFolders) {
        const qint64 left = hubFolderBudgetMs() - walk->clock.elapsed();
        if (left <= 0) break;
        // Nothing is awaited between the loop's test and this line, so no other worker can take
        // the same folder in between.
        const QString folder = walk->pending.takeFirst();
        // Counted before the request is made, so folders that fail use up the cap too.
        ++walk->listed;
        // The request gets whatever is smaller, the time left or the normal limit, so a folder
        // begun late cannot run far past the budget.
        const int timeoutMs = int(qMin<qint64>(left, HuggingFaceHubService::kRequestTimeoutMs));
        const std::optional<HubFolderListing> listing = co_await hubSubFolder(walk->repo, folder, timeoutMs);
        // A folder that could not be read costs only its own files; the worker goes on with the
        // next one.
        if (!listing) continue;
        walk->files += listing->files;
        walk->pending += listing->folders;
        // Folders found here need not wait for this worker alone.
        hubStartFolderWorkers(walk);
    }
    // Frees the slot for a new worker. hubSubFolder turns its failures into an empty result, so a
    // failed folder does not skip this line.
    --walk->busy;
}
} // namespace

// Zero or a negative value brings back the default budget.
void HuggingFaceHubService::setFolderBudgetForTesting(int milliseconds)
{
    hubFolderBudgetMs() = milliseconds > 0 ? milliseconds : kFolderBudgetMs;
}

QCoro::Task<QList<HfGgufFile>> HuggingFaceHubService::listGgufFiles(QString reference)
{
    const QString repo = _normalizeRepo(reference);
    // The top folder decides: its failure is the listing's.
    const HttpResponse top = co_await hubGet(hubTreeUrl(repo, QString()));
    if (top.status != 200) throw HuggingFaceHubException(l10nText("hubListFilesFailed", {{u"status"_s, top.status}}));
    const HubFolderListing root = hubFolderOf(top.body);

    // Sub-folders by a few workers at once, all within one time budget: a slow
    // folder holds up only its worker.
    HubFolderWalk walk;
    walk.repo = repo;
    walk.pending = root.folders;
    walk.files = root.files;
    walk.clock.start();
    hubStartFolderWorkers(&walk);
    // Workers may start more while they run: every one is awaited before the walk ends.
    while (!walk.workers.empty()) {
        // Moved out of the vector before the await: a running worker may append new workers, which
        // can relocate the elements and would leave a reference to the front one dangling.
        QCoro::Task<void> worker = std::move(walk.workers.front());
        walk.workers.erase(walk.workers.begin());
        co_await worker;
    }
    // Folders left over by the cap or the time limit do not fail the listing. The files found so
    // far are returned, and the shortfall shows up only in the log.
    if (!walk.pending.isEmpty())
        qInfo().noquote() << u"HuggingFaceHubService: "_s + QString::number(walk.pending.size()) + u" folders of "_s +
                                 repo + u" left unlisted"_s;
    const QList<HfGgufFile> files = walk.files;

    // The parts of a split model are offered once, as the model they make up.
    QList<HfGgufFile> models;
    QHash<QString, qsizetype> splitIndex; // stem and count -> position in models
    QMap<QString, QMap<int, HfGgufFile>> splitParts;
    for (const HfGgufFile &file : std::as_const(files)) {
        const std::optional<SplitPart> part = splitPartOf(file.path);
        // A file marked 00001-of-00001 is complete by itself and is listed like an unsplit one.
        if (!part || part->count == 1) {
            models.append(file);
            continue;
        }
        // The count is part of the key, so a three-part and a five-part version with the same stem
        // stay separate models.
        const QString key = part->stem + u'#' + QString::number(part->count);
        splitParts[key].insert(part->index, file);
        // The first part seen reserves the model's place in the list; the loop below fills that
        // entry in once all parts are known.
        if (!splitIndex.contains(key)) {
            splitIndex.insert(key, models.size());
            models.append(file);
        }
    }
    // The parts are sorted by index, whatever order the workers found them in, so first() is the
    // lowest one present. If only parts 1 and 3 of 3 were found, the size is 2 but the last key is
    // 3; the path is cleared and the entry is dropped further down.
    for (auto it = splitIndex.constBegin(); it != splitIndex.constEnd(); ++it) {
        const QMap<int, HfGgufFile> &parts = splitParts[it.key()];
        HfGgufFile &model = models[it.value()];
        model = parts.first();
        model.partPaths = splitPartPaths(parts.first().path);
        // Reset because the entry was just copied from one part and already carries its size.
        // Parts of 4, 4 and 2 GB then add up to 10 GB.
        model.size = 0;
        for (const HfGgufFile &part : parts)
            model.size += part.size;
        // Only a complete set starting at its first part can be downloaded as one model.
        if (parts.size() != parts.lastKey() || parts.firstKey() != 1 || !splitPartOf(model.path) ||
            splitPartOf(model.path)->count != parts.size())
            model.path.clear();
    }
    // Incomplete models are removed in one go after the loop, since erasing them earlier would
    // shift the positions kept in splitIndex.
    models.erase(std::remove_if(models.begin(), models.end(), [](const HfGgufFile &f) { return f.path.isEmpty(); }),
                 models.end());
    // Largest first. Files of equal size, including those recorded as 0, keep the order in which
    // they were found.
    std::stable_sort(models.begin(), models.end(),
                     [](const HfGgufFile &a, const HfGgufFile &b) { return a.size > b.size; });
    co_return models;
}

// Returns one entry for each requested quantization, in the order given, even when the repository
// cannot be listed.
QCoro::Task<QList<HfGgufFile>> HuggingFaceHubService::ggufFilesForLmStudioQuants(QString reference,
                                                                                 QStringList quantizations)
{
    QList<HfGgufFile> listing;
    try {
        listing = co_await listGgufFiles(reference);
    } catch (...) {
        listing.clear();
    }
    QList<HfGgufFile> result;
    for (const QString &q : std::as_const(quantizations)) {
        const QString upper = q.toUpper();
        // The listing is sorted by size, so the largest match wins. The name test is a substring
        // test: asking for "Q4_K" can also pick a "Q4_K_M" file.
        const auto match = std::find_if(listing.begin(), listing.end(), [&](const HfGgufFile &f) {
            return f.quantization.toUpper() == upper || f.fileName.toUpper().contains(upper);
        });
        HfGgufFile file;
        file.quantization = q;
        if (match != listing.end()) {
            file.path = match->path;
            file.size = match->size;
            file.fileName = match->fileName;
            file.partPaths = match->partPaths;
        } else {
            // Without a match the path stays empty, and the quantization's name stands in for the
            // file name.
            file.fileName = q;
        }
        result.append(file);
    }
    co_return result;
}

QCoro::Task<std::optional<qint64>> HuggingFaceHubService::probeContentLength(ServerHttpClient *client, QUrl url)
{
    QNetworkReply *reply = client->start("HEAD", url, {});
    // The reply may be deleted while this coroutine is suspended. The guarded pointer turns null
    // in that case, and the function returns without touching it.
    QPointer<QNetworkReply> guard(reply);
    auto awaitable = qCoro(reply);
    const bool finished = co_await awaitable.waitForFinished(std::chrono::milliseconds(10000));
    if (!guard) co_return std::nullopt;
    std::optional<qint64> length;
    if (finished && reply->error() == QNetworkReply::NoError) {
        bool ok = false;
        const qint64 n = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        // A missing, unreadable or zero length is reported as unknown, so a caller that gets a
        // number can rely on its being positive.
        if (ok && n > 0) length = n;
    } else if (!reply->isFinished()) {
        // Reached when the ten seconds ran out: the request is stopped, as nobody waits for it any
        // more.
        reply->abort();
    }
    // Deleted through the event loop, because the reply may still be in the middle of delivering
    // the signal that resumed this code.
    reply->deleteLater();
    co_return length;
}
