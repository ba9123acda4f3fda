#pragma once

#include "services/channels/MethodChannel.h"

#include <QString>
#include <QVariantMap>

// The host's privacy channel, answering as a desktop does: the microphone as
// given, no system speech recogniser. Its handler goes with it.
class FakePrivacyHost
{
public:
    explicit FakePrivacyHost(bool microphone = true)
    {
        MethodChannel(QStringLiteral("parvel/macos_privacy"), ChannelSide::Host)
            .setMethodCallHandler([microphone](const MethodCall &, MethodChannel::Reply reply) {
                reply(MethodResult::success(
                    QVariantMap{{QStringLiteral("microphone"), microphone},
                                {QStringLiteral("speechRecognition"), QStringLiteral("unavailable")}}));
            });
    }
    ~FakePrivacyHost()
    {
        MethodChannel(QStringLiteral("parvel/macos_privacy"), ChannelSide::Host).setMethodCallHandler({});
    }
    FakePrivacyHost(const FakePrivacyHost &) = delete;
    FakePrivacyHost &operator=(const FakePrivacyHost &) = delete;
};
