#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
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
// Whether a race asks this server for its own token count at the end of the
// stream, so speeds rest on counted tokens rather than an estimate: the home
// host and servers on this machine or network (Ollama, oMLX, Jan, Unsloth, a
// local OpenAI-style server such as llama-server). Hosted APIs are asked as a
// chat asks them, since strict ones refuse fields they do not know.
bool asksForUsage(const QString &providerKind, const CloudApiProvider *provider);
} // namespace ArenaClientTarget
