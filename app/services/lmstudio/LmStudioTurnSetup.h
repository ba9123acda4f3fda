#pragma once

#include "models/IntegratedMcpConfig.h"
#include "models/McpServerConfig.h"

#include <QList>
#include <QString>

struct AppSettings;

// What a turn on LM Studio's own chat API carries besides its generation
// values: the tools the server runs for it and the instructions it starts
// from. Taken once from the chat's effective settings, so the client never
// reads the whole settings record.
struct LmStudioTurnSetup {
    bool enableToolUse = false;
    QList<McpServerConfig> mcpServers;         // the ones switched on
    QList<IntegratedMcpConfig> integratedMcps; // switched on; sent only with an API token
    QString systemPrompt;
    bool imageGenEnabled = false;

    static LmStudioTurnSetup of(const AppSettings &settings);
};
