// The request proxy's handling of the built-in llama.cpp back-end: probes
// while it is down, load and unload, switching to the model a request names,
// and the model lists it answers in LM Studio's form.
#include "desktop/homehost/proxy/DesktopRequestProxy.h"

#include "desktop/homehost/proxy/HostResponseSink.h"
#include "desktop/homehost/proxy/LoadingKeepAlive.h"
#include "models/LMStudioModel.h"
#include "services/http/ClientLog.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "utils/JsonInput.h"
#include "utils/NextSignal.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QUrl>

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// Both 409 refusals, for unload and for load, use this text, so the phone reads the same words in
// either case.
const QString &builtinBusyText()
{
    static const QString text =
        QStringLiteral("this computer is answering another request. Try again when it finishes.");
    return text;
}

// Turns a std::exception thrown by the start into a log line and a false result, so callers handle
// a throwing start and a refused one alike. Anything not derived from std::exception still passes
// through.
QCoro::Task<bool> ensureBuiltinSafely(DesktopRuntimeManager *runtime)
{
    bool ok = false;
    try {
        ok = co_await runtime->ensureBuiltinRunning();
    } catch (const std::exception &error) {
        clientLog(QStringLiteral("🖥️ DesktopProxy: runtime start failed ") + QString::fromUtf8(error.what()));
    }
    co_return ok;
}

} // namespace

// Gives an empty list when no lister is installed or when the lister throws. Callers can't tell
// that from having no downloads: a load request that names a model is then answered with 404.
QCoro::Task<QStringList> DesktopRequestProxy::_downloadedModels()
{
    QStringList models;
    if (!m_runtime.modelPathLister) co_return models;
    try {
        // The local copy keeps the callable alive across the await, even if the runtime's lister
        // is replaced meanwhile.
        const auto lister = m_runtime.modelPathLister;
        models = co_await lister();
    } catch (...) {
        models.clear();
    }
    co_return models;
}

// Works in a fixed order: probes, unload, checks of a load request, keep-alive, start or switch,
// cancellation, answer. Each path that returns true has taken the key out of m_open. False means
// the model is up and the caller must forward the request, whose entry stays open.
QCoro::Task<bool> DesktopRequestProxy::_builtinStep(const HostRequestMessage &message, QString routePath, Sink sink,
                                                    QString key, Entry entry)
{
    const QString method = message.method;
    const bool probe =
        (method == QLatin1String("GET") || method == QLatin1String("HEAD")) && isPairingProbePath(routePath);
    // A runtime that is still starting counts as down here, so a probe gets its answer at once
    // instead of waiting for the model to load.
    if (probe && (!m_runtime.isRunning() || m_runtime.isStarting())) {
        m_open.remove(key);
        _startRuntimeInBackground();
        if (method == QLatin1String("HEAD")) {
            sink->start(200, {});
            sink->end();
            co_return true;
        }
        // The model being loaded comes first, then the one the resolver picks. A resolver that
        // throws only leaves the model out; the probe still gets its 200.
        std::optional<QString> model = m_runtime.pendingModelPath();
        if (!model && m_runtime.modelPathResolver) {
            try {
                const auto resolver = m_runtime.modelPathResolver;
                model = co_await resolver();
            } catch (...) {
                model.reset();
            }
        }
        const QStringList downloaded = co_await _downloadedModels();
        _sendJson(*sink, 200, syntheticProbeBody(routePath, model, downloaded));
        co_return true;
    }
    const bool post = method == QLatin1String("POST");
    // The model is read from POST bodies alone, so a GET can't cause a switch.
    const std::optional<QString> requested = post ? requestedModelOf(message.body) : std::nullopt;
    if (post && routePath == QLatin1String("/api/v1/models/unload")) {
        // The request leaves m_open before the busy test, so it is no longer among the open
        // requests when that test runs.
        m_open.remove(key);
        if (m_runtime._busy()) {
            _sendJson(*sink, 409, {{"error", builtinBusyText().toStdString()}});
            co_return true;
        }
        // Read before stop(), because the reply names the model that was unloaded. It is empty
        // when none was loaded.
        const QString path = m_runtime.modelPath().value_or(QString());
        co_await m_runtime.stop();
        _sendJson(*sink, 200, {{"instance_id", path.toStdString()}});
        co_return true;
    }
    const QStringList downloaded = co_await _downloadedModels();
    std::optional<QString> current = m_runtime.modelPath();
    // A model still being loaded counts as current, so a second request for it waits for that load
    // and asks for no switch.
    if (!current) current = m_runtime.pendingModelPath();
    const bool busy = m_runtime._busy();
    // With /m/a.gguf current and "b.gguf" requested, an idle runtime gives /m/b.gguf. A busy one
    // gives nothing, and a chat is then answered by a.gguf.
    const std::optional<QString> switchTarget = modelSwitchTarget(downloaded, current, busy, requested);
    const bool load = post && routePath == QLatin1String("/api/v1/models/load");
    if (load && requested) {
        // Only an explicit load insists on a downloaded model. A chat naming an unknown one goes
        // on to the current model.
        const std::optional<QString> match = matchDownloadedModel(requested, downloaded);
        if (!match) {
            m_open.remove(key);
            _sendJson(
                *sink, 404,
                {{"error",
                  QString(QStringLiteral("Model is not downloaded on this computer: ") + *requested).toStdString()}});
            co_return true;
        }
        // No switch target although the match differs from the current model means that the busy
        // test held it back. A load of the model that is already current goes on and is answered
        // as loaded.
        if (!switchTarget && match != current && busy) {
            m_open.remove(key);
            _sendJson(*sink, 409, {{"error", builtinBusyText().toStdString()}});
            co_return true;
        }
    }
    if (entry->keepAlive) {
        // With the model up and no switch ahead, an answer may come soon, so startAfter is used. A
        // start or a switch can take long, so the keep-alive starts right away.
        if (!switchTarget && m_runtime.isRunning() && !m_runtime.isStarting())
            entry->keepAlive->startAfter();
        else
            entry->keepAlive->start();
    }
    bool ok = false;
    if (switchTarget) {
        clientLog(QStringLiteral("🖥️ DesktopProxy: phone asked for %1 — switching").arg(*switchTarget));
        const QString targetPath = *switchTarget;
        ok = co_await m_runtime.ensureStarted(targetPath);
        // After a failed switch a chat may still be served by the built-in runtime. A load may not
        // fall back, since it would report success for a model that was not loaded.
        if (!ok && !load && m_runtime.isRunning()) ok = co_await ensureBuiltinSafely(&m_runtime);
    } else {
        ok = co_await ensureBuiltinSafely(&m_runtime);
    }
    // The phone may have cancelled during the long wait. The mark is used up here, nothing more is
    // sent, and true keeps the caller from forwarding.
    if (m_cancelled.contains(key)) {
        m_cancelled.remove(key);
        m_open.remove(key);
        if (entry->keepAlive) entry->keepAlive->stop();
        co_return true;
    }
    if (load) {
        m_open.remove(key);
        if (ok) {
            const QString instance = m_runtime.modelPath().value_or(requested.value_or(QString()));
            _sendJson(*sink, 200, {{"type", "llm"}, {"instance_id", instance.toStdString()}, {"status", "loaded"}});
        } else {
            const QString error = m_runtime.lastError().value_or(QStringLiteral("Could not load the model."));
            _sendJson(*sink, 503, {{"error", error.toStdString()}});
        }
        co_return true;
    }
    if (!ok) {
        m_open.remove(key);
        const std::optional<QString> error = m_runtime.lastError();
        // Once the keep-alive has started, the error has to go out through it; before that the
        // sink can still give a 503 status.
        if (entry->keepAlive && entry->keepAlive->started())
            entry->keepAlive->finishWithError(
                error.value_or(QStringLiteral("The model on this computer could not start.")));
        else
            sink->fail(503, error.value_or(QStringLiteral(
                                "The model runtime on this computer is starting. Try again in a moment.")));
        co_return true;
    }
    co_return false;
}

