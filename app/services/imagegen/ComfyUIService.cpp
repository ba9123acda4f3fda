/*
 * Talks to a ComfyUI server over HTTP: it gathers the models, samplers, schedulers and LoRAs on
 * offer, turns wanted option names into the server's spelling, and stops its own prompt.
 * refreshAll lets one refresh run at a time; that refresh fills a Catalogue from several requests
 * and copies it into the public lists at the end, against which the resolve methods then work.
 * Most requests go through _comfyGet and _comfyPost, which try a second path when the first is not
 * found. A failed request is mostly logged and leaves a gap in the catalogue instead of ending the
 * refresh.
 */
#include "services/imagegen/ComfyUIService.h"

#include "services/http/ServerHttpClient.h"
#include "services/imagegen/ImageGenHttp.h"
#include "utils/ComfyUiResponseParsing.h"
#include "utils/DebugPrint.h"
#include "utils/JsonInput.h"

#include <QNetworkReply>
#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

#include <algorithm>

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

// The catalogue as one refresh builds it, swapped in whole at its end.
struct ComfyUIService::Catalogue {
    QList<SDModel> models;
    // Titles that came from a checkpoint source. A model whose title is not in here counts as a
    // diffusion model.
    QSet<QString> classic;
    // Unset means that this refresh learned nothing and the former list stays; a set but empty
    // list replaces the former one. The same holds for the two fields below.
    std::optional<QList<SDSampler>> samplers;
    std::optional<QList<SDScheduler>> schedulers;
    std::optional<QStringList> loras;

    // Merges names from one source. They are trimmed, those that are not weight files are dropped,
    // and a title already present is not added twice, so several sources may report the same file.
    void addModelNames(const QStringList &names, bool isClassic)
    {
        for (const QString &raw : names) {
            const QString name = raw.trimmed();
            if (name.isEmpty() || !isComfyWeightFilename(name)) continue;
            // Done before the check for known titles, so a file first met as a diffusion model
            // still becomes classic when a checkpoint source names it later.
            if (isClassic) classic.insert(name);
            const bool known =
                std::any_of(models.begin(), models.end(), [&name](const SDModel &m) { return m.title == name; });
            if (!known) models.append(SDModel{.title = name, .modelName = name});
        }
        // Checkpoints first, then by title without regard to case: classic "b.safetensors" comes
        // before non-classic "A.safetensors". The whole list is sorted again on each call because
        // the classic set may have grown.
        std::stable_sort(models.begin(), models.end(), [this](const SDModel &a, const SDModel &b) {
            const bool ca = classic.contains(a.title);
            const bool cb = classic.contains(b.title);
            if (ca != cb) return ca;
            return a.title.toLower() < b.title.toLower();
        });
    }
    bool hasDiffusionModel() const
    {
        return std::any_of(models.begin(), models.end(),
                           [this](const SDModel &m) { return !classic.contains(m.title); });
    }
};

