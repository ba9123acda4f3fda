/*
 * Guesses from names alone whether a model reasons or reads images. Both checks lower the case of
 * the text, look for fixed words first, and use a pattern for short names that need a boundary
 * around them.
 */
#include "utils/ModelNameTraits.h"

#include <QRegularExpression>

bool ModelNameTraits::looksLikeReasoningModel(const QString &modelId, const std::optional<QString> &name)
{
    const QString text = (name ? modelId + QLatin1Char(' ') + *name : modelId).toLower();
    static const char *const words[] = {"reasoning",  "thinking",   "deepseek-r1", "deepseek_r1", "qwq",    "magistral",
                                        "r1-distill", "r1_distill", "gemma-4",     "gemma4",      "gpt-oss"};
    for (const char *w : words) {
        if (text.contains(QLatin1String(w))) {
            return true;
        }
    }
    // The digit check accepts "qwen3-8b" but not "qwen-32b". The boundaries accept
    // "openai/o3-mini" but not "foo1".
    static const QRegularExpression patterns(
        QStringLiteral(R"(gemma\s*4|qwen[-_.\s]*3(\.\d+)?(?!\d)|(^|[^a-z0-9])(o1|o3|o4)([^a-z0-9]|$))"));
    return patterns.match(text).hasMatch();
}

bool ModelNameTraits::looksLikeVisionModel(const QString &modelId, const QString &name)
{
    const QString text = (modelId + u' ' + name).toLower();
    for (const char *marker : {"vision", "llava", "pixtral", "moondream", "minicpm-v", "internvl", "qwen-vl",
                               "qwen2-vl", "qwen2.5-vl", "qwen3-vl", "-vl-", "_vl_", "-vl.", ":vl"}) {
        if (text.contains(QLatin1String(marker))) return true;
    }
    // Catches "vl" or "vlm" as a separate word, as at the end of "my-vl", where the marker "-vl-"
    // does not fit.
    static const QRegularExpression token(QStringLiteral("(^|[^a-z0-9])(vl|vlm)([^a-z0-9]|$)"));
    return token.match(text).hasMatch();
}
