#pragma once

#include "services/channels/MethodChannel.h"

#include <QString>
#include <QVariantMap>

// The host's privacy channel, answering as a desktop does: the microphone as
// given (refused, or `missing`: there is none), no system speech recogniser.
// Its handler goes with it.
class FakePrivacyHost
{
public:
    explicit FakePrivacyHost(bool microphone = true, bool missing = false)
    {
        MethodChannel(QStringLiteral("parvel/macos_privacy"), ChannelSide::Host)
            .setMethodCallHandler([microphone, missing](const MethodCall &, MethodChannel::Reply reply) {
                QVariantMap answer{{QStringLiteral("microphone"), microphone},
                                   {QStringLiteral("speechRecognition"), QStringLiteral("unavailable")}};
                if (missing) answer.insert(QStringLiteral("microphoneMissing"), true);
                reply(MethodResult::success(answer));
            });
    }
    ~FakePrivacyHost()
    {
        MethodChannel(QStringLiteral("parvel/macos_privacy"), ChannelSide::Host).setMethodCallHandler({});
    }
    FakePrivacyHost(const FakePrivacyHost &) = delete;
    FakePrivacyHost &operator=(const FakePrivacyHost &) = delete;
};