namespace
{

// Each row pairs the name looked for in the server's list with labels accepted for it. Labels are
// compared in canonical form, so variants in case or punctuation need no entry, but "Euler a"
// does: it becomes "eulera", not "eulerancestral".
const std::vector<std::pair<QString, QStringList>> &comfySamplerAliases()
{
    static const std::vector<std::pair<QString, QStringList>> table = {
        {u"euler"_s, {u"Euler"_s}},
        {u"euler_ancestral"_s, {u"Euler a"_s, u"Euler ancestral"_s}},
        {u"heun"_s, {u"Heun"_s}},
        {u"heunpp2"_s, {u"HeunPP2"_s}},
        {u"dpm_2"_s, {u"DPM2"_s}},
        {u"dpm_2_ancestral"_s, {u"DPM2 a"_s, u"DPM2 ancestral"_s}},
        {u"lms"_s, {u"LMS"_s}},
        {u"dpm_fast"_s, {u"DPM fast"_s}},
        {u"dpm_adaptive"_s, {u"DPM adaptive"_s}},
        {u"dpmpp_2s_ancestral"_s, {u"DPM++ 2S a"_s, u"DPM++ 2S ancestral"_s}},
        {u"dpmpp_sde"_s, {u"DPM++ SDE"_s}},
        {u"dpmpp_sde_gpu"_s, {u"DPM++ SDE GPU"_s}},
        {u"dpmpp_2m"_s, {u"DPM++ 2M"_s}},
        {u"dpmpp_2m_sde"_s, {u"DPM++ 2M SDE"_s}},
        {u"dpmpp_2m_sde_gpu"_s, {u"DPM++ 2M SDE GPU"_s}},
        {u"ddim"_s, {u"DDIM"_s}},
        {u"uni_pc"_s, {u"UniPC"_s, u"Uni PC"_s}},
        {u"uni_pc_bh2"_s, {u"UniPC BH2"_s, u"Uni PC BH2"_s}},
        {u"lcm"_s, {u"LCM"_s}},
        {u"restart"_s, {u"Restart"_s}},
        {u"deis"_s, {u"DEIS"_s}},
        {u"ddpm"_s, {u"DDPM"_s}},
        {u"ipndm"_s, {u"iPNDM"_s, u"IPNDM"_s}},
        {u"ipndm_v"_s, {u"iPNDM_V"_s, u"IPNDM_V"_s}},
        {u"gradient_estimation"_s, {u"Gradient Estimation"_s}},
        {u"er_sde"_s, {u"ER-SDE"_s, u"ER SDE"_s}},
        {u"res_multistep"_s, {u"res_multistep"_s, u"Res Multistep"_s}},
    };
    return table;
}

// Same layout as the sampler table. "Automatic" can be matched to "normal" only through its row
// here, as the two share no canonical form.
const std::vector<std::pair<QString, QStringList>> &comfySchedulerAliases()
{
    static const std::vector<std::pair<QString, QStringList>> table = {
        {u"normal"_s, {u"Automatic"_s, u"Normal"_s}},
        {u"karras"_s, {u"Karras"_s}},
        {u"exponential"_s, {u"Exponential"_s}},
        {u"sgm_uniform"_s, {u"SGM Uniform"_s}},
        {u"simple"_s, {u"Simple"_s}},
        {u"ddim_uniform"_s, {u"DDIM Uniform"_s}},
        {u"beta"_s, {u"Beta"_s}},
    };
    return table;
}

// Reduces a name to lower-case ASCII letters and digits for comparison: "DPM++ 2M" and "dpmpp_2m"
// both become "dpmpp2m".
QString _canonicalizeOption(const QString &name)
{
    static const QRegularExpression other(u"[^a-z0-9]+"_s);
    QString out = name.toLower();
    // Must come before the removal below, which would drop the plus signs and turn "DPM++ 2M" into
    // "dpm2m".
    out.replace(u"++"_s, u"pp"_s);
    out.remove(other);
    return out;
}

// Looks for the wanted name in four steps: exact, by canonical form, through the aliases, then the
// fallback. The answer is empty only when allowFallback is false; a match is returned in the
// server's own spelling.
std::optional<QString> _resolveOption(const std::vector<std::pair<QString, QStringList>> &aliases,
                                      const QStringList &offered, const QString &kind,
                                      const std::optional<QString> &wanted, bool allowFallback,
                                      const QString &fallbackValue)
{
    const QString name = wanted.value_or(QString()).trimmed();
    if (name.isEmpty()) return allowFallback ? std::optional<QString>(fallbackValue) : std::nullopt;
    if (offered.contains(name)) return name;
    const QString canonical = _canonicalizeOption(name);
    std::optional<QString> byForm;
    for (const QString &o : offered) {
        // The loop does not stop at a match, so the last offered name of this form wins: "EULER"
        // against "Euler" and "euler" gives "euler".
        if (_canonicalizeOption(o) == canonical) byForm = o;
    }
    if (byForm) return byForm;
    // Wanted "Euler a" with "euler_ancestral" offered: "eulera" matches no offered name, but the
    // alias row contains it, and the row's key has the form "eulerancestral", which the offered
    // name shares.
    for (const auto &[key, names] : aliases) {
        QStringList candidates{key};
        candidates += names;
        const bool hit = std::any_of(candidates.begin(), candidates.end(),
                                     [&canonical](const QString &c) { return _canonicalizeOption(c) == canonical; });
        if (!hit) continue;
        const QString keyForm = _canonicalizeOption(key);
        // If the server does not offer the key of a matching row, the search goes on with the next
        // row.
        for (const QString &o : offered) {
            if (_canonicalizeOption(o) != keyForm) continue;
            if (o != name) debugPrint(u"ComfyUI normalized "_s + kind + u" "_s + name + u" → "_s + o);
            return o;
        }
    }
    if (!allowFallback) return std::nullopt;
    if (fallbackValue != name) {
        debugPrint(u"⚠️ ComfyUI "_s + kind + u" "_s + name + u" is unavailable; falling back to "_s +
                   fallbackValue);
    }
    return fallbackValue;
}

QString comfyErrorOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

ordered_json comfyJsonBody(const HttpResponse &response)
{
    return JsonInput::parse(response.body.toStdString());
}

} // namespace

