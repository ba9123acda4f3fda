/*
 * Runs an MLX model by sending method calls to the host over one channel and relaying the answer
 * from a second, streaming channel. Each completion goes through load() first, which checks the
 * model folder on disk and then asks the host to load it; only after that is the stream opened.
 * HostEventQueue does the waiting, under time limits that all endpoints in the process share.
 * Failures found here are thrown as LocalInferenceError, with a localized sentence or the host's
 * own error text.
 */
#include "services/ondevice/engine/OnDeviceMlxEndpoint.h"

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"
#include "services/http/ClientLog.h"
#include "services/ondevice/engine/HostEventQueue.h"
#include "services/ondevice/engine/LocalInferenceError.h"

#include <QDirIterator>
#include <QFileInfo>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

namespace
{

// Milliseconds: three minutes for the answer to a load or unload, two minutes of silence in a
// stream, and about a third of a second between the two load attempts.
struct MlxTimeouts {
    int loadMs = 180000;
    int silenceMs = 120000;
    int retryPauseMs = 350;
};

// The record is a function-local static returned by reference, so a change made through
// setTimeoutsForTesting holds for all endpoints from their next read on.
MlxTimeouts &mlxTimeouts()
{
    static MlxTimeouts timeouts;
    return timeouts;
}

MethodChannel mlxChannel()
{
    return MethodChannel(OnDeviceMlxEndpoint::kChannel, ChannelSide::App);
}

// An error with code "background" and message "app hidden" gives "background app hidden"; without
// a message the code stands alone, with no trailing space.
QString mlxHostErrorText(const MethodResult &result)
{
    return result.errorMessage.isEmpty() ? result.errorCode : result.errorCode + QLatin1Char(' ') + result.errorMessage;
}

} // namespace

OnDeviceMlxEndpoint::OnDeviceMlxEndpoint(OnDeviceModel model) : m_model(std::move(model)) {}

QString OnDeviceMlxEndpoint::id() const
{
    return QStringLiteral("mlx:") + m_model.id;
}

int OnDeviceMlxEndpoint::loadTimeoutMs()
{
    return mlxTimeouts().loadMs;
}

int OnDeviceMlxEndpoint::silenceTimeoutMs()
{
    return mlxTimeouts().silenceMs;
}

// Replaces all three limits at once and keeps no copy of the old ones, so a test that needs the
// defaults again has to pass them in.
void OnDeviceMlxEndpoint::setTimeoutsForTesting(int loadMs, int silenceMs, int retryPauseMs)
{
    mlxTimeouts() = {loadMs, silenceMs, retryPauseMs};
}

QString OnDeviceMlxEndpoint::missingBridgeMessage()
{
    return l10nText("mlxNotInThisBuild");
}

// The empty callback drops the host's answer, so the caller does not learn whether a generation
// was running or has stopped.
void OnDeviceMlxEndpoint::cancel()
{
    mlxChannel().invokeMethod(QStringLiteral("cancel"), {}, [](MethodResult) {});
}

QCoro::Task<void> OnDeviceMlxEndpoint::unload()
{
    const std::optional<MethodResult> result =
        co_await HostEventQueue::invoke(mlxChannel(), QStringLiteral("unload"), QVariant(), mlxTimeouts().loadMs);
    if (!result) throw LocalInferenceError(l10nText("mlxUnloadTimedOut"));
    // An answer that is neither success nor error, which load() takes for a missing bridge, ends
    // the unload quietly.
    if (result->kind == MethodResult::Kind::Error) throw LocalInferenceError(mlxHostErrorText(*result));
}

