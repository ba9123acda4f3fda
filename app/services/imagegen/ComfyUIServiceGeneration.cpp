/*
 * Carries a generation from request to image bytes. generateImage lets callers through one by one,
 * and _generate prepares a workflow graph, posts it, polls the history until outputs appear and
 * downloads them. The socket feeds progress only: the result depends on the polling, so a
 * generation can finish without any socket event. Shared state is the cancel flag, the active
 * prompt id and the running download, and cancellation is checked around the waits. Exceptions are
 * caught and stored first, so that clean-up runs on success and failure alike before they are
 * rethrown.
 */
#include "services/http/ServerHttpClient.h"
#include "services/imagegen/ComfyProgressSocket.h"
#include "services/imagegen/ComfyUIService.h"
#include "services/imagegen/ImageGenHttp.h"
#include "utils/ComfyUiGraphConversion.h"
#include "utils/ComfyUiResponseParsing.h"
#include "utils/ComfyUiWorkflowNames.h"
#include "utils/ComfyUiWorkflowPatching.h"
#include "utils/DebugPrint.h"
#include "utils/JsonInput.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// Escapes text for a place that already stands between quotes in the workflow, such as "text":
// "%PROMPT%". The JSON library adds its own quotes, which are cut off again: say "hi" is dumped as
// "say \"hi\"" and returned as say \"hi\".
QString _jsonEscape(const QString &value)
{
    const std::string encoded = ordered_json(value.toStdString()).dump();
    return QString::fromStdString(encoded.substr(1, encoded.size() - 2));
}

// A decimal with at least one fractional digit: 7 → "7.0", 6.5 → "6.5".
QString comfyRealText(double value)
{
    // With 'g' and 15 significant digits a whole number loses its point, while a large one turns
    // to exponent form: 1e20 gives "1e+20". That form, inf and nan get no ".0", as the suffix
    // would spoil them.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf"_s) && !text.contains(u"nan"_s)) {
        text += u".0"_s;
    }
    return text;
}

// Reads the id of the node that an input is wired to. A link is an array whose first element is
// the id: ["6", 0] and [6, 0] both give "6". A literal value, a missing input or an empty array
// gives nothing.
std::optional<QString> comfyLinkSource(const ordered_json &inputs, const char *name)
{
    const auto it = inputs.find(name);
    if (it == inputs.end() || !it->is_array() || it->empty()) return std::nullopt;
    const ordered_json &first = (*it)[0];
    if (first.is_string() && !first.get<std::string>().empty()) return QString::fromStdString(first.get<std::string>());
    if (first.is_number_integer() || first.is_number_unsigned()) return QString::fromStdString(first.dump());
    return std::nullopt;
}

// One node with a text "class_type" is enough; other entries may have any shape. Iterating over a
// JSON object yields its values, so the node ids play no part here.
bool comfyLooksLikePromptGraph(const ordered_json &graph)
{
    if (!graph.is_object() || graph.empty()) return false;
    for (const auto &node : graph) {
        if (node.is_object() && node.contains("class_type") && node["class_type"].is_string()) return true;
    }
    return false;
}

// One file named in the history; the three parts become the query of its "/view" download.
struct ComfyOutput {
    QString filename;
    QString subfolder;
    QString type;
};

// The kind decides more than where the text comes from: zImage skips the generation controls and
// prefers a model that is not classic, and sdTemplate insists on a classic checkpoint.
enum class ComfyWorkflowKind { saved, custom, zImage, sdTemplate };

} // namespace

// What one call shares with its progress listener.
struct ComfyUIService::GenerationRun {
    // The last value reported, kept so that the bar does not jump back when socket events and the
    // fixed milestones mix.
    double lastFraction = 0.0;
    // Set at clean-up; socket messages that arrive later are then ignored.
    bool done = false;
    // Empty until the server has accepted the prompt. The listener drops messages until then,
    // since it could not tell whose they are.
    QString promptId;
    ProgressCallback onProgress;