ComfyUIService &ComfyUIService::instance()
{
    static ComfyUIService service;
    return service;
}

// Without a client passed in, the service creates its own.
ComfyUIService::ComfyUIService(std::shared_ptr<ServerHttpClient> http)
    : m_http(http ? std::move(http) : createServerHttpClient())
{
}

ComfyUIService::~ComfyUIService() = default;

// Changes only the local choice and sends nothing to the server. The co_return makes it a
// coroutine that has finished by the time it returns.
QCoro::Task<void> ComfyUIService::switchModel(std::optional<QString> title)
{
    currentModel = std::move(title);
    co_return;
}

// Asks the plain path first and, on a 404, the same path under "/api": "queue" is tried as
// "/queue" and then as "/api/queue". The second answer is returned whatever its status. The time
// limit is handed to each request separately, so the two together may take twice as long.
QCoro::Task<HttpResponse> ComfyUIService::_comfyGet(QString baseUrl, QString path, std::optional<TextMap> headers,
                                                    int timeoutMs, qint64 cap)
{
    if (!path.startsWith(u'/')) path.prepend(u'/');
    const HttpHeaders sent = ImageGenHttp::headersFrom(headers);
    HttpResponse response =
        co_await ImageGenHttp::fetch(*m_http, "GET", ImageGenHttp::join(baseUrl, path), sent, {}, timeoutMs, cap);
    if (response.status == 404 && !path.startsWith(u"/api/"_s)) {
        response = co_await ImageGenHttp::fetch(*m_http, "GET", ImageGenHttp::join(baseUrl, u"/api"_s + path), sent, {},
                                                timeoutMs, cap);
    }
    co_return response;
}

// Has the same "/api" retry as _comfyGet. The body is sent a second time only after a 404, not
// after other errors.
QCoro::Task<HttpResponse> ComfyUIService::_comfyPost(QString baseUrl, QString path, QByteArray body,
                                                     std::optional<TextMap> headers, QString contentType, int timeoutMs)
{
    if (!path.startsWith(u'/')) path.prepend(u'/');
    const HttpHeaders sent = ImageGenHttp::headersWithContentType(contentType, headers);
    HttpResponse response =
        co_await ImageGenHttp::fetch(*m_http, "POST", ImageGenHttp::join(baseUrl, path), sent, body, timeoutMs);
    if (response.status == 404 && !path.startsWith(u"/api/"_s)) {
        response = co_await ImageGenHttp::fetch(*m_http, "POST", ImageGenHttp::join(baseUrl, u"/api"_s + path), sent,
                                                body, timeoutMs);
    }
    co_return response;
}

