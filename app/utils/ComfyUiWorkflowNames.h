#pragma once

// The reserved ComfyUI workflow ids, the two built-in graph templates and the
// rules that turn a workflow name into a file path. Pure functions.

#include <QString>
#include <QStringList>

#include <optional>

namespace ComfyWorkflowIds
{
inline constexpr char16_t sdCheckpoint[] = u"__parvel_comfy_sd_checkpoint__";
inline constexpr char16_t legacyDefault[] = u"__parvel_default_comfyui_workflow__";
inline constexpr char16_t zImageTurbo[] = u"__parvel_comfy_z_image_turbo__";
inline constexpr char16_t lastRun[] = u"__parvel_comfy_last_run__";
inline constexpr char16_t historyPrefix[] = u"__parvel_comfy_history__:";
inline constexpr char16_t customJson[] = u"__parvel_comfy_custom_json__";
} // namespace ComfyWorkflowIds

// The built-in templates, byte for byte as they are submitted before
// substitution (their numeric placeholders stand unquoted, so neither is JSON).
const QString &comfySdCheckpointTemplate();
const QString &comfyZImageTurboTemplate();

// A name that is not usable as a workflow name.
struct ComfyWorkflowNameError {
    QString message; // "Enter a workflow name"
};

QString comfyWorkflowSettingsKey(const std::optional<QString> &workflowPath, const std::optional<QString> &customJson);
bool isComfySdCheckpointWorkflowPath(const std::optional<QString> &id);
bool isComfyZImageTurboWorkflowPath(const std::optional<QString> &id);
bool isComfyBuiltinWorkflowPath(const std::optional<QString> &id);
bool isComfyLastRunWorkflowPath(const std::optional<QString> &id);
QString comfyWorkflowDisplayName(const QString &name);
// Throws ComfyWorkflowNameError.
QString comfyWorkflowFileStem(const QString &name);
// Throws ComfyWorkflowNameError.
QString comfyNamedWorkflowPath(const QString &name, const QStringList &knownPaths);
std::optional<QString> comfyWorkflowNameOnly(const std::optional<QString> &answer);
bool isComfyDefaultWorkflowJson(const QString &text);

// The text shown for a saved workflow or reserved id with that stored name.
QString comfySavedWorkflowDisplayName(const QString &name, const QString &path);
// The file name of a workflow's local copy: its path as one URI component,
// none for a path that would name no file of its own ("", ".", "..").
std::optional<QString> comfyLocalWorkflowFileName(const QString &path);
