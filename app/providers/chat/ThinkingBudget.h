#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// Decides whether a finished reply spent its whole output limit on thinking and,
// if so, which lower reasoning effort the one retry uses.
class ThinkingBudget
{
public:
    ThinkingBudget() = delete;

    // The usage map is the statistics object the server sent at the end of the
    // reply; anything that is not a JSON object counts as no usage.
    static std::optional<QString> retryEffort(const QString &reasoning,
                                              const std::optional<QStringList> &allowedOptions);
    static bool shouldRetryWithLowEffort(bool replyIsEmpty, bool hasReasoningText, qint64 outputLimit,
                                         const QString &reasoning, const nlohmann::ordered_json &usage);
    static bool consumedByThinking(bool hasReasoningText, qint64 outputLimit, const nlohmann::ordered_json &usage);

    static bool isHighEffort(const QString &reasoning);
    static bool _isLengthStop(const nlohmann::ordered_json &value);
    static std::optional<qint64> _asInt(const nlohmann::ordered_json &value);
};
