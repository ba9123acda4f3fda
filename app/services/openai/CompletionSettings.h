#pragma once

#include "services/openai/ChatCompletionRequest.h"

struct AppSettings;

// The generation settings of an OpenAI-style request, taken from the chat's
// effective settings.
ChatCompletionSettings completionSettingsOf(const AppSettings &settings);
