/*
 * Turns answer measurements into JSON and back, merges the samples of several prompts into one,
 * and formats the figures as short labels. The measurements are optional, and the labels show an
 * absent one as a dash, so it is not mistaken for a measured zero.
 */
#include "services/arena/ArenaMetrics.h"

#include "utils/JsonSupport.h"

#include <cmath>

using json = nlohmann::ordered_json;

namespace
{

QString formatDuration(const std::optional<double> &ms)
{
    if (!ms) return QStringLiteral("—");
    if (*ms >= 1000) return QString::number(*ms / 1000.0, 'f', 2) + QStringLiteral(" s");
    return QString::number(qRound64(*ms)) + QStringLiteral(" ms");
}

} // namespace

json ArenaMetrics::toJson() const
{
    json out = json::object();
    out["tokensPerSecond"] = Json::fromOptional(tokensPerSecond);
    out["ttftMs"] = Json::fromOptional(ttftMs);
    out["loadMs"] = Json::fromOptional(loadMs);
    out["outputTokens"] = Json::fromOptional(outputTokens);
    out["totalMs"] = Json::fromOptional(totalMs);
    out["tokensEstimated"] = tokensEstimated;
    out["stopReason"] = Json::fromOptional(stopReason);
    return out;
}

ArenaMetrics ArenaMetrics::fromJson(const json &value)
{
    Json::requireObject(value, "metrics");
    return ArenaMetrics{
        .tokensPerSecond = Json::optDouble(value, "tokensPerSecond"),
        .ttftMs = Json::optDouble(value, "ttftMs"),
        .loadMs = Json::optDouble(value, "loadMs"),
        .outputTokens = Json::optInt64(value, "outputTokens"),
        .totalMs = Json::optDouble(value, "totalMs"),
        .tokensEstimated = Json::optBool(value, "tokensEstimated").value_or(false),
        .stopReason = Json::optString(value, "stopReason"),
    };
}

ArenaMetrics ArenaMetrics::aggregate(const QList<ArenaMetrics> &samples)
{
    if (samples.isEmpty()) return {};
    // A lone sample passes through untouched, so an absent token count stays absent; the merge
    // below would turn it into 0.
    if (samples.size() == 1) return samples.front();

    qint64 tokens = 0;
    double generationSeconds = 0;
    double ttftSum = 0;
    int ttftCount = 0;
    double loadSum = 0;
    int loadCount = 0;
    std::optional<double> total;
    bool estimated = false;
    for (const ArenaMetrics &s : samples) {
        const qint64 count = s.outputTokens.value_or(0);
        tokens += count;
        // Speeds are combined through time, not averaged. 100 tokens at 50 t/s and 100 at 25 t/s
        // take 2 + 4 seconds, so the result is 200 / 6 = 33.3 t/s, not 37.5. The check also keeps
        // a zero speed out of the division.
        if (s.tokensPerSecond && *s.tokensPerSecond > 0 && count > 0) {
            generationSeconds += double(count) / *s.tokensPerSecond;
        }
        if (s.ttftMs) {
            ttftSum += *s.ttftMs;
            ++ttftCount;
        }
        if (s.loadMs) {
            loadSum += *s.loadMs;
            ++loadCount;
        }
        // Stays empty until a sample carries a total, then adds up.
        if (s.totalMs) total = total.value_or(0) + *s.totalMs;
        estimated = estimated || s.tokensEstimated;
    }
    ArenaMetrics out;
    out.outputTokens = tokens;
    if (generationSeconds > 0) out.tokensPerSecond = double(tokens) / generationSeconds;
    // The mean covers just the samples that have the value: 300 ms, none and 500 ms give 400 ms.
    if (ttftCount > 0) out.ttftMs = ttftSum / ttftCount;
    if (loadCount > 0) out.loadMs = loadSum / loadCount;
    out.totalMs = total;
    out.tokensEstimated = estimated;
    // The last prompt's stop reason stands for the whole run.
    out.stopReason = samples.back().stopReason;
    return out;
}

QString ArenaMetrics::formattedTps() const
{
    if (!tokensPerSecond) return QStringLiteral("—");
    return QString::number(*tokensPerSecond, 'f', 1) + QStringLiteral(" t/s");
}

QString ArenaMetrics::formattedTtft() const
{
    return formatDuration(ttftMs);
}

QString ArenaMetrics::formattedLoad() const
{
    return formatDuration(loadMs);
}

QString ArenaMetrics::formattedTokens() const
{
    if (!outputTokens) return QStringLiteral("—");
    return QString::number(*outputTokens) + (tokensEstimated ? QStringLiteral("≈") : QString());
}
