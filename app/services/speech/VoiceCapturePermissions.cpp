/*
 * Asks the host over a method channel for microphone and speech-recognition permission and turns
 * the loosely typed reply into a result struct. ensureForVoiceInput() keeps just the microphone
 * flag of requestForVoiceInput(), while refusalText() reads the struct to choose a message. A
 * failed call, a reply that is not a map and a handler that never appears all end in the same
 * default result.
 */
#include "services/speech/VoiceCapturePermissions.h"

#include "services/channels/MethodChannel.h"

#include <QDebug>
#include <QVariantMap>

#include <qcoro/qcorotimer.h>

#include <chrono>

bool VoiceCapturePermissions::isSandboxed()
{
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
}

QCoro::Task<VoiceCapturePermissionResult> VoiceCapturePermissions::requestForVoiceInput(bool requestSpeechRecognition)
{
    // Inside the sandbox speech recognition is left out of the request, whatever the caller wants;
    // the microphone is still asked for.
    const bool askSpeech = requestSpeechRecognition && !isSandboxed();
    const MethodChannel channel(QStringLiteral("parvel/macos_privacy"), ChannelSide::App);
    const QString method = QStringLiteral("requestVoicePermissions");
    QVariantMap arguments;
    arguments.insert(QStringLiteral("requestSpeech"), askSpeech);
    const QVariant argumentValue(arguments);
    for (int attempt = 1; attempt <= 8; ++attempt) {
        const MethodResult result = co_await channel.invokeMethod(method, argumentValue);
        if (result.kind == MethodResult::Kind::NoHandler) {
            // The waits grow from 50 to 400 ms, 1.8 s in all when no handler appears. Any other
            // failure leaves the loop at once.
            co_await QCoro::sleepFor(std::chrono::milliseconds(attempt * 50));
            continue;
        }
        if (!result.isSuccess()) {
            qInfo().noquote() << QStringLiteral("macOS privacy request failed: ") + result.failureText();
            break;
        }
        if (result.value.typeId() != QMetaType::QVariantMap) break;
        const QVariantMap reply = result.value.toMap();
        const QVariant mic = reply.value(QStringLiteral("microphone"));
        VoiceCapturePermissionResult out;
        // It takes a real boolean true to grant the microphone; the text "true" or a missing key
        // counts as refused.
        out.microphone = mic.typeId() == QMetaType::Bool && mic.toBool();
        // A granted microphone is never reported as missing, even if the reply says both.
        out.microphoneMissing = !out.microphone && reply.value(QStringLiteral("microphoneMissing")).toBool();
        if (reply.contains(QStringLiteral("speechRecognition")))
            out.speechRecognition = reply.value(QStringLiteral("speechRecognition")).toString();
        qInfo().noquote() << QStringLiteral("macOS privacy: microphone=%1 speechRecognition=%2 (requestedSpeech=%3)")
                                 .arg(out.microphone ? QStringLiteral("true") : QStringLiteral("false"),
                                      out.speechRecognition.value_or(QStringLiteral("null")),
                                      askSpeech ? QStringLiteral("true") : QStringLiteral("false"));
        co_return out;
    }
    qInfo().noquote() << QStringLiteral("macOS privacy channel unavailable — cannot request mic");
    co_return VoiceCapturePermissionResult{};
}

QString VoiceCapturePermissions::refusalText(const VoiceCapturePermissionResult &result, const QString &accessText)
{
    // A default result has microphoneMissing false, so without a usable answer from the host the
    // user sees accessText.
    if (!result.microphoneMissing) return accessText;
    return QStringLiteral("No microphone was found. Connect one and check that it is not muted in your desktop's "
                          "sound settings.");
}

QCoro::Task<bool> VoiceCapturePermissions::ensureForVoiceInput(bool requestSpeechRecognition)
{
    const VoiceCapturePermissionResult result = co_await requestForVoiceInput(requestSpeechRecognition);
    co_return result.microphone;
}
