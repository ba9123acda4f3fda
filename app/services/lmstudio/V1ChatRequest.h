#pragma once

#include "models/ChatMessage.h"
#include "services/lmstudio/LmStudioTurnSetup.h"
#include "services/openai/ChatCompletionRequest.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One reply over LM Studio's own chat API ("/api/v1/chat") with the
// conversation folded into one input, for streamChatCompletionV1.
struct V1ChatRequest {
    std::optional<QString> apiToken{};
    QString baseUrl{};                   // LM Studio's root
    ChatCompletionSettings generation{}; // model and generation values
    LmStudioTurnSetup setup{};
    // Converted into role/content maps when `formattedMessages` is not given.
    std::optional<QList<ChatMessage>> messages{};
    std::optional<nlohmann::ordered_json> formattedMessages{};
    std::optional<QString> memoryContext{};
    std::optional<QString> previousResponseId{};
    // Not sent to the chat API; passed on to the OpenAI stream when it falls back.
    std::optional<nlohmann::ordered_json> tools{};
    // Integrations the caller built (hosted search, code sandbox); sent only with tool use on.
    std::optional<nlohmann::ordered_json> extraIntegrations{};
    bool omitLoadParams = false;       // leave "context_length" out
    bool skipContextInjection = false; // never fold earlier turns into the input
};
