/*
 * Answers a chat turn through a native engine behind a host channel: it loads the model, flattens
 * the turns into one ChatML prompt and relays the pieces that arrive on the stream channel. load()
 * runs at the start of each streamChat and makes its local checks, file and platform, before it
 * calls the host. cancel() and unload() skip those checks and do not report what the host answers.
 */
#include "services/ondevice/engine/OnDeviceMoeStreamEndpoint.h"

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"
#include "services/ondevice/engine/HostEventQueue.h"
#include "services/ondevice/engine/LocalInferenceError.h"

#include <QFileInfo>
#include <QSysInfo>

#include <qcoro/qcoroasyncgenerator.h>

namespace
{

// One limit serves both for a single answer from the host and for the silence allowed between two
// pieces of the stream.
constexpr int kMoeAnswerTimeoutMs = 120000;

MethodChannel moeChannel()
{
    return MethodChannel(OnDeviceMoeStreamEndpoint::kChannel, ChannelSide::App);
}

} // namespace

OnDeviceMoeStreamEndpoint::OnDeviceMoeStreamEndpoint(OnDeviceModel model) : m_model(std::move(model)) {}

QString OnDeviceMoeStreamEndpoint::id() const
{
    return QStringLiteral("moeStream:") + m_model.id;
}

void OnDeviceMoeStreamEndpoint::cancel()
{
    moeChannel().invokeMethod(QStringLiteral("cancel"), {}, [](MethodResult) {});
}

// The result is dropped, so neither an error answer nor a timeout reaches the caller.
QCoro::Task<void> OnDeviceMoeStreamEndpoint::unload()
{
    co_await HostEventQueue::invoke(moeChannel(), QStringLiteral("unload"), QVariant(), kMoeAnswerTimeoutMs);
}

// A user turn " Hi " becomes the start marker with "user", a line "Hi" and a line with the end
// marker. The prompt closes with an assistant header left open, so the model continues from there;
// an empty list gives that header alone.
QString OnDeviceMoeStreamEndpoint::_toChatMl(const QList<ChatMessageNormalizer::Turn> &messages)
{
    QString prompt;
    for (const ChatMessageNormalizer::Turn &m : messages)
        prompt += QStringLiteral("<|im_start|>") + m.role + QLatin1Char('\n') + m.content.trimmed() +
                  QStringLiteral("\n<|im_end|>\n");
    return prompt + QStringLiteral("<|im_start|>assistant\n");
}

QCoro::Task<void> OnDeviceMoeStreamEndpoint::load()
{
    if (!m_model.localPath || m_model.localPath->isEmpty())
        throw LocalInferenceError(
            l10nText("moeModelNotDownloaded", {{QStringLiteral("modelName"), m_model.displayName}}));
    // A folder fails here as well. This comes before the platform test, so a missing file is
    // reported as such on any system.
    if (!QFileInfo(*m_model.localPath).isFile())
        throw LocalInferenceError(l10nText("onDeviceModelFileMissing", {{QStringLiteral("path"), *m_model.localPath}}));
    const QString os = QSysInfo::productType();
    if (os != QLatin1String("ios")) // the engine runs only on a physical iPhone or iPad
        throw LocalInferenceError(l10nText("moeIphoneOnly"));
    // Sorts an answer into no answer in time, a host error (its message, or the code if that is
    // empty) and a call nobody handled. An empty return means success.
    const auto failure = [](const std::optional<MethodResult> &r) -> std::optional<LocalInferenceError> {
        if (!r) return LocalInferenceError(l10nText("moeNoAnswer"));
        if (r->kind == MethodResult::Kind::Error)
            return LocalInferenceError((r->errorMessage.isEmpty() ? r->errorCode : r->errorMessage));
        if (r->kind != MethodResult::Kind::Success) return LocalInferenceError(l10nText("moePluginMissingFromBuild"));
        return std::nullopt;
    };
    const std::optional<MethodResult> available =
        co_await HostEventQueue::invoke(moeChannel(), QStringLiteral("available"), QVariant(), kMoeAnswerTimeoutMs);
    // Has to come before the next line: it rules out an empty optional, which must not be
    // dereferenced there.
    if (const auto error = failure(available)) throw *error;
    // A successful answer that carries no value converts to false and is treated like a plain
    // "no".
    if (available->value.toBool() != true) throw LocalInferenceError(l10nText("moeEngineNotLinked"));
    const QVariantMap arguments{{QStringLiteral("modelPath"), *m_model.localPath},
                                {QStringLiteral("nCtx"), 2048},
                                {QStringLiteral("nThreads"), 4},
                                {QStringLiteral("cacheMb"), 0}};
    const std::optional<MethodResult> loaded =
        co_await HostEventQueue::invoke(moeChannel(), QStringLiteral("load"), arguments, kMoeAnswerTimeoutMs);
    if (const auto error = failure(loaded)) throw *error;
}

QCoro::AsyncGenerator<ChatStreamChunk>
OnDeviceMoeStreamEndpoint::streamChat(int maxTokens, QList<ChatMessageNormalizer::Turn> messages, double temperature,
                                      double topP)
{
    // Checks and load run before the prompt is built, so their errors surface when the consumer
    // first awaits the generator.
    co_await load();
    HostEventQueue::TextStream modelInfo;
    modelInfo.streamChannel = kStreamChannel;
    modelInfo.methodChannel = kChannel;
    modelInfo.arguments = QVariantMap{{QStringLiteral("prompt"), _toChatMl(messages)},
                                      {QStringLiteral("maxTokens"), maxTokens},
                                      {QStringLiteral("temperature"), temperature},
                                      {QStringLiteral("topP"), topP}};
    modelInfo.silenceMs = kMoeAnswerTimeoutMs;
    modelInfo.silentMessage = l10nText("moeStoppedAnswering");
    modelInfo.noHandlerMessage = l10nText("moeStreamPluginMissing");
    QCoro::AsyncGenerator<ChatStreamChunk> stream = HostEventQueue::textStream(modelInfo);
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        co_yield *it;
        co_await ++it;
    }
}
