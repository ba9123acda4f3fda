/*
 * Routes a chat request to one of three engines and passes the reply's chunks on as one stream.
 * streamChat wraps _route, which picks Apple Intelligence, the sidecar process or the in-process
 * service; _streamViaSidecar itself falls back to the in-process service when the sidecar does not
 * start. The generators are nested, so each chunk is pulled through every layer by the reader.
 * Cancelling works through a shared counter that streamChat compares around each chunk, and error
 * chunks become exceptions there, whichever route they came from.
 */
#include "services/ondevice/engine/LocalInferenceEngine.h"

#include <stdexcept>

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "models/ProviderKind.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/http/ClientLog.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/engine/DesktopSidecarClient.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/runtime/DesktopRuntimeManager.h"

#include <QDir>
#include <QFileInfo>

#include <qcoro/qcoroasyncgenerator.h>

LocalInferenceEngine &LocalInferenceEngine::instance()
{
    static LocalInferenceEngine engine;
    return engine;
}

LocalInferenceEngine::LocalInferenceEngine()
    : m_runtime(DesktopRuntimeManager::instance()), m_client(std::make_unique<DesktopSidecarClient>(m_runtime))
{
}

// Defined here, where DesktopSidecarClient is a complete type, as deleting it through a unique_ptr
// requires.
LocalInferenceEngine::~LocalInferenceEngine() = default;

std::optional<OnDeviceModel> LocalInferenceEngine::specForSettings(const AppSettings &settings)
{
    return OnDeviceLLMService::specForSettings(settings);
}

void LocalInferenceEngine::cancelActive()
{
    // Streams that started under the old count end at their next check in streamChat; ones started
    // later take the new count and run on.
    ++m_cancelGeneration;
    OnDeviceLLMService::instance().cancelActive();
}

// A forecast from the model and the binary alone: the provider kind is not looked at, and a
// sidecar that then fails to start still leaves the reply to the in-process service.
QCoro::Task<bool> LocalInferenceEngine::willUseSidecar(AppSettings settings)
{
    const bool use = co_await _shouldUseSidecar(settings.selectedLocalModelId);
    co_return use;
}

QCoro::Task<bool> LocalInferenceEngine::_shouldUseSidecar(std::optional<QString> localModelId)
{
    try {
        // An unknown model and the two engines named here stay off the sidecar; for other models
        // the presence of its binary decides.
        const std::optional<OnDeviceModel> model = OnDeviceLLMService::specForModelId(localModelId);
        if (!model || model->engine == QLatin1String("mlx") || model->engine == QLatin1String("moeStream"))
            co_return false;
        co_return m_runtime.isBinaryAvailable();
    } catch (...) {
        // A failed lookup counts as no sidecar, so _route goes on in-process instead of ending the
        // reply.
        co_return false;
    }
}

QCoro::Task<void> LocalInferenceEngine::unload()
{
    co_await m_runtime.stop();
    co_await OnDeviceLLMService::instance().unloadAll();
}

QString LocalInferenceEngine::sidecarModelPath(const QString &storedPath)
{
    if (storedPath.toLower().endsWith(QLatin1String(".gguf")) || !QFileInfo(storedPath).isDir()) return storedPath;
    // Sorted by name so that the choice is stable: a folder with b.gguf and a.gguf gives a.gguf. A
    // folder without a match is returned as it is.
    for (const QFileInfo &f : QDir(storedPath).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        if (f.absoluteFilePath().toLower().endsWith(QLatin1String(".gguf"))) return f.absoluteFilePath();
    }
    return storedPath;
}

QStringList LocalInferenceEngine::sidecarImageUrls(const QStringList &imageUrls)
{
    QStringList urls;
    for (const QString &url : imageUrls) {
        if (const std::optional<QString> data = OnDeviceLLMService::_normalizeDataUrl(url)) {
            urls.append(*data);
            continue;
        }
        const std::optional<QByteArray> bytes = OnDeviceLLMService::_decodeImageBytes(url);
        // An image that cannot be decoded is left out, so the result can be shorter than the input
        // and positions need not match.
        if (!bytes || bytes->isEmpty()) continue;
        const bool png = bytes->startsWith("\x89PNG");
        urls.append((png ? QStringLiteral("data:image/png;base64,") : QStringLiteral("data:image/jpeg;base64,")) +
                    QString::fromLatin1(bytes->toBase64()));
    }
    return urls;
}

QCoro::AsyncGenerator<ChatStreamChunk> LocalInferenceEngine::streamChat(Request request)
{
    // A generator's body first runs when the reader begins it, so the count is taken then. If it
    // is 3 here and cancelActive makes it 4, the next comparison ends the stream without an error.
    const quint64 generation = m_cancelGeneration;
    QCoro::AsyncGenerator<ChatStreamChunk> inner = _route(std::move(request));
    auto it = co_await inner.begin();
    while (it != inner.end()) {
        if (generation != m_cancelGeneration) co_return;
        ChatStreamChunk chunk = *it;
        // A route's error chunk carries its server's or engine's own text, not a
        // sentence written for the user: the chat says the on-device model
        // failed and keeps the text as the detail.
        if (chunk.isError()) throw std::runtime_error(chunk.text("error").toStdString());
        co_yield chunk;
        // Checked again after the reader resumes, because a cancel during the yield would
        // otherwise still wait for another chunk.
        if (generation != m_cancelGeneration) co_return;
        co_await ++it;
    }
}

