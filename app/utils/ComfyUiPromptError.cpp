#include "utils/ComfyUiPromptError.h"

#include <QRegularExpression>
#include <QStringList>

namespace
{
bool containsAnyOf(const QString &lower, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles) {
        if (lower.contains(QString::fromUtf8(needle))) return true;
    }
    return false;
}

bool looksLikeComfyPrompt(const QString &lower)
{
    return lower.contains(QLatin1String("comfyui")) &&
           containsAnyOf(lower, {"/prompt failed", "prompt_outputs_failed_validation", "checkpointloadersimple",
                                 "ckpt_name", "unet_name"});
}
} // namespace

std::optional<ComfyUiPromptError> ComfyUiPromptError::parse(const QString &error)
{
    QString lower = error.toLower();
    lower.replace(QChar(0x2019), QLatin1Char('\''));
    if (containsAnyOf(lower, {"no checkpoint to load", "models/checkpoints folder"}))
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::noCheckpoints};
    if (lower.contains(QLatin1String("no image model is selected")))
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::noCheckpointSelected};
    if (containsAnyOf(lower, {"doesn't have checkpoint", "doesn't have that checkpoint"})) {
        ComfyUiPromptError parsed{.kind = ComfyUiPromptErrorKind::unknownCheckpoint};
        // The name keeps its letter case: read it from the original text.
        static const QRegularExpression named(QStringLiteral("checkpoint\\s+[\"“]([^\"”]*)[\"”]"),
                                              QRegularExpression::CaseInsensitiveOption);
        if (const auto m = named.match(error); m.hasMatch()) parsed.checkpointName = m.captured(1);
        return parsed;
    }
    if (containsAnyOf(lower, {"diffusion/unet", "export your working graph as api format", "load diffusion model"}))
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::diffusionOnly};
    if (lower.contains(QLatin1String("rejected the workflow")) || looksLikeComfyPrompt(lower))
        return ComfyUiPromptError{.kind = ComfyUiPromptErrorKind::workflowRejected};
    return std::nullopt;
}
