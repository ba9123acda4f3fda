#pragma once

#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"

// The host's side of the on-device engines that need the Mac: MLX and the
// system model. This build runs on Linux, where neither exists, so every call
// answers the way an unsupported machine does (the App then says so). The
// mixture-of-experts channels have no handler at all, as on every desktop.
class OnDeviceHostChannels
{
public:
    static inline const QString mlxUnavailableMessage = QStringLiteral("MLX needs a Mac with Apple silicon.");
    static inline const QString appleUnavailableMessage =
        QStringLiteral("Apple Intelligence needs iOS 26 or macOS 26 on a supported device.");

    OnDeviceHostChannels();
    ~OnDeviceHostChannels();
    OnDeviceHostChannels(const OnDeviceHostChannels &) = delete;
    OnDeviceHostChannels &operator=(const OnDeviceHostChannels &) = delete;

private:
    MethodChannel m_mlx;
    EventChannel m_mlxStream;
    MethodChannel m_apple;
    EventChannel m_appleStream;
};
