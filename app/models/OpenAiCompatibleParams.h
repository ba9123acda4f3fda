#pragma once

#include "models/CloudApiType.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Request fields that differ between servers speaking the OpenAI
// chat-completions protocol, decided from the model id, the provider type and
// the settings. All pure. Maps are JSON objects; none leaves the field out.
QString bareOpenAiModelId(const std::optional<QString> &modelId);
bool isOpenAiGpt5OrOSeries(const QString &modelId);
bool openAiOmitsSamplingParams(const QString &modelId);
nlohmann::ordered_json openAiMaxTokensFields(qint64 maxTokens, const QString &modelId,
                                             std::optional<CloudApiType> providerType = std::nullopt);
std::optional<QString> openAiReasoningEffortApiValue(const QString &modelId, const QString &reasoning,
                                                     std::optional<CloudApiType> providerType = std::nullopt);
std::optional<QString> openAiVerbosityApiValue(const QString &modelId, std::optional<CloudApiType> providerType,
                                               const QString &verbosity);
std::optional<nlohmann::ordered_json> openAiResponseFormat(bool structuredOutput,
                                                           std::optional<CloudApiType> providerType = std::nullopt);
std::optional<nlohmann::ordered_json> zAiThinkingFields(std::optional<CloudApiType> providerType,
                                                        bool reasoningEnabled);
nlohmann::ordered_json llamaCppThinkingFields(const QString &modelId, const QString &reasoning,
                                              std::optional<CloudApiType> providerType = std::nullopt,
                                              const std::optional<QString> &baseUrl = std::nullopt);
