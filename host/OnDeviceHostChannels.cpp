/*
 * Pairs each of the three bridges with the platform part of an unsupported machine and passes them
 * the same messenger.
 */
#include "OnDeviceHostChannels.h"

#include "bridges/AppleIntelligenceBridge.h"
#include "bridges/MacSpeechBridge.h"
#include "bridges/MlxRunner.h"

OnDeviceHostChannels::OnDeviceHostChannels(ChannelMessenger *messenger)
    : m_mlx(std::make_unique<MlxBridge>(std::make_shared<UnsupportedMlxPackage>(), messenger)),
      m_apple(std::make_unique<AppleIntelligenceBridge>(std::make_shared<UnsupportedAppleSystemModel>(), messenger)),
      m_speech(std::make_unique<MacSpeechBridge>(std::make_shared<UnsupportedSpeechSystem>(),
                                                 std::make_shared<UnsupportedSpeechAudioInput>(), messenger))
{
}

// Defined here, where the bridge types are complete, as unique_ptr needs to delete them.
OnDeviceHostChannels::~OnDeviceHostChannels() = default;