    void emitProgress(double v)
    {
        if (!onProgress) return;
        // Drops steps backwards of more than 0.001: after 0.92 a late 0.50 is ignored, while an
        // equal value is reported again.
        if (lastFraction > v + 0.001) return;
        lastFraction = std::clamp(v, 0.0, 1.0);
        onProgress(GenerationProgress{.fraction = lastFraction});
    }
};

// Scheme, user info, host and port are taken from the base URL, and the path is replaced by the
// given one. A base without a port gets 443 for https and 80 otherwise, so an http base on port
// 8188 becomes a ws address on 8188.
std::optional<QUrl> ComfyUIService::progressSocketUrl(const QString &baseUrl, const QString &clientId,
                                                      const QString &path)
{
    const QUrl base(baseUrl);
    if (base.host().isEmpty()) return std::nullopt;
    QUrl url;
    const bool secure = base.scheme() == u"https"_s;
    url.setScheme(secure ? u"wss"_s : u"ws"_s);
    url.setUserInfo(base.userInfo());
    url.setHost(base.host());
    url.setPort(base.port(secure ? 443 : 80));
    url.setPath(path);
    QUrlQuery query;
    query.addQueryItem(u"clientId"_s, clientId);
    url.setQuery(query);
    return url;
}

// Text values are JSON-escaped and belong inside quotes in the template; numbers are inserted
// bare. With 20 steps, "steps": %STEPS% becomes "steps": 20. CFG and LoRA weight keep a decimal
// point, and a missing LoRA name becomes an empty text.
QString ComfyUIService::substituteWorkflowPlaceholders(QString text, const Txt2ImgParams &request, std::int64_t seed,
                                                       const QString &sampler, const QString &scheduler,
                                                       const QString &checkpoint)
{
    text.replace(u"%PROMPT%"_s, _jsonEscape(request.prompt));
    text.replace(u"%NEGATIVE%"_s, _jsonEscape(request.negativePrompt));
    text.replace(u"%SEED%"_s, QString::number(seed));
    text.replace(u"%STEPS%"_s, QString::number(request.steps));
    text.replace(u"%CFG%"_s, comfyRealText(request.cfgScale));
    text.replace(u"%WIDTH%"_s, QString::number(request.width));
    text.replace(u"%HEIGHT%"_s, QString::number(request.height));
    text.replace(u"%BATCH%"_s, QString::number(request.batchSize));
    text.replace(u"%SAMPLER%"_s, _jsonEscape(sampler));
    text.replace(u"%SCHEDULER%"_s, _jsonEscape(scheduler));
    text.replace(u"%CHECKPOINT%"_s, _jsonEscape(checkpoint));
    text.replace(u"%LORA%"_s, _jsonEscape(request.loraName.value_or(QString())));
    text.replace(u"%LORA_WEIGHT%"_s, comfyRealText(request.loraWeight));
    return text;
}

// A non-empty given id wins and is remembered, then the remembered one is used, then a new one is
// made from the time and a random number. An empty string counts as no id.
QString ComfyUIService::_getClientId(const std::optional<QString> &given)
{
    if (given && !given->isEmpty()) {
        clientId = *given;
        return *given;
    }
    if (clientId && !clientId->isEmpty()) return *clientId;
    const QString made =
        u"parvel-%1-%2"_s.arg(QDateTime::currentMSecsSinceEpoch()).arg(QRandomGenerator::global()->generate());
    clientId = made;
    return made;
}

// Turns the flag into an exception, which unwinds to the clean-up in _generate. It is called again
// after a wait because the flag can change while the coroutine is suspended.
void ComfyUIService::_checkCancelled() const
{
    if (cancelRequested) throw ImageGenerationCancelled();
}

