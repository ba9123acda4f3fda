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

// A ComfyUI rejection of the image workflow, recognised in an error text or
// in the server's JSON rejection body inside it.
struct ComfyUiPromptError {
    ComfyUiPromptErrorKind kind = ComfyUiPromptErrorKind::workflowRejected;
    std::optional<QString> checkpoint;

    static std::optional<ComfyUiPromptError> parse(const QString &error);
    static bool matches(const QString &error) { return parse(error).has_value(); }
    QString userMessage() const;
    // The sentence for the error, the generic rejection sentence when none is recognised.
    static QString userMessageFor(const QString &error);
    static QString unknownCheckpointUserMessageFor(const std::optional<QString> &checkpoint);
};
