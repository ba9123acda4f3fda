#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiType.h"
#include "services/openai/ChatCompletionRequest.h"

#include <optional>

class LMStudioService;

// Where an arena request goes, taken from the race's settings as a chat reply
// takes it: the relay of a paired host, the user's headers and the address the
// token belongs to, and the generation values.
namespace ArenaClientTarget
{
void configure(LMStudioService &client, const AppSettings &settings);
// A chat-completions request to the settings' server; a provider type adds the
// headers that type needs. The messages are the caller's.
ChatCompletionRequest completionRequest(const AppSettings &settings, std::optional<CloudApiType> type = std::nullopt);
} // namespace ArenaClientTarget
