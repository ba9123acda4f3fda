// LM Studio's "reasoning" request field for its own chat API.
#include "LMStudioService.h"

#include "ReasoningSupportService.h"

#include <QRegularExpression>

// Turns the stored reasoning setting into the value to send, or nothing when the model's allowed
// options leave no usable one. Boolean-like settings are first mapped to named levels, and
// requests with integrations may then be switched to "off" for certain model families.
std::optional<QString> LMStudioService::reasoningApiValue(const QString &reasoning, const QString &modelId,
                                                          bool hasIntegrations)
{
    QString value = reasoning;
    if (value == QLatin1String("true")) {
        value = QStringLiteral("low");
    } else if (value == QLatin1String("false")) {
        value = QStringLiteral("off");
    }
    const std::optional<QStringList> allowed = ReasoningSupportService::instance().allowedOptionsSync(modelId);
    const std::optional<QString> coerced = ReasoningSupportService::coerceApiValue(value, allowed);
    if (!coerced) {
        return std::nullopt;
    }
    if (!hasIntegrations || *coerced == QLatin1String("off")) {
        return coerced;
    }
    // These models stall when they reason while MCP tools run on the server.
    if (modelNeedsReasoningOffForTools(modelId) &&
        ReasoningSupportService::coerceApiValue(QStringLiteral("off"), allowed) == QStringLiteral("off")) {
        return QStringLiteral("off");
    }
    return coerced;
}

bool LMStudioService::modelNeedsReasoningOffForTools(const QString &modelId)
{
    const QString id = modelId.toLower();
    for (const char *needle : {"qwen3.5", "qwen3.6", "qwen3_5", "qwen3_6"}) {
        if (id.contains(QLatin1String(needle))) {
            return true;
        }
    }
    // Catches spellings the list above misses, such as "qwen35" or "qwen-3.6". The word boundary
    // keeps out "qwen-35b", where 35 is followed by a letter.
    static const QRegularExpression family(QStringLiteral("qwen[-_]?3\\.?[56]\\b"));
    return family.match(id).hasMatch();
}
