#pragma once

#include "services/imagegen/ImageGenTypes.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>

class ChannelMessenger;

// What an on-device generation yields; this desktop build has no generator.
struct OnDeviceSdResult {
    std::int64_t seed = -1;
    QList<QByteArray> images;
};

// The gateway to a native on-device Stable Diffusion generator over the
// channel "parvel/on_device_sd". Linux has none: generation fails before any
// call and the cancel finds no handler.
class OnDeviceSdEndpoint
{
public:
    static OnDeviceSdEndpoint &instance();
    explicit OnDeviceSdEndpoint(ChannelMessenger *messenger = nullptr);

    static constexpr const char *kChannelName = "parvel/on_device_sd";
    static constexpr const char *kUnsupported = "On-device Stable Diffusion is only available on iOS / iPadOS.";

    // Throws ImageGenError("Unsupported operation: …") on this platform.
    QCoro::Task<OnDeviceSdResult> txt2img(QString checkpointId, Txt2ImgParams params);
    // A missing handler counts as done; other failures are thrown.
    QCoro::Task<void> cancel();

private:
    ChannelMessenger *m_messenger = nullptr;
};
