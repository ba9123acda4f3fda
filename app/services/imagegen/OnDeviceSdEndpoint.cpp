/*
 * Answers for on-device image generation on a platform without a generator: txt2img() fails
 * without touching the channel, while cancel() sends a real channel call and sorts its result.
 */
#include "services/imagegen/OnDeviceSdEndpoint.h"

#include "services/channels/MethodChannel.h"

OnDeviceSdEndpoint &OnDeviceSdEndpoint::instance()
{
    static OnDeviceSdEndpoint endpoint;
    return endpoint;
}

OnDeviceSdEndpoint::OnDeviceSdEndpoint(ChannelMessenger *messenger) : m_messenger(messenger) {}

QCoro::Task<OnDeviceSdResult> OnDeviceSdEndpoint::txt2img(QString, Txt2ImgParams)
{
    // The co_return below is never reached, but it makes this function a coroutine, so the error
    // surfaces where the task is awaited.
    throw ImageGenError(QStringLiteral("Unsupported operation: ") + QString::fromLatin1(kUnsupported));
    co_return OnDeviceSdResult{};
}

QCoro::Task<void> OnDeviceSdEndpoint::cancel()
{
    const MethodResult result = co_await MethodChannel(QString::fromLatin1(kChannelName), ChannelSide::App, m_messenger)
                                    .invokeMethod(QStringLiteral("cancel"));
    if (result.kind == MethodResult::Kind::Success || result.kind == MethodResult::Kind::NoHandler ||
        result.kind == MethodResult::Kind::NotImplemented) {
        co_return;
    }
    throw ImageGenError(result.failureText());
}
