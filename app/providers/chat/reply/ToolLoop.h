#pragma once

#include "models/AppSettings.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ToolLoopRules.h"
#include "tools/McpHttpClient.h"
#include "utils/Timestamp.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <optional>

class ReplyPipeline;
class ServerRouteOwner;

// The client-side tool loop of a server reply: the request with the tools the
// turn offers, one streamed reply per iteration, the tool calls the app runs
// for the model (and those LM Studio runs itself), recovery from empty replies
// and refusals, and the final reply stored. A turn with no tools to offer
// streams as a plain reply (StreamedReplyRoute).
class ToolLoop
{
public:
    ToolLoop(ServerRouteOwner &owner, ReplyPipeline &pipeline) : m_owner(owner), m_pipeline(pipeline) {}
    ToolLoop(const ToolLoop &) = delete;
    ToolLoop &operator=(const ToolLoop &) = delete;

    QCoro::Task<> run();

private:
    // The state of the whole loop.
    struct State {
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
        bool hasUserFacingTools() const;
    };

    // What one attempt's stream told the loop beyond its text: LM Studio's own
    // tool calls and end-of-chat event, and an MCP failure the server survived.
    struct Attempt {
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

    enum class Step { next, end };
    enum class ErrorAction { continueStream, retryAttempt, retryWithoutTools, endCall, fail };

    // One request and its reply (ToolLoop.cpp).
    QCoro::Task<Step> runIteration(int iteration);
    // A tool call the app runs (ToolLoopCalls.cpp).
    QCoro::Task<Step> executeToolCall(QString name, QString argumentsText);
    // The stream of one attempt, LM Studio's own tool events and the error
    // chunks of an attempt (ToolLoopStream.cpp).
    void openStream(Attempt &attempt);
    QCoro::Task<bool> serverEvent(Attempt &attempt, ChatStreamChunk chunk);
    QCoro::Task<ErrorAction> errorChunk(Attempt &attempt, ChatStreamChunk chunk);

    ServerRouteOwner &m_owner;
    ReplyPipeline &m_pipeline;
    State m_state;
};
