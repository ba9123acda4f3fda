#pragma once

#include "models/AppSettings.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiProvider.h"
#include "pro/tools/McpHttpClient.h"
#include "providers/ChatProvider.h"
#include "providers/chat/ToolLoopRules.h"
#include "utils/Timestamp.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <optional>

// The state of one send through the tool loop.
struct ChatProvider::ToolLoop {
    QString content;
    AppSettings settings; // of the next request; a recovery may replace it
    std::optional<QString> memoryContext;
    std::optional<CloudApiProvider> cloud;
    bool isCloud = false;
    bool isOllama = false;
    bool isHomeHost = false;
    bool lmStudio = false; // LM Studio's own chat API (or the home host) serves the turn
    bool mcpIntegrations = false;
    bool localWebSearch = false;
    bool showReasoning = false;
    bool hostedSearchActive = false;
    nlohmann::ordered_json requestMessages = nlohmann::ordered_json::array();
    nlohmann::ordered_json offeredTools;          // null: none offered
    QHash<QString, McpToolRef> mcpToolRefs;       // MCP tools the app runs itself (Ollama)
    nlohmann::ordered_json ephemeralIntegrations; // null: none (hosted search, code sandbox)
    int maxIterations = 10;
    QHash<QString, int> toolCallCounts;
    bool forceV0 = false;
    bool plainContextRewritten = false;
    bool v1AfterRewrite = false;
    bool emptyRetried = false;
    bool lowEffortRetried = false;
    bool toolsRetried = false;
    bool transientRetried = false;
    bool sawChatStart = false;
    bool stopAfterIteration = false;
    bool anyToolRan = false;
    std::optional<QString> failureSummary;
    std::optional<QString> failureDetail;
    std::optional<Timestamp> lastToolResultAt;
    QList<QUrl> trustedOrigins;

    bool toolsOffered() const { return offeredTools.is_array() && !offeredTools.empty(); }
    // Tools the model may call without the user seeing a result of their own.
    bool hasUserFacingTools() const
    {
        if (!toolsOffered()) return false;
        QStringList background = {QStringLiteral("save_memory"), QStringLiteral("update_memory"),
                                  QStringLiteral("delete_memory"), QStringLiteral("get_current_time")};
        if (!localWebSearch) background << QStringLiteral("web_search") << QStringLiteral("read_url");
        for (const QString &name : ToolLoopRules::toolNames(offeredTools)) {
            if (!background.contains(name)) return true;
        }
        return false;
    }
};

// What one iteration's stream told the loop beyond its text: LM Studio's own
// tool calls and end-of-chat event, and an MCP failure the server survived.
struct ChatProvider::ToolLoopIteration {
    std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> stream;
    bool mcpToolCallSeen = false;
    std::optional<QString> lastTracedCall; // a call announced by two events is traced once
    std::optional<QString> chatEndResponseId;
    nlohmann::ordered_json chatEndUsage;  // null: none
    nlohmann::ordered_json chatEndOutput; // null: none
    bool mcpErrorSeen = false;
    QString mcpErrorMessage;
    std::optional<QString> mcpPluginError;
    bool staleRetried = false;
    bool reasoningRetried = false;
    // The error shown when the attempt that retries is the last one.
    std::optional<QString> retryExhaustedText;
    QStringList chunkKinds;
};
