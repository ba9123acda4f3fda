#pragma once

#include "models/ProviderKind.h"
#include "services/openai/ChatCompletionRequest.h"

#include <QString>

#include <optional>

struct AppSettings;

// What an on-device reply reads of the chat's settings: which engine family
// was chosen, which downloaded model, and the generation values.
struct OnDeviceChatSettings {
    std::optional<ProviderKind> kind;
    std::optional<QString> localModelId;
    ChatCompletionSettings generation;

    static OnDeviceChatSettings of(const AppSettings &settings);
};
