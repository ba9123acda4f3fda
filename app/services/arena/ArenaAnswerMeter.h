#pragma once

#include "services/arena/ArenaClock.h"
#include "services/arena/ArenaMetrics.h"

#include <QString>
#include <QStringView>

#include <optional>

// The token estimate of a growing text, kept as it grows: the length of the
// text without its leading and trailing white space is tracked per appended
// piece, so the estimate costs the same early and late in a long answer.
class RunningTokenEstimate
{
public:
    void append(QStringView piece);
    void reset() { *this = RunningTokenEstimate(); }
    qsizetype trimmedLength() const;
    qint64 tokens() const;

    // The estimate for a whole text: a quarter of its trimmed length, rounded
    // half away from zero, at least 1 for a non-blank text.
    static qint64 estimateTokens(const QString &text);
    static qint64 tokensForLength(qsizetype trimmedLength);

private:
    qsizetype m_length = 0;
    qsizetype m_firstNonSpace = -1;
    qsizetype m_trailingSpaces = 0;
};

// The arena's metric formulas.
namespace ArenaMetricMath
{
// Final metrics of one answer.
struct FinalInputs {
    qint64 estimatedTokens = 0; // of the answer text
    std::optional<double> loadMs{};
    std::optional<qint64> reportedTokens{};
    std::optional<double> reportedTokensPerSecond{};
    std::optional<QString> stopReason{};
    double totalMs = 0;
    std::optional<double> ttftMs{};
};
ArenaMetrics finalMetrics(const FinalInputs &in);

// Live metrics while a prompt streams: the estimate so far over the time since
// the first chunk; `previous` gives the load time.
ArenaMetrics liveMetrics(qint64 estimatedTokens, double elapsedMs, std::optional<double> firstChunkMs,
                         const ArenaMetrics &previous);
} // namespace ArenaMetricMath
