#pragma once

// Finding the prompt, the generation controls and the other simple inputs of
// an arbitrary ComfyUI prompt graph, writing the user's values into them and
// reading a graph's own values back. Writes change the given graph in place;
// nothing here fails. Include from .cpp files only (nlohmann/json).

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// One editable input of one node, as the toolkit reads and writes it.
struct ComfyWorkflowField {
    QString nodeId;
    QString classType;
    QString name;
    nlohmann::ordered_json value; // a number, text or boolean

    nlohmann::ordered_json toJson() const;
};

// What a graph says about the generation controls.
struct ComfyWorkflowControls {
    std::optional<std::int64_t> steps;
    std::optional<double> cfg;
    std::optional<QString> sampler;
    std::optional<QString> scheduler;
    std::optional<std::int64_t> seed;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> batchSize;
    std::optional<QString> model;
    QList<ComfyWorkflowField> fields;
};

// Writes the prompts into the holders reached upstream from the two start
// nodes; a holder on both branches keeps the positive prompt.
void applyComfyConditioningPrompts(nlohmann::ordered_json &graph, const std::optional<QString> &negativeStartId,
                                   const QString &negativePrompt, const std::optional<QString> &positiveStartId,
                                   const QString &positivePrompt);

void applyComfyGenerationControls(nlohmann::ordered_json &graph, std::int64_t batchSize, std::optional<double> cfg,
                                  std::int64_t height, const std::optional<QString> &sampler,
                                  const std::optional<QString> &scheduler, std::int64_t seed, std::int64_t steps,
                                  std::int64_t width);

// `fields` is a list of {"nodeId", "classType", "name", "value"} maps.
void applyComfyWorkflowFields(nlohmann::ordered_json &graph, const nlohmann::ordered_json &fields);

ComfyWorkflowControls extractComfyWorkflowControls(const nlohmann::ordered_json &graph);

bool comfyNodeTakesGenerationControls(const QString &classType, const nlohmann::ordered_json &inputs);
