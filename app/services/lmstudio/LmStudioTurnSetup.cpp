/*
 * Copies the tool, instruction and image generation fields out of the settings, keeping only the
 * integrated servers that are enabled; an absent integrated list leaves that field empty.
 */
#include "services/lmstudio/LmStudioTurnSetup.h"

#include "models/AppSettings.h"

LmStudioTurnSetup LmStudioTurnSetup::of(const AppSettings &settings)
{
    LmStudioTurnSetup setup;
    setup.enableToolUse = settings.enableToolUse;
    setup.mcpServers = settings.activeMcpServers();
    if (settings.integratedMcps) {
        for (const IntegratedMcpConfig &m : *settings.integratedMcps)
            if (m.enabled) setup.integratedMcps.append(m);
    }
    setup.systemPrompt = settings.systemPrompt;
    setup.imageGenEnabled = settings.imageGenEnabled;
    return setup;
}
