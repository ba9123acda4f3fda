#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A model as a server lists it: LM Studio's native list, any OpenAI-style
// "/v1/models" list (llama.cpp's variant included), or built directly by the
// settings owner for Ollama, Unsloth and cloud lists.
struct LMStudioModel {
    QString id;
    QString object = QStringLiteral("model");
    QString type = QStringLiteral("llm");
    QString publisher;
    QString arch;
    QString compatibilityType;
    QString quantization;
    QString state = QStringLiteral("not-loaded");
    int maxContextLength = 0;
    std::optional<int> loadedContextLength;
    std::optional<qint64> sizeBytes;
    std::optional<QString> paramsString;
    std::optional<QStringList> capabilities;
    std::optional<QString> v1DisplayName;
    std::optional<QString> format;
    std::optional<QString> description;
    std::optional<double> bitsPerWeight;
    std::optional<bool> visionCapability;
    std::optional<bool> toolUseCapability;
    std::optional<int> evalBatchSize;
    std::optional<bool> flashAttention;
    std::optional<int> numExperts;
    std::optional<bool> offloadKvCacheToGpu;
    std::optional<int> parallel;
    std::optional<QString> instanceId;
    // Absent: the server did not say; empty: no reasoning settings; else the accepted values.
    std::optional<QStringList> reasoningOptions;

    using CapabilitiesByName = QHash<QString, QStringList>;

    static QList<LMStudioModel> parseListResponse(const nlohmann::ordered_json &payload);
    static bool isNativeLmStudioModelsPayload(const nlohmann::ordered_json &payload);
    // Throws JsonFormatError ("Model JSON is missing key/id", or a wrong member kind).
    static LMStudioModel fromV1Json(const nlohmann::ordered_json &entry);
    static std::optional<LMStudioModel> _fromOpenAiCompat(const nlohmann::ordered_json &entry,
                                                          const CapabilitiesByName &capabilitiesByName);
    static std::optional<QStringList> parseReasoningAllowedOptions(const nlohmann::ordered_json &caps);
    static std::optional<bool> _parseReasoningCapability(const nlohmann::ordered_json &caps);
    static std::optional<bool> _asBool(const nlohmann::ordered_json &value);
    static bool looksLikeEmbeddingModel(const QString &id, const std::optional<QString> &name = std::nullopt);
    static QStringList chatModelIds(const QStringList &ids);
    static bool visionFromProps(const nlohmann::ordered_json &props);
    static QString friendlyLabel(const QString &text);

    LMStudioModel withVision(bool vision) const;

    bool isLLM() const;
    bool isEmbedding() const;
    bool isVLM() const;
    bool isReasoningModel() const;
    QString displayName() const;
    QString formattedSize() const;
    QString quantizationDisplay() const;

    nlohmann::ordered_json toJson() const;

    bool operator==(const LMStudioModel &other) const = default;
};

// "12 GB", "0.5 GB", "50 MB"; empty when neither size is known.
QString friendlySizeLabel(std::optional<qint64> bytes = std::nullopt, std::optional<double> sizeMb = std::nullopt);