QCoro::Task<GeneratedImage>
ComfyUIService::generateImage(QString baseUrl, Txt2ImgParams request, std::optional<QString> checkpoint,
                              std::optional<QString> givenClientId, bool settingsControlsMatchWorkflow,
                              std::optional<TextMap> headers, ProgressCallback onProgress,
                              std::optional<QString> saveName, ordered_json workflowFields,
                              std::optional<QString> workflowJson, std::optional<QString> workflowPath)
{
    // One generation at a time: a second caller would clear the first one's
    // cancel flag and prompt id.
    while (m_generating)
        co_await qCoro(&m_generationDone, &ComfyUiWaitSignal::released);
    // The loop above is a while and not an if: one signal wakes all waiters, the first to resume
    // takes the flag, and the others must wait again.
    m_generating = true;
    std::exception_ptr failure;
    std::optional<GeneratedImage> result;
    try {
        result = co_await _generate(baseUrl, request, checkpoint, givenClientId, settingsControlsMatchWorkflow, headers,
                                    onProgress, saveName, workflowFields, workflowJson, workflowPath);
    } catch (...) {
        // The exception is kept instead of leaving at once, because the flag must be cleared and
        // the waiters woken on failure too. Otherwise one failed generation would block all later
        // ones.
        failure = std::current_exception();
    }
    // The flag must be cleared before the signal, since a woken caller tests it right away.
    m_generating = false;
    Q_EMIT m_generationDone.released();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

QCoro::Task<GeneratedImage>
ComfyUIService::_generate(QString baseUrl, Txt2ImgParams request, std::optional<QString> checkpointArg,
                          std::optional<QString> givenClientId, bool settingsControlsMatchWorkflow,
                          std::optional<TextMap> headers, ProgressCallback onProgress, std::optional<QString> saveName,
                          ordered_json workflowFields, std::optional<QString> workflowJson,
                          std::optional<QString> workflowPath)
{
    // Belongs to the start of a run: a stop meant for the previous generation must not end this
    // one.
    cancelRequested = false;
    // Shared ownership lets the socket callback hold a weak reference, so a late message finds
    // either the live state or nothing.
    auto run = std::make_shared<GenerationRun>();
    run->onProgress = std::move(onProgress);
    std::unique_ptr<ComfyProgressSocket> socket;
    std::exception_ptr failure;
    std::optional<GeneratedImage> result;
    try {
        _checkCancelled();
        // A full refresh is needed if even one of the three lists is empty. When they are all
        // filled, only a missing last run is loaded.
        if (!models.isEmpty() && !samplers.isEmpty() && !schedulers.isEmpty()) {
            if (!lastRun) co_await _refreshLastRun(baseUrl, headers);
        } else {
            co_await refreshAll(baseUrl, headers);
        }
        _checkCancelled();
        // The same id goes into the socket address and the "/prompt" body; that is how the server
        // knows which socket gets this prompt's events.
        const QString id = _getClientId(givenClientId);

        // The socket opens beside the submission; nothing waits for its handshake.
        QList<QUrl> socketUrls;
        for (const QString &path : {u"/ws"_s, u"/api/ws"_s}) {
            if (const auto url = progressSocketUrl(baseUrl, id, path)) socketUrls.append(*url);
        }
        // Without a host there is no socket, and the generation goes on with the fixed progress
        // milestones alone.
        if (!socketUrls.isEmpty()) {
            socket = std::make_unique<ComfyProgressSocket>(socketUrls, ImageGenHttp::headersFrom(headers), 3000);
            std::weak_ptr<GenerationRun> weak = run;
            socket->onText = [weak](const QString &message) {
                const auto state = weak.lock();
                // Checks done and the prompt id before parsing, so messages before acceptance or
                // after clean-up change nothing.
                if (!state || state->done || state->promptId.isEmpty()) return;
                const auto event = parseComfyProgressEvent(message, state->promptId);
                if (!event) return;
                // The end of the prompt is reported as 0.92 and not 1.0, because finding the
                // outputs (0.93) and downloading them (1.0) still follow.
                if (event->finished)
                    state->emitProgress(0.92);
                else if (event->fraction)
                    state->emitProgress(comfyDisplayProgressFromSampler(*event->fraction));
            };
            socket->start();
        }

        // A negative seed means a random one from 0 to 2,147,483,647, as the upper bound is
        // exclusive. It is drawn once here so that the placeholders, the sampler nodes and the
        // record all hold the same number.
        const std::int64_t seed =
            request.seed >= 0 ? request.seed : std::int64_t(QRandomGenerator::global()->bounded(2147483648LL));

        // Which workflow.
        const QString path = workflowPath.value_or(QString()).trimmed();
        const bool hasJson = workflowJson && !workflowJson->trimmed().isEmpty();
        ComfyWorkflowKind kind;
        QString workflowText;
        // The order of the branches is the precedence: a saved path beats workflow JSON, and JSON
        // beats a built-in path. With neither, the classic checkpoints decide: none known gives
        // the Z-Image template, otherwise the Stable Diffusion one.
        if (!path.isEmpty() && !isComfyBuiltinWorkflowPath(path)) {
            kind = ComfyWorkflowKind::saved;
            workflowText = co_await fetchSavedWorkflowTemplate(baseUrl, path, headers);
        } else if (hasJson) {
            kind = ComfyWorkflowKind::custom;
            workflowText = *workflowJson;
        } else if (isComfyZImageTurboWorkflowPath(path)) {
            kind = ComfyWorkflowKind::zImage;
            workflowText = comfyZImageTurboTemplate();
        } else if (isComfySdCheckpointWorkflowPath(path)) {
            kind = ComfyWorkflowKind::sdTemplate;
            workflowText = comfySdCheckpointTemplate();
        } else if (classicCheckpoints.isEmpty()) {
            kind = ComfyWorkflowKind::zImage;
            workflowText = comfyZImageTurboTemplate();
        } else {
            kind = ComfyWorkflowKind::sdTemplate;
            workflowText = comfySdCheckpointTemplate();
        }
        _checkCancelled();

        // Sampler and scheduler.
        std::optional<QString> sampler = _tryResolveSamplerName(request.samplerName);
        std::optional<QString> scheduler = _tryResolveSchedulerName(request.scheduler);
        // The built-in Stable Diffusion template falls back through the catalogue. The other kinds
        // pass an unresolved name on unchanged, with "simple" when no scheduler was requested.
        if (kind == ComfyWorkflowKind::sdTemplate) {
            if (!sampler) sampler = _resolveSamplerName(request.samplerName);
            if (!scheduler) scheduler = _resolveSchedulerName(request.scheduler);
        } else {
            if (!sampler) sampler = request.samplerName;
            if (!scheduler) scheduler = request.scheduler.value_or(u"simple"_s);
        }

        // Checkpoint.
        const std::optional<QString> checkpointSource = checkpointArg ? checkpointArg : currentModel;
        QString checkpoint = checkpointSource.value_or(QString()).trimmed();
        // A classic checkpoint is not kept for the Z-Image workflow. For the other kinds a
        // non-empty name stays, whether or not the catalogue knows it.
        const bool keep =
            !checkpoint.isEmpty() && !(kind == ComfyWorkflowKind::zImage && classicCheckpoints.contains(checkpoint));
        if (!keep) {
            std::optional<QString> replacement;
            for (const SDModel &m : models) {
                const bool classic = classicCheckpoints.contains(m.title);
                // Z-Image takes the first model that is not classic, the other kinds the first
                // classic one. With A classic and B not, a Z-Image run asked for A continues with
                // B.
                if (kind == ComfyWorkflowKind::zImage ? !classic : classic) {
                    replacement = m.title;
                    break;
                }
            }
            // Saved and custom workflows may load something other than a classic checkpoint, so
            // for them the first model will do. The built-in Stable Diffusion template is stopped
            // by the check below in that case.
            if (!replacement && kind != ComfyWorkflowKind::zImage && !models.isEmpty()) {
                replacement = models.first().title;
            }
            if (replacement) {
                checkpoint = *replacement;
                // A choice that is already there stays; the replacement then counts for this
                // generation only.
                if (!currentModel) currentModel = *replacement;
            }
        }
        // Stops before anything is submitted. The two messages separate a server that lists
        // models, but not a fitting one, from a server that lists none.
        if (kind == ComfyWorkflowKind::sdTemplate &&
            (checkpoint.isEmpty() || !classicCheckpoints.contains(checkpoint))) {
            if (!models.isEmpty()) {
                throw ImageGenError(
                    u"Parvel's built-in ComfyUI workflow needs a classic Stable Diffusion checkpoint. Your ComfyUI is "
                    "using diffusion/UNET models instead. Export your working graph as API Format (Workflow → Export) "
                    "and pick it in Image Generation settings."_s);
            }
            throw ImageGenError(u"ComfyUI has no checkpoint to load. Add a .safetensors file to ComfyUI’s "
                                "models/checkpoints folder, then pick it in Image Generation settings."_s);
        }

        // The graph.
        const QString label = path.isEmpty() ? u"ComfyUI workflow JSON"_s : u"ComfyUI workflow \"%1\""_s.arg(path);
        // The built-in Z-Image graph keeps its own CFG, steps and scheduler values; size, batch,
        // seed, checkpoint and prompts are still written by the node walk further down.
        const bool applyControls = kind != ComfyWorkflowKind::zImage;
        const bool useSettingsControls = settingsControlsMatchWorkflow && applyControls;
        const QString substituted =
            substituteWorkflowPlaceholders(workflowText, request, seed, *sampler, *scheduler, checkpoint);
        ordered_json graph;
        try {
            // Parsing has to come after the substitution: a bare number placeholder such as
            // "seed": %SEED% is not valid JSON until it is filled.
            ordered_json decoded = JsonInput::parse(substituted.toStdString());
            if (decoded.is_object() && looksLikeComfyUiWorkflow(decoded)) {
                // The "/prompt" endpoint takes API graphs, so a canvas save is converted first.
                // The graph check below then covers converted and directly supplied graphs alike.
                auto converted = convertComfyUiWorkflowToApi(decoded);
                if (!converted) {
                    throw ImageGenError(label + u" is a ComfyUI canvas save that could not be converted. Export API "
                                                "Format (Workflow → Export) if this fails."_s);
                }
                decoded = std::move(*converted);
            }
            if (!decoded.is_object()) throw ImageGenError(label + u" must decode to a JSON object"_s);
            if (!comfyLooksLikePromptGraph(decoded)) {
                throw ImageGenError(label + u" is not a valid ComfyUI API prompt graph."_s);
            }
            graph = std::move(decoded);
        } catch (const std::exception &e) {
            throw ImageGenError(u"ComfyUI workflow JSON is invalid after substitution: "_s +
                                QString::fromUtf8(e.what()) + u"\n"_s + substituted);
        }

        // Runtime overrides.
        const ComfyWorkflowControls own = extractComfyWorkflowControls(graph);
        if (applyControls) {
            if (useSettingsControls) {
                // A blank scheduler in the request keeps the graph's own one. The fallback
                // "simple" is not used here, so it cannot replace what the workflow came with.
                const QString chosenScheduler = request.scheduler.value_or(QString()).trimmed();
                applyComfyGenerationControls(graph, request.batchSize, request.cfgScale, request.height, sampler,
                                             chosenScheduler.isEmpty() ? own.scheduler : chosenScheduler, seed,
                                             request.steps, request.width);
            } else {
                // The settings do not describe this workflow, so its own CFG, sampler and
                // scheduler are written back. Size, batch, steps and seed still come from the
                // request.
                applyComfyGenerationControls(graph, request.batchSize, own.cfg, request.height, own.sampler,
                                             own.scheduler, seed, request.steps, request.width);
            }
        }
        // Applied after the controls, so a field wins over them. The walk below runs later still
        // and has the last word on seed, size, batch size and checkpoint in the nodes it matches.
        if (workflowFields.is_array() && !workflowFields.empty()) applyComfyWorkflowFields(graph, workflowFields);
        const bool classicCheckpoint = classicCheckpoints.contains(checkpoint);
        QList<std::pair<std::optional<QString>, std::optional<QString>>> conditioning;
        for (auto &node : graph) {
            if (!node.is_object()) continue;
            const auto inputsIt = node.find("inputs");
            // Nodes without an "inputs" object have nothing to override and are passed over.
            if (inputsIt == node.end() || !inputsIt->is_object()) continue;
            ordered_json &inputs = *inputsIt;
            const auto cls = node.find("class_type");
            const QString classType = cls == node.end() ? QString() : ComfyUiJson::asText(*cls);
            if (classType == u"KSampler"_s || classType == u"KSamplerAdvanced"_s) {
                // Existing inputs are overwritten and missing ones are not added, so a node does
                // not get an input its type may not know.
                if (inputs.contains("seed")) inputs["seed"] = seed;
                if (inputs.contains("noise_seed")) inputs["noise_seed"] = seed;
                // Remembers which nodes feed the sampler, for instance "7" for negative and "6"
                // for positive. The prompt texts belong in or behind those nodes, not in the
                // sampler.
                conditioning.append({comfyLinkSource(inputs, "negative"), comfyLinkSource(inputs, "positive")});
            }
            // Matches by prefix, so EmptyLatentImage and its variants for other models all get the
            // requested size.
            if (classType.startsWith(u"Empty"_s) && inputs.contains("width") && inputs.contains("height")) {
                inputs["width"] = request.width;
                inputs["height"] = request.height;
                if (inputs.contains("batch_size")) inputs["batch_size"] = request.batchSize;
            }
            if (!checkpoint.isEmpty()) {
                // Only the loader input that fits the kind of model is changed; a classic name in
                // "unet_name", or the reverse, would point the loader at a file from the wrong
                // folder.
                if (classicCheckpoint && inputs.contains("ckpt_name")) inputs["ckpt_name"] = checkpoint.toStdString();
                if (!classicCheckpoint && inputs.contains("unet_name")) inputs["unet_name"] = checkpoint.toStdString();
            }
        }
        // Prompts are written after the walk over the nodes: they change other nodes' inputs.
        for (const auto &[negative, positive] : conditioning) {
            applyComfyConditioningPrompts(graph, negative, request.negativePrompt, positive, request.prompt);
        }

        // Submit.
        const ordered_json body{{"prompt", graph}, {"client_id", id.toStdString()}};
        const HttpResponse submitted =
            co_await ImageGenHttp::fetch(*m_http, "POST", ImageGenHttp::join(baseUrl, u"/prompt"_s),
                                         ImageGenHttp::headersWithContentType(u"application/json"_s, headers),
                                         QByteArray::fromStdString(body.dump()), 30'000);
        if (submitted.status != 200) {
            throw ImageGenError(u"ComfyUI /prompt failed: HTTP %1 — %2"_s.arg(submitted.status).arg(submitted.text()));
        }
        const ordered_json accepted = JsonInput::parse(submitted.body.toStdString(), false);
        const auto promptIt = accepted.is_object() ? accepted.find("prompt_id") : accepted.end();
        const QString promptId =
            accepted.is_object() && promptIt != accepted.end() ? ComfyUiJson::asText(*promptIt) : QString();
        // Without an id the history could not be polled, so an answer that is not an object or
        // lacks the id ends the generation here.
        if (promptId.isEmpty()) throw ImageGenError(u"ComfyUI did not return a prompt_id: "_s + submitted.text());
        activePromptId = promptId;
        // From here on the progress listener accepts messages, limited to those that match this
        // id.
        run->promptId = promptId;
        if (cancelRequested) {
            // Cancelled before the prompt id was known: take our prompt off the server.
            co_await _stopOwnPrompt(baseUrl, headers, promptId);
            throw ImageGenerationCancelled();
        }

        // Wait for outputs.
        QList<ComfyOutput> outputs;
        // Allows 600,000 ms, or ten minutes. The limit is tested between polls, so a request that
        // is under way may run a little past it.
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 600'000;
        while (QDateTime::currentMSecsSinceEpoch() < deadline && outputs.isEmpty()) {
            _checkCancelled();
            co_await QCoro::sleepFor(std::chrono::milliseconds(750));
            // Checked on both sides of the 750 ms pause, so a stop during the pause is noticed
            // before another request goes out.
            _checkCancelled();
            try {
                const HttpResponse history = co_await ImageGenHttp::fetch(
                    *m_http, "GET", ImageGenHttp::join(baseUrl, u"/history/"_s + promptId),
                    ImageGenHttp::headersFrom(headers), {}, 10'000, ImageGenHttp::kJsonAnswerCap);
                // Another status, and likewise an answer without this prompt's entry, means not
                // yet: the loop pauses and asks again.
                if (history.status != 200) continue;
                const ordered_json decoded = JsonInput::parse(history.body.toStdString());
                if (!decoded.is_object()) throw ImageGenError(u"history is not a JSON object"_s);
                const auto entry = decoded.find(promptId.toStdString());
                if (entry == decoded.end()) continue;
                if (comfyHistoryWasInterrupted(*entry)) throw ImageGenerationCancelled();
                if (entry->is_object()) {
                    // A prompt that failed on the server ends the wait now, with the server's words.
                    const auto status = entry->find("status");
                    if (status != entry->end() && status->is_object() && status->contains("status_str") &&
                        ComfyUiJson::asText((*status)["status_str"]) == u"error"_s) {
                        QString message;
                        const auto messages = status->find("messages");
                        if (messages != status->end() && messages->is_array()) {
                            for (const auto &m : *messages) {
                                if (!m.is_array() || m.size() < 2 || !m[1].is_object()) continue;
                                if (ComfyUiJson::asText(m[0]) != u"execution_error"_s) continue;
                                const auto text = m[1].find("exception_message");
                                // With several execution errors the last one's text is kept; if it
                                // is blank, the general wording below is used.
                                if (text != m[1].end()) message = ComfyUiJson::asText(*text).trimmed();
                            }
                        }
                        throw ImageGenError(u"ComfyUI could not run the workflow: "_s +
                                            (message.isEmpty() ? u"the server reported an error"_s : message));
                    }
                }
                const auto outs = entry->is_object() ? entry->find("outputs") : entry->end();
                if (!entry->is_object() || outs == entry->end() || !outs->is_object()) continue;
                for (const auto &node : *outs) {
                    if (!node.is_object()) continue;
                    // A node may list its files under any of these keys, and they are collected in
                    // this order. Entries without a filename are skipped because they could not be
                    // requested.
                    for (const char *key : {"images", "gifs", "videos"}) {
                        const auto list = node.find(key);
                        if (list == node.end() || !list->is_array()) continue;
                        for (const auto &item : *list) {
                            if (!item.is_object()) continue;
                            const QString filename =
                                item.contains("filename") ? ComfyUiJson::asText(item["filename"]) : QString();
                            if (filename.isEmpty()) continue;
                            // A missing or null type becomes "output", and a missing subfolder
                            // stays empty and is left out of the download query.
                            outputs.append(
                                {filename,
                                 item.contains("subfolder") ? ComfyUiJson::asText(item["subfolder"]) : QString(),
                                 item.contains("type") && !item["type"].is_null() ? ComfyUiJson::asText(item["type"])
                                                                                  : u"output"_s});
                        }
                    }
                }
            } catch (const ImageGenerationCancelled &) {
                // Must come before the broader handlers below, so that a cancellation ends the
                // wait and is not logged as a failed poll.
                throw;
            } catch (const ImageGenError &e) {
                // The message prefix tells a workflow that failed on the server from a poll that
                // merely went wrong. It must stay identical to the text thrown above, or a failed
                // workflow would be polled until the deadline.
                if (e.message().startsWith(u"ComfyUI could not run the workflow: "_s)) throw;
                debugPrint(u"⚠️ ComfyUI history poll: "_s + e.message());
            } catch (const std::exception &e) {
                debugPrint(u"⚠️ ComfyUI history poll: "_s + QString::fromUtf8(e.what()));
            }
        }
        // The loop ends without outputs only when the time is up.
        if (outputs.isEmpty()) throw ImageGenError(u"ComfyUI prompt %1 timed out"_s.arg(promptId));
        run->emitProgress(0.93);

        // Download, one output after another in the history's order: Stop is
        // honoured before each file and aborts the one on its way, so a batch
        // or a video does not keep the job running until every file is in.
        GeneratedImage image;
        const HttpHeaders viewHeaders = ImageGenHttp::headersFrom(headers);
        for (const ComfyOutput &output : outputs) {
            _checkCancelled();
            QUrlQuery query;
            query.addQueryItem(u"filename"_s, output.filename);
            if (!output.subfolder.isEmpty()) query.addQueryItem(u"subfolder"_s, output.subfolder);
            query.addQueryItem(u"type"_s, output.type);
            QUrl url = ImageGenHttp::join(baseUrl, u"/view"_s);
            url.setQuery(query);
            HttpResponse view;
            try {
                // Hands over the reply as soon as the request starts, which gives Stop something
                // to abort while this coroutine is suspended.
                std::function<void(QNetworkReply *)> started = [this](QNetworkReply *reply) { m_download = reply; };
                view = co_await ImageGenHttp::fetch(*m_http, "GET", url, viewHeaders, {}, 120'000,
                                                    ImageGenHttp::kImageAnswerCap, std::move(started));
            } catch (...) {
                // Cleared on failure as well as on success, so that a later stop does not reach
                // for a finished download.
                m_download.clear();
                // A download that Stop aborted ends as a cancellation, not as a failure.
                _checkCancelled();
                throw;
            }
            m_download.clear();
            _checkCancelled();
            // A file that answers with another status is skipped: with four outputs and one 404,
            // three images are returned. Only when none is left does the generation fail.
            if (view.status == 200) image.images.append(view.body);
        }
        if (image.images.isEmpty()) throw ImageGenError(u"Failed to download ComfyUI output images"_s);
        // The first image in history order also serves as the single image, so the list must not
        // be empty here.
        image.imageBytes = image.images.first();
        run->emitProgress(1.0);

        // Save by name; the record.
        std::optional<QString> savedPath;
        std::optional<QString> saveError;
        const QString trimmedName = saveName.value_or(QString()).trimmed();
        if (!trimmedName.isEmpty()) {
            // The images are already in hand, so a std::exception while saving is only recorded
            // under "saved_workflow_error" and the generation still succeeds.
            try {
                savedPath = co_await saveNamedWorkflow(baseUrl, trimmedName, graph, headers);
            } catch (const std::exception &e) {
                QString text = QString::fromUtf8(e.what());
                // The prefix "Exception:" is 10 characters long, hence mid(10): "Exception: no
                // access" becomes "no access".
                if (text.startsWith(u"Exception:"_s)) text = text.mid(10).trimmed();
                saveError = text;
                debugPrint(u"⚠️ ComfyUI save workflow: "_s + text);
            }
        }
        const std::optional<QString> recordedCheckpoint = checkpointArg ? checkpointArg : currentModel;
        ordered_json info{{"provider", "comfyui"},
                          {"prompt_id", promptId.toStdString()},
                          {"client_id", id.toStdString()},
                          {"seed", seed},
                          {"prompt", request.prompt.toStdString()},
                          {"negative_prompt", request.negativePrompt.toStdString()},
                          {"steps", request.steps},
                          {"cfg_scale", request.cfgScale},
                          {"width", request.width},
                          {"height", request.height},
                          {"sampler_name", sampler->toStdString()},
                          {"scheduler", scheduler->toStdString()}};
        // A default-constructed ordered_json is null, so checkpoint, workflow path and LoRA name
        // are present as null when unknown. The two saved-workflow keys are left out instead when
        // they do not apply.
        info["checkpoint"] = recordedCheckpoint ? ordered_json(recordedCheckpoint->toStdString()) : ordered_json();
        info["workflow_path"] = path.isEmpty() ? ordered_json() : ordered_json(path.toStdString());
        if (savedPath) info["saved_workflow_path"] = savedPath->toStdString();
        if (saveError) info["saved_workflow_error"] = saveError->toStdString();
        info["lora_name"] = request.loraName ? ordered_json(request.loraName->toStdString()) : ordered_json();
        info["lora_weight"] = request.loraWeight;
        // Stores the graph as submitted, with placeholders filled and overrides applied, so the
        // run can be traced from the image alone.
        info["workflow"] = graph;
        image.info = QString::fromStdString(info.dump());
        result = std::move(image);
    } catch (...) {
        failure = std::current_exception();
    }
    // Clean-up, whatever happened.
    run->done = true;
    if (socket) socket->close();
    // Reset before generateImage lets the next caller in, which must find neither this prompt's id
    // nor its cancel flag.
    activePromptId.reset();
    cancelRequested = false;
    if (failure) std::rethrow_exception(failure);
    // Without a stored exception the try block ran to its end, so the result is set and may be
    // dereferenced.
    co_return std::move(*result);
}
