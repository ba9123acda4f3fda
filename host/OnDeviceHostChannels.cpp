#include "OnDeviceHostChannels.h"

#include <QVariantMap>

OnDeviceHostChannels::OnDeviceHostChannels()
    : m_mlx(QStringLiteral("parvel/mlx"), ChannelSide::Host),
      m_mlxStream(QStringLiteral("parvel/mlx/stream"), ChannelSide::Host),
      m_apple(QStringLiteral("parvel/apple_ai"), ChannelSide::Host),
      m_appleStream(QStringLiteral("parvel/apple_ai/stream"), ChannelSide::Host)
{
    m_mlx.setMethodCallHandler([](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method == QLatin1String("load"))
            reply(MethodResult::error(QStringLiteral("load_failed"), mlxUnavailableMessage));
        else if (call.method == QLatin1String("unload") || call.method == QLatin1String("cancel"))
            reply(MethodResult::success());
        else
            reply(MethodResult::notImplemented());
    });
    m_mlxStream.setStreamHandler([](const QVariant &, std::shared_ptr<EventSink> sink) {
        sink->error(QStringLiteral("not_loaded"), QStringLiteral("Call load() first"));
    });
    m_apple.setMethodCallHandler([](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method == QLatin1String("availability"))
            reply(MethodResult::success(QVariantMap{{QStringLiteral("available"), false},
                                                    {QStringLiteral("reason"), QStringLiteral("unsupportedOS")}}));
        else if (call.method == QLatin1String("cancel") || call.method == QLatin1String("prewarm") ||
                 call.method == QLatin1String("resetSession"))
            reply(MethodResult::success());
        else
            reply(MethodResult::notImplemented());
    });
    m_appleStream.setStreamHandler([](const QVariant &, std::shared_ptr<EventSink> sink) {
        sink->error(QStringLiteral("apple_ai_unavailable"), appleUnavailableMessage);
    });
}

OnDeviceHostChannels::~OnDeviceHostChannels()
{
    m_mlx.setMethodCallHandler({});
    m_mlxStream.setStreamHandler({});
    m_apple.setMethodCallHandler({});
    m_appleStream.setStreamHandler({});
}
