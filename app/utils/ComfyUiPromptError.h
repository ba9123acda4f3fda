#pragma once

#include <QString>

#include <optional>

enum class ComfyUiPromptErrorKind {
    noCheckpoints,
    noCheckpointSelected,
    unknownCheckpoint,
    diffusionOnly,
    workflowRejected
};

// A ComfyUI rejection of the image workflow, recognised in an error text.
struct ComfyUiPromptError {
    ComfyUiPromptErrorKind kind = ComfyUiPromptErrorKind::workflowRejected;
    std::optional<QString> checkpointName;

    static std::optional<ComfyUiPromptError> parse(const QString &error);
    static bool matches(const QString &error) { return parse(error).has_value(); }
};
