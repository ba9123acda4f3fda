#pragma once

#include <QString>

#include <memory>

class ChannelMessenger;
class MlxBridge;
class AppleIntelligenceBridge;
class MacSpeechBridge;

// The host's side of the engines that need a Mac: MLX, the system language
// model and the system speech recogniser. This build runs on Linux, where none
// of them exists, so each bridge runs over the platform part of an unsupported
// machine (the App then says so). The mixture-of-experts channels have no
// handler at all, as on every desktop.
class OnDeviceHostChannels
{
public:
    static inline const QString mlxUnavailableMessage = QStringLiteral("MLX needs a Mac with Apple silicon.");
    static inline const QString appleUnavailableMessage =
        QStringLiteral("Apple Intelligence needs iOS 26 or macOS 26 on a supported device.");

    explicit OnDeviceHostChannels(ChannelMessenger *messenger = nullptr);
    ~OnDeviceHostChannels();
    OnDeviceHostChannels(const OnDeviceHostChannels &) = delete;
    OnDeviceHostChannels &operator=(const OnDeviceHostChannels &) = delete;

private:
    std::unique_ptr<MlxBridge> m_mlx;
    std::unique_ptr<AppleIntelligenceBridge> m_apple;
    std::unique_ptr<MacSpeechBridge> m_speech;
};
