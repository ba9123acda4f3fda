/*
 * Copies the generation values out of the app settings into the smaller struct that request bodies
 * are built from.
 */
#include "services/openai/CompletionSettings.h"

#include "models/AppSettings.h"

ChatCompletionSettings completionSettingsOf(const AppSettings &s)
{
    ChatCompletionSettings c;
    c.selectedModel = s.selectedModel;
    c.temperature = s.temperature;
    c.maxTokens = s.maxTokens;
    c.topP = s.topP;
    c.topK = s.topK;
    c.minP = s.minP;
    c.contextWindow = s.contextWindow;
    c.loadContextLength = s.loadContextLength;
    c.repeatPenalty = s.repeatPenalty;
    c.frequencyPenalty = s.frequencyPenalty;
    c.presencePenalty = s.presencePenalty;
    // Converted only when set, so no time-out stays empty instead of turning into 0.
    if (s.autoUnloadTtlMinutes) c.autoUnloadTtlMinutes = static_cast<int>(*s.autoUnloadTtlMinutes);
    c.reasoning = s.reasoning;
    c.verbosity = s.verbosity;
    c.useStructuredOutput = s.useStructuredOutput;
    return c;
}