QCoro::AsyncGenerator<ChatStreamChunk> LocalInferenceEngine::_route(Request request)
{
    // Refers into this coroutine's own copy of the request, which survives suspension; it must not
    // be read after the request is moved to _streamViaSidecar.
    const ChatCompletionSettings &settings = request.settings.generation;
    std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> stream;
    // Declared outside the branch so that the endpoint lives on while the loop below reads its
    // stream.
    std::unique_ptr<AppleIntelligenceEndpoint> apple;
    if (request.settings.kind == ProviderKind::appleIntelligence) {
        apple = std::make_unique<AppleIntelligenceEndpoint>();
        std::optional<QString> sessionKey;
        if (!request.sessionKey.isEmpty()) sessionKey = request.sessionKey;
        stream.emplace(apple->streamChat(request.history, settings.maxTokens, request.memoryContext, sessionKey,
                                         request.systemText, settings.temperature, request.userText));
    } else {
        const bool sidecar = co_await _shouldUseSidecar(request.settings.localModelId);
        if (sidecar)
            stream.emplace(_streamViaSidecar(std::move(request)));
        else
            stream.emplace(OnDeviceLLMService::instance().streamChat(request.history, request.settings,
                                                                     request.systemText, request.userText,
                                                                     request.imageUrls, request.memoryContext));
    }
    auto it = co_await stream->begin();
    while (it != stream->end()) {
        co_yield *it;
        co_await ++it;
    }
}

QCoro::AsyncGenerator<ChatStreamChunk> LocalInferenceEngine::_streamViaSidecar(Request request)
{
    const ChatCompletionSettings &settings = request.settings.generation;
    const std::optional<OnDeviceModel> modelInfo = OnDeviceLLMService::specForModelId(request.settings.localModelId);
    if (!modelInfo) throw LocalInferenceError(l10nText("onDeviceSidecarNoModel"));
    co_await LocalModelDownloadService::instance().init();
    // Looked up again because init() may change what is known of the model, such as its readiness
    // and path. The first result still supplies the name for the error if this one is empty.
    const std::optional<OnDeviceModel> model = OnDeviceLLMService::specForModelId(request.settings.localModelId);
    if (!model || !model->ready || !model->localPath || model->localPath->isEmpty())
        throw LocalInferenceError(
            l10nText("onDeviceModelNotDownloadedYet", {{QStringLiteral("modelName"), modelInfo->displayName}}));
    const QStringList images = request.imageUrls ? *request.imageUrls : QStringList();
    if (!images.isEmpty() && !model->supportsVision)
        throw LocalInferenceError(
            l10nText("onDeviceNoImageSupport", {{QStringLiteral("modelName"), model->displayName}}));
    const QString path = sidecarModelPath(*model->localPath);
    clientLog(QStringLiteral("LocalInferenceEngine: sidecar for %1 at %2").arg(model->id, path));

    std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> stream;
    // _shouldUseSidecar only saw that the binary exists; starting it with this model can still
    // fail, and the same request then goes in-process.
    const bool started = co_await m_runtime.ensureStarted(path);
    if (!started) {
        clientLog(QStringLiteral("LocalInferenceEngine: the sidecar did not start (%1); falling back to in-process "
                                 "llama.cpp")
                      .arg(m_runtime.lastError().value_or(QString())));
        stream.emplace(OnDeviceLLMService::instance().streamChat(request.history, request.settings, request.systemText,
                                                                 request.userText, request.imageUrls,
                                                                 request.memoryContext));
    } else {
        QList<ChatMessageNormalizer::Turn> messages;
        QString system;
        if (const QString s = request.systemText.trimmed(); !s.isEmpty()) system = s + QLatin1Char('\n');
        // A blank line parts the two texts: "A" and "M" give "A\n\nM\n", while memory alone gives
        // "M\n".
        if (const QString m = request.memoryContext.value_or(QString()).trimmed(); !m.isEmpty())
            system += (system.isEmpty() ? QString() : QStringLiteral("\n")) + m + QLatin1Char('\n');
        if (!system.isEmpty()) messages.append({system, QStringLiteral("system")});
        QList<ChatMessage> past = request.history;
        // The history may already end with the turn being answered; userText is appended below, so
        // keeping both would send it twice.
        if (!past.isEmpty() && past.last().role == QLatin1String("user")) past.removeLast();
        // Earlier turns keep their files' text, each within the same budget as
        // on the in-process route.
        const int budget = OnDeviceAttachments::attachmentCharBudget();
        for (const ChatMessage &m : past) {
            // System text was already placed at the head, so system messages from the history are
            // not repeated.
            if (m.id.startsWith(QLatin1String("temp_")) || m.role == QLatin1String("system")) continue;
            const QString content = OnDeviceAttachments::withFileText(m.content, m.fileAttachments, budget).trimmed();
            if (content.isEmpty()) continue;
            messages.append({content, m.role});
        }
        messages.append({request.userText, QStringLiteral("user")});
        // Zero or a negative limit means none was set, and 2048 is used.
        const int maxTokens = settings.maxTokens > 0 ? settings.maxTokens : 2048;
        stream.emplace(OnDeviceLLMService::_guardAgainstRepetition(
            m_client->streamChat(maxTokens, messages, settings.temperature, settings.topP, sidecarImageUrls(images)),
            {}));
    }
    auto it = co_await stream->begin();
    while (it != stream->end()) {
        co_yield *it;
        co_await ++it;
    }
}
