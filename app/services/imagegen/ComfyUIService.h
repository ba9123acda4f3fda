/*
 * Declares a client that keeps the server's catalogue in public fields and runs image generations
 * against it as QCoro coroutines. A generation reads the catalogue to choose a model, sampler,
 * scheduler and workflow, and triggers a refresh itself when the lists it needs are empty. The
 * flags, prompt id and client id are plain members shared by the coroutines, so another call can
 * change them wherever one is suspended at a co_await. Two wait signals, paired with the two busy
 * flags, let callers queue for a refresh or a generation.
 */
#pragma once

// The client of the configured ComfyUI server: its catalogue (models,
// samplers, schedulers, LoRAs, saved workflows, the last run), generation over
// "/prompt" with progress from its WebSocket, and interruption.

#include "models/OrderedMap.h"
#include "services/http/HttpResponse.h"
#include "services/imagegen/ImageGenTypes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class ServerHttpClient;
// A forward declaration is enough here, because std::shared_ptr fixes its deleter when the object
// is created. Code that looks inside lastRun needs the full type.
struct ComfyHistoryGraph;

// One choice of workflow for screens.
struct ComfyUiSavedWorkflow {
    QString name;
    QString path;

    QString displayName() const;
    // Two entries are equal only when both name and path match, so one path under two names counts
    // as two different entries.
    friend bool operator==(const ComfyUiSavedWorkflow &, const ComfyUiSavedWorkflow &) = default;
};

// Wakes the callers that wait for a running refresh or for their turn to generate.
class ComfyUiWaitSignal : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Carries no data and wakes everyone who waits at that moment. A woken caller must therefore
    // test its busy flag again before it goes on.
    void released();
};

class ComfyUIService
{
public:
    using ProgressCallback = std::function<void(const GenerationProgress &)>;

    static ComfyUIService &instance();
    explicit ComfyUIService(std::shared_ptr<ServerHttpClient> http = {});
    ~ComfyUIService();

    // --- catalogue ---
    QCoro::Task<void> refreshAll(QString baseUrl, std::optional<TextMap> headers = std::nullopt);
    // The order matters: when a generation has no usable checkpoint, it takes the first entry of
    // the fitting kind. If this list, samplers or schedulers is empty, a generation runs
    // refreshAll first.
    QList<SDModel> models;
    // Holds model titles, compared with SDModel::title. Membership decides whether a checkpoint is
    // written to "ckpt_name" or "unet_name", and an empty set makes the Z-Image template the
    // default workflow.
    QSet<QString> classicCheckpoints;
    QList<SDSampler> samplers;
    QList<SDScheduler> schedulers;
    QStringList loras;
    // Used when a generation is given no checkpoint argument. A generation also fills it with the
    // replacement it picked, but only while it is unset.
    std::optional<QString> currentModel;
    bool hasClassicCheckpoints() const { return !classicCheckpoints.isEmpty(); }
    QCoro::Task<void> switchModel(std::optional<QString> title);

