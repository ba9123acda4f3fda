/*
 * Narrows the application's settings to a small value of their own, parsing the provider kind from
 * its stored name on the way.
 */
#include "services/ondevice/engine/OnDeviceChatSettings.h"

#include "models/AppSettings.h"
#include "services/openai/CompletionSettings.h"

OnDeviceChatSettings OnDeviceChatSettings::of(const AppSettings &settings)
{
    OnDeviceChatSettings out;
    out.kind = ProviderKinds::fromName(settings.activeProviderKind);
    out.localModelId = settings.selectedLocalModelId;
    out.generation = completionSettingsOf(settings);
    return out;
}
