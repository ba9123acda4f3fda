#pragma once

#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One persona's figures: turns, characters generated and the running average
// of its generation speed over the turns that reported one.
struct PersonaAnalytics {
    qint64 useCount = 0;
    qint64 charactersGenerated = 0;
    double avgTokensPerSecond = 0.0;
    qint64 tpsSamples = 0;

    static constexpr qint64 kMaxTurnLength = qint64(1) << 30;

    // The figures after one more turn of `length` characters; a speed that is
    // missing or not above 0 leaves the average as it is.
    PersonaAnalytics recordTurn(qint64 length, std::optional<double> tokensPerSecond) const;
    nlohmann::ordered_json toJson() const;
    // Lenient: any number is taken, a missing one is 0.
    static PersonaAnalytics fromJson(const nlohmann::ordered_json &json);

    bool operator==(const PersonaAnalytics &) const = default;
};