QCoro::Task<void> ComfyUIService::refreshAll(QString baseUrl, std::optional<TextMap> headers)
{
    // A refresh of the same server that is already running is joined, not
    // restarted; one of another server (or with other headers) is waited for,
    // then this one runs, so the lists are those of the address asked for.
    while (m_refreshing) {
        // Taken before waiting: by the time this call resumes, the two fields may already describe
        // another refresh.
        const bool same = m_refreshingUrl == baseUrl && m_refreshingHeaders == headers;
        // After waiting for a different refresh the loop tests the flag again, because another
        // waiter may have resumed first and started its own.
        co_await qCoro(&m_refreshDone, &ComfyUiWaitSignal::released);
        if (same) co_return;
    }
    // There is no suspension between the end of the loop and this line, so two callers cannot both
    // get here.
    m_refreshing = true;
    m_refreshingUrl = baseUrl;
    m_refreshingHeaders = headers;
    try {
        co_await _runRefresh(baseUrl, headers);
    } catch (const std::exception &e) {
        debugPrint(u"⚠️ ComfyUI refreshAll: "_s + comfyErrorOf(e));
    }
    // Cleared after a failure too, and before the signal: waiters check the flag when they resume
    // and would otherwise go on waiting.
    m_refreshing = false;
    Q_EMIT m_refreshDone.released();
}

// Runs the requests in two groups. A task starts when it is called, so those of a group overlap
// and the co_awaits only collect them; the second group begins when the first has ended.
QCoro::Task<void> ComfyUIService::_runRefresh(QString baseUrl, std::optional<TextMap> headers)
{
    Catalogue catalogue;
    {
        // The task writes to the local catalogue through a reference, so it has to be awaited
        // before this function leaves.
        auto folders = _refreshModelFolders(catalogue, baseUrl, headers);
        auto saved = _refreshSavedWorkflows(baseUrl, headers);
        auto last = _refreshLastRun(baseUrl, headers);
        co_await folders;
        co_await saved;
        co_await last;
    }
    {
        auto info = _refreshObjectInfo(catalogue, baseUrl, headers);
        auto lorasTask = _refreshLoras(catalogue, baseUrl, headers);
        co_await info;
        co_await lorasTask;
    }
    // Swapped in whole: a generation meanwhile sees the old lists or the new ones.
    models = catalogue.models;
    classicCheckpoints = catalogue.classic;
    if (catalogue.samplers) samplers = *catalogue.samplers;
    if (catalogue.schedulers) schedulers = *catalogue.schedulers;
    if (catalogue.loras) loras = *catalogue.loras;
    // Looks for the chosen title in the new list. If it is missing or none was chosen, the first
    // model takes its place, which by the sort order is a checkpoint whenever there is one.
    const bool currentListed = currentModel && std::any_of(models.begin(), models.end(), [this](const SDModel &m) {
                                   return m.title == *currentModel;
                               });
    // A server that listed nothing (down, or still starting) keeps the chosen model.
    if (!currentListed && !models.isEmpty()) currentModel = models.first().title;
}

QCoro::Task<void> ComfyUIService::_refreshModelFolders(Catalogue &catalogue, QString baseUrl,
                                                       std::optional<TextMap> headers)
{
    // These three are asked for even when the folder list cannot be read; folders reported by the
    // server are added behind them without duplicates.
    QStringList folders{u"checkpoints"_s, u"diffusion_models"_s, u"unet"_s};
    try {
        const HttpResponse response = co_await _comfyGet(baseUrl, u"/models"_s, headers);
        if (response.status == 200) {
            for (const QString &name : parseComfyModelFolderResponse(comfyJsonBody(response))) {
                if (!folders.contains(name)) folders.append(name);
            }
        }
    } catch (const std::exception &e) {
        debugPrint(u"⚠️ ComfyUI /models: "_s + comfyErrorOf(e));
    }
    for (const QString &folder : folders) {
        // Other folders count only if "unet" is part of their name, such as "unet_gguf"; one named
        // "loras" is passed over here.
        const bool wanted = folder == u"checkpoints"_s || folder == u"diffusion_models"_s || folder == u"unet"_s ||
                            folder.contains(u"unet"_s);
        if (!wanted) continue;
        try {
            const HttpResponse response = co_await _comfyGet(baseUrl, u"/models/"_s + folder, headers);
            if (response.status != 200) continue;
            const QStringList names = parseComfyModelFolderResponse(comfyJsonBody(response));
            // Only files from the "checkpoints" folder become classic; the others are listed as
            // diffusion models.
            if (!names.isEmpty()) catalogue.addModelNames(names, folder == u"checkpoints"_s);
        } catch (const std::exception &e) {
            debugPrint(u"⚠️ ComfyUI /models/"_s + folder + u": "_s + comfyErrorOf(e));
        }
    }
}