    // The default cap is 64 * 1024 * 1024 = 67,108,864; the LL suffix makes the multiplication
    // 64-bit, like the parameter.
    QCoro::Task<HttpResponse> _comfyGet(QString baseUrl, QString path, std::optional<TextMap> headers,
                                        int timeoutMs = 20'000, qint64 cap = 64LL * 1024 * 1024);
    QCoro::Task<HttpResponse> _comfyPost(QString baseUrl, QString path, QByteArray body, std::optional<TextMap> headers,
                                         QString contentType = QStringLiteral("application/json"),
                                         int timeoutMs = 20'000);

    // A generation falls back to this pair for the built-in Stable Diffusion template only, after
    // the _try variants gave no result.
    QString _resolveSamplerName(const std::optional<QString> &wanted) const;
    QString _resolveSchedulerName(const std::optional<QString> &wanted) const;
    // An empty result lets the caller choose its own fallback: for saved, custom and Z-Image
    // workflows the requested name is then passed on as it is.
    std::optional<QString> _tryResolveSamplerName(const std::optional<QString> &wanted) const;
    std::optional<QString> _tryResolveSchedulerName(const std::optional<QString> &wanted) const;

    // --- generation ---
    // One generation runs at a time; a second caller waits for its turn.
    QCoro::Task<GeneratedImage> generateImage(QString baseUrl, Txt2ImgParams request, std::optional<QString> checkpoint,
                                              std::optional<QString> clientId, bool settingsControlsMatchWorkflow,
                                              std::optional<TextMap> headers, ProgressCallback onProgress,
                                              std::optional<QString> saveName, nlohmann::ordered_json workflowFields,
                                              std::optional<QString> workflowJson, std::optional<QString> workflowPath);
    QCoro::Task<std::optional<QString>> testConnection(QString baseUrl, std::optional<TextMap> headers = std::nullopt);
    // A running generation notices a stop through cancelRequested, which it tests around its
    // network calls and waits.
    QCoro::Task<void> interrupt(QString baseUrl, std::optional<TextMap> headers = std::nullopt);
    // Set once the server has accepted the prompt and reset when the generation ends, so it is
    // empty while the workflow is still being prepared.
    std::optional<QString> activePromptId;
    // Remembered between generations, so later ones that bring no id of their own reuse it.
    std::optional<QString> clientId;
    // Cleared at the start and at the end of each generation, so it concerns the running one and
    // does not carry over to the next.
    bool cancelRequested = false;
    bool isGenerating() const { return m_generating; }

    // The socket address for a base URL, path "/ws" or "/api/ws"; none without a host.
    static std::optional<QUrl> progressSocketUrl(const QString &baseUrl, const QString &clientId, const QString &path);
    // Fills the placeholders of a workflow text.
    static QString substituteWorkflowPlaceholders(QString text, const Txt2ImgParams &request, std::int64_t seed,
                                                  const QString &sampler, const QString &scheduler,
                                                  const QString &checkpoint);

    // --- saved workflows ---
    QList<ComfyUiSavedWorkflow> workflowOptions() const;
    // The returned text may still hold placeholders such as %PROMPT%; the generation fills them
    // before it parses the JSON.
    QCoro::Task<QString> fetchSavedWorkflowTemplate(QString baseUrl, QString workflowPath,
                                                    std::optional<TextMap> headers);
    // When called at the end of a generation, a std::exception from here is noted in the image's
    // info and the image is still returned.
    QCoro::Task<QString> saveNamedWorkflow(QString baseUrl, QString name, nlohmann::ordered_json graph,
                                           std::optional<TextMap> headers);
    QCoro::Task<QList<ComfyUiSavedWorkflow>> fetchSavedWorkflows(QString baseUrl, std::optional<TextMap> headers);
    QCoro::Task<void> _refreshSavedWorkflows(QString baseUrl, std::optional<TextMap> headers);
    QCoro::Task<void> _refreshLastRun(QString baseUrl, std::optional<TextMap> headers);
    QList<ComfyUiSavedWorkflow> savedWorkflows;
    QHash<QString, QString> workflowBodies;
    // Null until a run has been loaded; a generation that finds the other lists filled loads just
    // this one.
    std::shared_ptr<ComfyHistoryGraph> lastRun;

private:
    struct Catalogue;
    struct GenerationRun;
    QCoro::Task<void> _runRefresh(QString baseUrl, std::optional<TextMap> headers);
    // The catalogue is passed by reference, and a coroutine does not copy what a reference points
    // to. The caller must keep it alive until the task has finished, also across suspensions.
    QCoro::Task<void> _refreshModelFolders(Catalogue &catalogue, QString baseUrl, std::optional<TextMap> headers);
    QCoro::Task<void> _refreshObjectInfo(Catalogue &catalogue, QString baseUrl, std::optional<TextMap> headers);
    QCoro::Task<void> _refreshNamedNodeInfo(Catalogue &catalogue, QString baseUrl, std::optional<TextMap> headers);
    QCoro::Task<void> _refreshLoras(Catalogue &catalogue, QString baseUrl, std::optional<TextMap> headers);
    // Does the work for generateImage and must run with m_generating set, because it resets the
    // shared cancel flag and prompt id. Parameters are taken by value so that they live in the
    // coroutine frame across each co_await.
    QCoro::Task<GeneratedImage> _generate(QString baseUrl, Txt2ImgParams request, std::optional<QString> checkpoint,
                                          std::optional<QString> clientId, bool settingsControlsMatchWorkflow,
                                          std::optional<TextMap> headers, ProgressCallback onProgress,
                                          std::optional<QString> saveName, nlohmann::ordered_json workflowFields,
                                          std::optional<QString> workflowJson, std::optional<QString> workflowPath);
    // Needed when a stop arrives while "/prompt" is still being answered: the prompt is then
    // queued on the server although its id was not yet known here.
    QCoro::Task<void> _stopOwnPrompt(QString baseUrl, std::optional<TextMap> headers, QString promptId);
    QString _getClientId(const std::optional<QString> &given);
    void _checkCancelled() const;
    QCoro::Task<QList<ComfyUiSavedWorkflow>> _listUserdataWorkflows(QString baseUrl, QString folder,
                                                                    std::optional<TextMap> headers, int depth = 0);
    void _mergeLocalNamedWorkflows();
    QString _namedWorkflowDirectory(bool create = false) const;
    void _writeLocalNamedWorkflow(const QString &path, const QString &text);
    std::optional<QString> _readLocalNamedWorkflow(const QString &path);
    QCoro::Task<void> _postUserdataFile(QString baseUrl, QString path, QString text, std::optional<TextMap> headers);
    void _rememberWorkflowBody(const QString &path, const QString &text);
    void _rememberSavedWorkflow(const QString &path);
    void _sortSavedWorkflows();

    std::shared_ptr<ServerHttpClient> m_http;
    bool m_refreshing = false;
    // The server and headers of the refresh that runs.
    QString m_refreshingUrl;
    std::optional<TextMap> m_refreshingHeaders;
    // Tested and set with no co_await in between, which is what makes it work as a lock on a
    // single thread.
    bool m_generating = false;
    // The "/view" download on its way, so Stop can abort it.
    QPointer<QNetworkReply> m_download;
    ComfyUiWaitSignal m_refreshDone;
    // Emitted after m_generating is cleared; in the opposite order a woken caller could still see
    // the flag set and wait again.
    ComfyUiWaitSignal m_generationDone;
};
