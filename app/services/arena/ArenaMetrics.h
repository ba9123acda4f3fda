#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// Timing and size of one answer, or the aggregate over several prompts.
struct ArenaMetrics {
    std::optional<double> tokensPerSecond{};
    std::optional<double> ttftMs{};
    std::optional<double> loadMs{};
    std::optional<qint64> outputTokens{};
    std::optional<double> totalMs{};
    bool tokensEstimated = false;
    std::optional<QString> stopReason{};

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError on a value of the wrong type.
    static ArenaMetrics fromJson(const nlohmann::ordered_json &json);

    // Combines one contestant's per-prompt samples, in prompt order.
    static ArenaMetrics aggregate(const QList<ArenaMetrics> &samples);

    QString formattedTps() const;
    QString formattedTtft() const;
    QString formattedLoad() const;
    QString formattedTokens() const;

    bool operator==(const ArenaMetrics &other) const = default;
};