// Reads the choices of all nodes from one large answer and asks for single nodes when that answer
// is unusable or names no diffusion model.
QCoro::Task<void> ComfyUIService::_refreshObjectInfo(Catalogue &catalogue, QString baseUrl,
                                                     std::optional<TextMap> headers)
{
    bool fallback = false;
    try {
        // This answer describes each node the server knows, so it gets a longer time limit, 45
        // seconds.
        const HttpResponse response = co_await _comfyGet(baseUrl, u"/object_info"_s, headers, 45'000);
        if (response.status != 200) {
            debugPrint(u"⚠️ ComfyUI object_info failed: %1"_s.arg(response.status));
            fallback = true;
        } else {
            const ordered_json info = comfyJsonBody(response);
            if (!info.is_object()) {
                fallback = true;
            } else {
                // A node the server does not have gives an empty list, so optional nodes need no
                // check of their own.
                const auto enumOf = [&info](const char *node, const QString &input) {
                    const auto it = info.find(node);
                    return it == info.end() ? QStringList() : extractComfyInputEnum(*it, input);
                };
                QStringList classic = enumOf("CheckpointLoaderSimple", u"ckpt_name"_s);
                classic += enumOf("CheckpointLoader", u"ckpt_name"_s);
                // Also takes in loaders other than the two named above, found by their input name.
                // Names met twice are merged by addModelNames.
                classic += scanComfyObjectInfoForInput(info, u"ckpt_name"_s);
                catalogue.addModelNames(classic, true);
                QStringList unets = enumOf("UNETLoader", u"unet_name"_s);
                unets += enumOf("UNETLoaderGGUF", u"unet_name"_s);
                unets += scanComfyObjectInfoForInput(info, u"unet_name"_s);
                catalogue.addModelNames(unets, false);
                QList<SDSampler> samplerList;
                for (const QString &name : enumOf("KSampler", u"sampler_name"_s))
                    samplerList.append({name, {}});
                QList<SDScheduler> schedulerList;
                for (const QString &name : enumOf("KSampler", u"scheduler"_s))
                    schedulerList.append({name, name});
                catalogue.samplers = samplerList;
                catalogue.schedulers = schedulerList;
                const QStringList loraOptions = enumOf("LoraLoader", u"lora_name"_s);
                // An empty answer leaves the field alone, so it cannot wipe out a LoRA list that
                // is already there.
                if (!loraOptions.isEmpty()) catalogue.loras = loraOptions;
                // Checkpoints alone do not count as complete: without a single diffusion model the
                // loader nodes are asked one by one.
                fallback = !catalogue.hasDiffusionModel();
            }
        }
    } catch (const std::exception &e) {
        debugPrint(u"❌ ComfyUI refreshAll/object_info: "_s + comfyErrorOf(e));
        fallback = true;
    }
    // Kept outside the try because co_await is not allowed in a catch block; the flag carries the
    // decision here.
    if (fallback) co_await _refreshNamedNodeInfo(catalogue, baseUrl, headers);
}

// Asks for four nodes one at a time. A node that fails or is absent is skipped and the next is
// still tried.
QCoro::Task<void> ComfyUIService::_refreshNamedNodeInfo(Catalogue &catalogue, QString baseUrl,
                                                        std::optional<TextMap> headers)
{
    for (const char *node : {"UNETLoader", "UNETLoaderGGUF", "CheckpointLoaderSimple", "KSampler"}) {
        const QString name = QString::fromLatin1(node);
        try {
            const HttpResponse response = co_await _comfyGet(baseUrl, u"/object_info/"_s + name, headers);
            if (response.status != 200) continue;
            ordered_json info = comfyJsonBody(response);
            // The description may arrive wrapped in the node's name: {"KSampler": {"input": ...}}
            // is reduced to the inner object, while one that has "input" at the top is used as it
            // is.
            if (info.is_object() && !info.contains("input") && info.contains(node)) info = ordered_json(info[node]);
            if (!info.is_object()) continue;
            catalogue.addModelNames(extractComfyInputEnum(info, u"ckpt_name"_s), true);
            catalogue.addModelNames(extractComfyInputEnum(info, u"unet_name"_s), false);
            // Looks at this refresh's samplers first and at the former list if there are none yet.
            // So when /object_info failed but samplers are known from before, KSampler's answer is
            // not used and the old list stays.
            const bool samplersEmpty = catalogue.samplers ? catalogue.samplers->isEmpty() : samplers.isEmpty();
            if (name == u"KSampler"_s && samplersEmpty) {
                QList<SDSampler> samplerList;
                for (const QString &s : extractComfyInputEnum(info, u"sampler_name"_s))
                    samplerList.append({s, {}});
                QList<SDScheduler> schedulerList;
                for (const QString &s : extractComfyInputEnum(info, u"scheduler"_s))
                    schedulerList.append({s, s});
                catalogue.samplers = samplerList;
                catalogue.schedulers = schedulerList;
            }
        } catch (const std::exception &e) {
            debugPrint(u"⚠️ ComfyUI object_info/"_s + name + u": "_s + comfyErrorOf(e));
        }
    }
}

QCoro::Task<void> ComfyUIService::_refreshLoras(Catalogue &catalogue, QString baseUrl, std::optional<TextMap> headers)
{
    try {
        const HttpResponse response = co_await _comfyGet(baseUrl, u"/models/loras"_s, headers);
        if (response.status != 200) {
            debugPrint(u"⚠️ ComfyUI /models/loras failed: %1"_s.arg(response.status));
            // Leaves the field untouched, so the LoraLoader options or the former list remain in
            // use.
            co_return;
        }
        const QStringList names = parseComfyModelFolderResponse(comfyJsonBody(response));
        // The folder listing is the fuller source; the LoraLoader options stand in without it.
        catalogue.loras = names;
    } catch (const std::exception &e) {
        debugPrint(u"⚠️ ComfyUI /models/loras: "_s + comfyErrorOf(e));
    }
}

// Gives a name in any case, unlike _tryResolveSamplerName, so the result may be a substitute for
// what was wanted.
QString ComfyUIService::_resolveSamplerName(const std::optional<QString> &wanted) const
{
    QStringList offered;
    for (const SDSampler &s : samplers)
        offered.append(s.name);
    // Without a known list the wanted name is passed on trimmed, since there is nothing to check
    // it against; otherwise the first offered sampler stands in.
    const QString fallback = offered.isEmpty() ? wanted.value_or(QString()).trimmed() : offered.first();
    return _resolveOption(comfySamplerAliases(), offered, u"sampler"_s, wanted, true, fallback).value_or(fallback);
}

QString ComfyUIService::_resolveSchedulerName(const std::optional<QString> &wanted) const
{
    QStringList offered;
    for (const SDScheduler &s : schedulers)
        offered.append(s.name);
    // "normal" is the fallback when it is offered or when no list is known; with only "simple" and
    // "beta" offered it is "simple".
    const QString fallback = offered.isEmpty() || offered.contains(u"normal"_s) ? u"normal"_s : offered.first();
    // No wish at all is treated as a wish for the fallback.
    const std::optional<QString> name = wanted ? wanted : std::optional<QString>(fallback);
    return _resolveOption(comfySchedulerAliases(), offered, u"scheduler"_s, name, true, fallback).value_or(fallback);
}

// Answers nothing instead of a substitute, so the caller can tell that the server lacks the
// sampler. With no list loaded, each name gives nothing.
std::optional<QString> ComfyUIService::_tryResolveSamplerName(const std::optional<QString> &wanted) const
{
    QStringList offered;
    for (const SDSampler &s : samplers)
        offered.append(s.name);
    return _resolveOption(comfySamplerAliases(), offered, u"sampler"_s, wanted, false, {});
}

// The scheduler counterpart: "Automatic" gives "normal" if the server offers that, and otherwise
// nothing.
std::optional<QString> ComfyUIService::_tryResolveSchedulerName(const std::optional<QString> &wanted) const
{
    if (!wanted || wanted->trimmed().isEmpty()) return std::nullopt;
    QStringList offered;
    for (const SDScheduler &s : schedulers)
        offered.append(s.name);
    return _resolveOption(comfySchedulerAliases(), offered, u"scheduler"_s, wanted, false, {});
}

// An empty result means success; otherwise it holds the text of the problem. The request does not
// go through _comfyGet, so there is no second try under "/api" and a 404 is reported as "HTTP
// 404".
QCoro::Task<std::optional<QString>> ComfyUIService::testConnection(QString baseUrl, std::optional<TextMap> headers)
{
    try {
        const HttpResponse response =
            co_await ImageGenHttp::fetch(*m_http, "GET", ImageGenHttp::join(baseUrl, u"/system_stats"_s),
                                         ImageGenHttp::headersFrom(headers), {}, 10'000);
        if (response.status == 200) co_return std::nullopt;
        co_return u"HTTP %1"_s.arg(response.status);
    } catch (const std::exception &e) {
        const QString text = comfyErrorOf(e);
        if (text.contains(u"Connection refused"_s)) {
            co_return u"Connection refused. Ensure ComfyUI is running with the --listen flag."_s;
        }
        co_return text;
    }
}

QCoro::Task<void> ComfyUIService::interrupt(QString baseUrl, std::optional<TextMap> headers)
{
    // Set before any request, so a generation that checks the flag can stop even if the server
    // does not answer.
    cancelRequested = true;
    // Copied because the member may change while the requests below are suspended.
    const QString promptId = activePromptId.value_or(QString());
    // The output on its way ends now; the generation sees the flag.
    if (m_download) m_download->abort();
    if (promptId.isEmpty()) co_return; // nothing of ours on the server yet; the flag stops the generation
    co_await _stopOwnPrompt(baseUrl, headers, promptId);
}

// Works in three steps: see whether the prompt is running, interrupt it if so, then delete it from
// the queue. Each step catches its own errors, so a failure does not keep the later ones from
// being tried.
QCoro::Task<void> ComfyUIService::_stopOwnPrompt(QString baseUrl, std::optional<TextMap> headers, QString promptId)
{
    // "/interrupt" stops whatever runs on the server, another user's job too:
    // only when the queue shows ours running (or cannot be read).
    bool oursRunning = true;
    try {
        const HttpResponse queue = co_await _comfyGet(baseUrl, u"/queue"_s, headers);
        if (queue.status == 200) {
            const ordered_json body = comfyJsonBody(queue);
            // Set to false only after the body was parsed. A failed request, another status or
            // unreadable JSON leaves the assumption that ours is running.
            oursRunning = false;
            const auto running = body.is_object() ? body.find("queue_running") : body.end();
            if (body.is_object() && running != body.end() && running->is_array()) {
                for (const auto &item : *running) {
                    // The prompt id is the second element of a queue entry: [0, "abc"] matches the
                    // prompt "abc". Entries of another shape are skipped.
                    if (item.is_array() && item.size() > 1 && item[1].is_string() &&
                        QString::fromStdString(item[1].get<std::string>()) == promptId) {
                        oursRunning = true;
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        debugPrint(u"⚠️ ComfyUI queue: "_s + comfyErrorOf(e));
    }
    if (oursRunning) {
        try {
            co_await _comfyPost(baseUrl, u"/interrupt"_s, "{}", headers);
        } catch (const std::exception &e) {
            debugPrint(u"❌ ComfyUI interrupt: "_s + comfyErrorOf(e));
        }
    }
    // Sent whether or not the interrupt was, since a prompt not seen running may still be waiting
    // in the queue.
    try {
        // The nested braces build an object, for instance {"delete":["abc"]}, so only this one
        // prompt is named.
        const ordered_json body{{"delete", ordered_json::array({promptId.toStdString()})}};
        co_await _comfyPost(baseUrl, u"/queue"_s, QByteArray::fromStdString(body.dump()), headers);
    } catch (const std::exception &e) {
        debugPrint(u"❌ ComfyUI queue delete: "_s + comfyErrorOf(e));
    }
}
