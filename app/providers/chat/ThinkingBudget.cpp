/*
 * Decides whether an empty reply should be tried again with less reasoning, and with which
 * setting. shouldRetryWithLowEffort judges from the usage data whether thinking used up the output
 * limit, and retryEffort picks a setting the model accepts. Both refuse unless the effort was
 * high, and "low" and "off" do not count as high, so a retry cannot lead to another.
 */
#include "providers/chat/ThinkingBudget.h"

#include "utils/ErrorText.h"

#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

bool ThinkingBudget::isHighEffort(const QString &reasoning)
{
    return reasoning == QLatin1String("high") || reasoning == QLatin1String("on") || reasoning == QLatin1String("true");
}

bool ThinkingBudget::_isLengthStop(const json &value)
{
    QString text;
    if (value.is_string()) {
        text = QString::fromStdString(value.get<std::string>());
    } else if (!value.is_null()) {
        // A structured stop reason is searched as JSON text, so an object that mentions "length"
        // also matches.
        text = QString::fromStdString(value.dump());
    }
    text = text.toLower();
    if (text.isEmpty()) return false;
    return text.contains(QLatin1String("length")) || text.contains(QLatin1String("max_output")) ||
           text.contains(QLatin1String("max_tokens"));
}

std::optional<qint64> ThinkingBudget::_asInt(const json &value)
{
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_unsigned()) return static_cast<qint64>(value.get<quint64>());
    if (value.is_number_float()) {
        // Fractions are cut off, so 812.9 gives 812; numbers sent as strings give nullopt.
        const double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    return std::nullopt;
}

bool ThinkingBudget::consumedByThinking(bool hasReasoningText, qint64 outputLimit, const json &usage)
{
    if (!usage.is_object()) return false;
    const std::optional<qint64> reasoningTokens = _asInt(ErrorText::member(usage, "reasoning_output_tokens"));
    std::optional<qint64> totalTokens = _asInt(ErrorText::member(usage, "total_output_tokens"));
    if (!totalTokens) totalTokens = _asInt(ErrorText::member(usage, "completion_tokens"));

    // Some sign of reasoning is required first, so a length stop alone never blames thinking.
    if (!hasReasoningText && (!reasoningTokens || *reasoningTokens <= 0)) return false;

    const json &stopReasonValue = ErrorText::member(usage, "stop_reason");
    const json &stopReason = stopReasonValue.is_null() ? ErrorText::member(usage, "finish_reason") : stopReasonValue;
    if (_isLengthStop(stopReason)) return true;

    if (!reasoningTokens || *reasoningTokens <= 0 || !totalTokens || *totalTokens <= 0 || outputLimit <= 0) {
        return false;
    }
    const auto r = static_cast<double>(*reasoningTokens);
    const auto t = static_cast<double>(*totalTokens);
    // Without a length stop, the counts must show it. With a limit of 1000 and 950 tokens in
    // total, at least 808 must be reasoning, and the total must reach 900.
    return r >= std::ceil(t * 0.85) && t >= std::floor(static_cast<double>(outputLimit) * 0.9);
}

bool ThinkingBudget::shouldRetryWithLowEffort(bool replyIsEmpty, bool hasReasoningText, qint64 outputLimit,
                                              const QString &reasoning, const json &usage)
{
    if (!replyIsEmpty) return false;
    if (!isHighEffort(reasoning)) return false;
    return consumedByThinking(hasReasoningText, outputLimit, usage);
}

std::optional<QString> ThinkingBudget::retryEffort(const QString &reasoning,
                                                   const std::optional<QStringList> &allowedOptions)
{
    if (!isHighEffort(reasoning)) return std::nullopt;
    // Nullopt means the options are not known, so "low" is tried; a known but empty list allows no
    // retry.
    if (!allowedOptions) return QStringLiteral("low");
    if (allowedOptions->isEmpty()) return std::nullopt;
    if (allowedOptions->contains(QStringLiteral("low"))) return QStringLiteral("low");
    if (allowedOptions->contains(QStringLiteral("off"))) return QStringLiteral("off");
    return std::nullopt;
}
