#pragma once

// Tolerant readers of ComfyUI's answers: history, progress socket messages,
// the node catalogue and model folder listings. Nothing here fails: what
// cannot be read is skipped or gives an empty result. Include from .cpp files
// only (nlohmann/json).

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// One prompt graph that ComfyUI ran, as kept from its history.
struct ComfyHistoryGraph {
    nlohmann::ordered_json graph;

    QString json() const;
    std::optional<QString> loaderLabel() const;
};

// One reading of a progress message: a fraction, or the end of the prompt.
struct ComfyProgressEvent {
    std::optional<double> fraction;
    bool finished = false;
};

std::vector<ComfyHistoryGraph> parseComfyHistory(const nlohmann::ordered_json &history);
std::optional<nlohmann::ordered_json> extractComfyPromptGraph(const nlohmann::ordered_json &entry);
bool comfyHistoryWasInterrupted(const nlohmann::ordered_json &entry);
std::optional<QString> firstInputValue(const nlohmann::ordered_json &graph, const QString &inputName);

std::optional<ComfyProgressEvent> parseComfyProgressEvent(const QString &message, const QString &expectedPromptId);
double comfyDisplayProgressFromSampler(double fraction);

QStringList extractComfyInputEnum(const nlohmann::ordered_json &nodeInfo, const QString &inputName);
QStringList scanComfyObjectInfoForInput(const nlohmann::ordered_json &objectInfo, const QString &inputName);
QStringList parseComfyModelFolderResponse(const nlohmann::ordered_json &answer);
bool isComfyWeightFilename(const QString &name);