// Returns normally only once the host has reported success. The checks go from cheap to costly: a
// recorded path, the folder's contents, then the host itself.
QCoro::Task<void> OnDeviceMlxEndpoint::load()
{
    const QVariantMap name{{QStringLiteral("modelName"), m_model.displayName}};
    if (!m_model.localPath || m_model.localPath->isEmpty()) {
        clientLog(QStringLiteral("🧠 MLX load aborted: entry=present localPath=") +
                  m_model.localPath.value_or(QString()));
        throw LocalInferenceError(l10nText("mlxModelNotDownloaded", name));
    }
    const QString path = *m_model.localPath;
    // A path that leads to a plain file counts as missing too, because the model has to be a
    // folder.
    const bool exists = QFileInfo(path).isDir();
    bool hasConfig = false, hasWeights = false;
    int files = 0;
    if (exists) {
        // The whole tree is walked, hidden files included, but symbolic links are left out, so a
        // linked weight file does not count as present.
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next().toLower();
            ++files;
            // Paths are lower-cased before the test, and the leading slash demands the full file
            // name: "tokenizer_config.json" does not pass for "config.json". A match in a
            // sub-folder is enough.
            hasConfig = hasConfig || file.endsWith(QLatin1String("/config.json"));
            hasWeights = hasWeights || file.endsWith(QLatin1String(".safetensors"));
        }
    }
    // Logged ahead of the check below, so a folder that is refused still leaves its file count and
    // both flags in the log.
    clientLog(QStringLiteral("🧠 MLX load: modelInfo=%1 path=%2 exists=%3 files=%4 config=%5 weights=%6")
                  .arg(m_model.id, path)
                  .arg(int(exists))
                  .arg(files)
                  .arg(int(hasConfig))
                  .arg(int(hasWeights)));
    if (!exists || !hasConfig || !hasWeights)
        throw LocalInferenceError(
            l10nText("mlxModelIncomplete",
                     {{QStringLiteral("config"), hasConfig ? QStringLiteral("true") : QStringLiteral("false")},
                      {QStringLiteral("weights"), hasWeights ? QStringLiteral("true") : QStringLiteral("false")}}));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const QVariantMap arguments{{QStringLiteral("modelPath"), path}};
        const std::optional<MethodResult> result =
            co_await HostEventQueue::invoke(mlxChannel(), QStringLiteral("load"), arguments, mlxTimeouts().loadMs);
        // A timeout ends the load without a second try; the retry is kept for errors the host
        // actually reported.
        if (!result) throw LocalInferenceError(l10nText("mlxLoadTimedOut", name));
        if (result->isSuccess()) {
            clientLog(QStringLiteral("🧠 MLX load ok: %1 (attempt %2)").arg(m_model.id).arg(attempt));
            co_return;
        }
        // Neither success nor error means that nothing on the host handled the call, so trying
        // again would not help.
        if (result->kind != MethodResult::Kind::Error) throw LocalInferenceError(missingBridgeMessage());
        clientLog(
            QStringLiteral("🧠 MLX load failed (attempt %1/2): %2").arg(attempt).arg(mlxHostErrorText(*result)));
        // A first error makes the host unload, pauses and tries once more; the unload's own
        // outcome is ignored. The code "background" and a second error are thrown at once. With
        // the default limits, two slow loads and a slow unload can add up to about nine minutes (3
        // x 180 s plus 350 ms).
        if (attempt == 1 && result->errorCode != QLatin1String("background")) {
            co_await HostEventQueue::invoke(mlxChannel(), QStringLiteral("unload"), QVariant(), mlxTimeouts().loadMs);
            co_await QCoro::sleepFor(std::chrono::milliseconds(mlxTimeouts().retryPauseMs));
            continue;
        }
        throw LocalInferenceError(mlxHostErrorText(*result));
    }
}

// Not a coroutine itself: the turns are converted during the call, while loading and streaming
// happen inside the generator that is returned.
QCoro::AsyncGenerator<ChatStreamChunk> OnDeviceMlxEndpoint::streamChat(std::optional<QStringList> imagePaths,
                                                                       int maxTokens,
                                                                       QList<ChatMessageNormalizer::Turn> messages,
                                                                       double repetitionPenalty, double temperature,
                                                                       double topP)
{
    QVariantList maps;
    for (const ChatMessageNormalizer::Turn &turn : messages)
        maps.append(QVariantMap{{QStringLiteral("role"), turn.role}, {QStringLiteral("content"), turn.content}});
    return streamCompletion(std::move(imagePaths), maxTokens, std::move(maps), repetitionPenalty, temperature, topP);
}

QCoro::AsyncGenerator<ChatStreamChunk> OnDeviceMlxEndpoint::streamCompletion(std::optional<QStringList> imagePaths,
                                                                             int maxTokens, QVariantList messages,
                                                                             double repetitionPenalty,
                                                                             double temperature, double topP)
{
    // Asked for on every completion, even when the same model answered the previous turn. A failed
    // load throws out of the generator before any piece is yielded.
    co_await load();
    QVariantMap arguments{{QStringLiteral("messages"), messages}};
    // Without images the key is left out altogether instead of being sent as an empty list.
    if (imagePaths && !imagePaths->isEmpty()) arguments.insert(QStringLiteral("imagePaths"), *imagePaths);
    arguments.insert(QStringLiteral("maxTokens"), maxTokens);
    arguments.insert(QStringLiteral("temperature"), temperature);
    arguments.insert(QStringLiteral("topP"), topP);
    arguments.insert(QStringLiteral("repetitionPenalty"), repetitionPenalty);

    HostEventQueue::TextStream modelInfo;
    modelInfo.streamChannel = kStreamChannel;
    modelInfo.methodChannel = kChannel;
    modelInfo.arguments = arguments;
    modelInfo.silenceMs = mlxTimeouts().silenceMs;
    modelInfo.silentMessage = l10nText("mlxStoppedAnswering");
    modelInfo.noHandlerMessage = missingBridgeMessage();
    QCoro::AsyncGenerator<ChatStreamChunk> stream = HostEventQueue::textStream(modelInfo);
    // Both begin() and the increment have to be awaited, as each may wait for the host's next
    // piece. An error in the inner stream surfaces at one of them and passes on to the consumer.
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        co_yield *it;
        co_await ++it;
    }
}