// An empty result means unknown, not "no vision": the list translation then goes by the listed
// capabilities.
QCoro::Task<std::optional<bool>> DesktopRequestProxy::_visionOfRunningModel(QNetworkAccessManager *client)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/props").arg(m_runtime.port())));
    request.setRawHeader("Authorization", "Bearer " + m_runtime.apiKey().toUtf8());
    // Redirects are not followed, so the runtime's key goes no further than this loopback address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = client->get(request);
    // The client may serve later requests: this reply goes with this step.
    const auto dropReply = qScopeGuard([reply] { reply->deleteLater(); });
    UpstreamExchange exchange(reply, 2000, 2000);
    // An exchange that has already settled would not signal again, and the wait would not end.
    if (!exchange.isSettled()) co_await NextSignal(&exchange, &UpstreamExchange::settled);
    std::optional<bool> vision;
    if (exchange.headFailure() || exchange.status() != 200) co_return vision;
    const QByteArray body = co_await _readWhole(&exchange, 2000, 1 << 20);
    const OrderedJson props = JsonInput::parse<OrderedJson>(body.toStdString(), false);
    if (props.is_object()) vision = LMStudioModel::visionFromProps(props);
    co_return vision;
}

QCoro::Task<void> DesktopRequestProxy::_answerModelList(QString routePath, QNetworkReply *reply,
                                                        UpstreamExchange *exchange, Headers headers, Sink sink,
                                                        QStringList downloaded, QString key)
{
    const int status = exchange->status();
    QByteArray body = co_await _readWhole(exchange, m_idleTimeoutMs, -1);
    // Checked again after each await, so a cancelled request gets no answer. The mark stays in
    // m_cancelled here.
    if (m_cancelled.contains(key)) co_return;
    // Nothing has been sent so far, so a body that broke off can still become a 502.
    if (const std::optional<UpstreamFailure> &failure = exchange->pipeFailure()) {
        sink->fail(502, _friendlyBackendError(QStringLiteral("parvelDesktop"), *failure));
        co_return;
    }
    const QString text = QString::fromUtf8(body);
    QString answer = text;
    const OrderedJson parsed = JsonInput::parse<OrderedJson>(text.toStdString(), false);
    // An error status or a body that is not an object keeps the upstream's text.
    if (status == 200 && parsed.is_object()) {
        const OrderedJson merged = mergeDownloadedModels(parsed, downloaded);
        OrderedJson out;
        if (routePath == QLatin1String("/v1/models")) {
            out = merged;
        } else {
            const std::optional<bool> vision = co_await _visionOfRunningModel(reply->manager());
            if (m_cancelled.contains(key)) co_return;
            out = openaiModelsToLmStudioV1(merged, vision);
        }
        // Invalid UTF-8 in a model name is replaced; the default handler would throw.
        answer = QString::fromStdString(out.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
    }
    Headers out;
    bool typed = false;
    for (const auto &[name, value] : headers) {
        // The upstream's length belongs to the body before the merge and would be wrong for the
        // new one.
        if (name == QLatin1String("content-length")) continue;
        if (name == QLatin1String("content-type")) {
            out.append({name, QStringLiteral("application/json")});
            typed = true;
            continue;
        }
        out.append({name, value});
    }
    if (!typed) out.append({QStringLiteral("content-type"), QStringLiteral("application/json")});
    sink->start(status, out);
    sink->text(answer);
    sink->end();
}
