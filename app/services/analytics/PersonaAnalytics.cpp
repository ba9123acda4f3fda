/*
 * Works out a persona's next figures as a new value and turns the figures to and from JSON.
 * Recording a turn leaves the object as it was, so the caller has to store the returned copy for
 * the turn to count. Reading goes through two helpers that give 0 for a field that is missing or
 * not a number.
 */
#include "services/analytics/PersonaAnalytics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

using json = nlohmann::ordered_json;

namespace
{

qint64 personaCountOf(const json &value, const char *key)
{
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number()) return 0;
    if (it->is_number_integer()) return it->get<qint64>();
    const double d = it->get<double>();
    // Outside input: a fraction is cut, a value out of range or not finite is 0.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
    // The limit above lies just under 2^63, about 9.22e18, because casting a double outside the
    // qint64 range is undefined. 12.9 becomes 12.
    return static_cast<qint64>(d);
}

double personaNumberOf(const json &value, const char *key)
{
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number()) return 0.0;
    const double d = it->get<double>();
    return std::isfinite(d) ? d : 0.0;
}

} // namespace

PersonaAnalytics PersonaAnalytics::recordTurn(qint64 length, std::optional<double> tokensPerSecond) const
{
    PersonaAnalytics next = *this;
    // NaN already fails the comparison with 0; the finite check stops infinity, which would never
    // leave the running average again.
    if (tokensPerSecond && *tokensPerSecond > 0 && std::isfinite(*tokensPerSecond)) {
        // Weights the old average by its own sample count, not by useCount, as turns without a
        // speed are not in it: 20 over 3 samples and a new 40 give (60 + 40) / 4 = 25.
        next.avgTokensPerSecond = (avgTokensPerSecond * double(tpsSamples) + *tokensPerSecond) / double(tpsSamples + 1);
        next.tpsSamples = tpsSamples + 1;
    }
    next.useCount = useCount + 1;
    const qint64 added = std::clamp<qint64>(length, 0, kMaxTurnLength);
    // Compares before adding, since the sum itself could overflow; a full counter stays at the
    // maximum.
    next.charactersGenerated = charactersGenerated > std::numeric_limits<qint64>::max() - added
                                   ? std::numeric_limits<qint64>::max()
                                   : charactersGenerated + added;
    return next;
}

json PersonaAnalytics::toJson() const
{
    return json{{"useCount", useCount},
                {"charactersGenerated", charactersGenerated},
                {"avgTokensPerSecond", avgTokensPerSecond},
                {"tpsSamples", tpsSamples}};
}

PersonaAnalytics PersonaAnalytics::fromJson(const json &json)
{
    return PersonaAnalytics{.useCount = personaCountOf(json, "useCount"),
                            .charactersGenerated = personaCountOf(json, "charactersGenerated"),
                            .avgTokensPerSecond = personaNumberOf(json, "avgTokensPerSecond"),
                            .tpsSamples = personaCountOf(json, "tpsSamples")};
}
