#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Pure rules over Unsloth model ids ("org/model:Q4_K_M" names a quantisation) and
// over the server's inference status object.
class UnslothLoad
{
public:
    UnslothLoad() = delete;

    // The address without a trailing "/" and without a trailing "/v1".
    static QString apiRoot(const QString &address);
    // The text after the last ":" when that colon is neither first nor last and the
    // text holds no "/" or blank; else empty.
    static QString quantFromModelId(const QString &modelId);
    // The id without ":" and the quantisation when there is one, trimmed.
    static QString modelPath(const QString &modelId);
    // The status (may be null) names this model as the loaded one.
    static bool statusIsModel(const nlohmann::ordered_json &status, const QString &modelId);
    static std::optional<qint64> loadedContextLength(const nlohmann::ordered_json &status);
    // Like statusIsModel, also for a status whose "loaded" lists several models.
    static bool catalogModelIsLoaded(const nlohmann::ordered_json &status, const QString &modelId);
    // The error text speaks of an authentication refusal ("authentication",
    // "not authenticated", "401", "403", in any case); false for none or empty.
    static bool connectionNeedsApiKey(const std::optional<QString> &error);
    // {"model_path", "gguf_variant" (only with a variant), "max_seq_length"}.
    static nlohmann::ordered_json loadBody(qint64 contextLength, const QString &modelId);
    // The status names this model, loaded with exactly this context length.
    static bool alreadyLoaded(const nlohmann::ordered_json &status, const QString &modelId, qint64 contextLength);
    // The key under which an ensured load is remembered: id "@" length.
    static QString contextKey(const QString &modelId, qint64 contextLength);
};
