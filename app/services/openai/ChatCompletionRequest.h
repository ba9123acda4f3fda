#pragma once

#include "models/ChatMessage.h"
#include "models/CloudApiType.h"
#include "models/HttpHeaders.h"
#include "models/TokenUsage.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The generation values of one reply, taken from the chat's effective settings:
// what every back-end's request body reads (each takes the ones its API has).
struct ChatCompletionSettings {
    std::optional<QString> selectedModel{};
    double temperature = 0.7;
    qint64 maxTokens = 2048;
    double topP = 0.9;
    qint64 topK = 40;
    double minP = 0.05;
    qint64 contextWindow = 4096;
    // The context length the model is loaded with, when it differs from the window.
    std::optional<qint64> loadContextLength{};
    double repeatPenalty = 1.1;
    double frequencyPenalty = 0.0;
    double presencePenalty = 0.0;
    std::optional<int> autoUnloadTtlMinutes{};
    QString reasoning = QStringLiteral("off"); // "off", "on", "low", "medium", "high" (legacy "true"/"false")
    QString verbosity{};
    bool useStructuredOutput = false;

    bool isReasoningEnabled() const { return reasoning != QLatin1String("off"); }
};

// One streamed chat-completions call. Messages come either prepared (OpenAI
// role/content maps) or as records converted on the way.
struct ChatCompletionRequest {
    std::optional<QString> apiToken{};
    QString baseUrl{};
    std::optional<nlohmann::ordered_json> formattedMessages{};
    ChatCompletionSettings settings{};
    std::optional<QList<ChatMessage>> messages{};
    std::optional<nlohmann::ordered_json> tools{};
    std::optional<QString> memoryContext{};
    std::optional<CloudApiType> cloudProviderType{};
    std::optional<HttpHeaders> extraHeaders{};
    // Asks the server to end the stream with its token count; only for servers
    // known to accept the field (strict APIs reject fields they do not know).
    bool includeUsage = false;
};

// The answer of a one-shot (non-streamed) chat completion.
struct ChatCompletionResult {
    QString content{};
    std::optional<QString> reasoning{}; // present only when the reply has one
    std::optional<TokenUsage> usage{};
    std::optional<QString> finishReason{};
};
