/*
 * Estimates token counts from text length and turns counts and times into speeds.
 * RunningTokenEstimate takes an answer piece by piece and keeps three numbers instead of the text.
 * While an answer streams, the live formula works from that estimate alone; the final one prefers
 * reported figures and falls back to the estimate and the measured times.
 */
#include "services/arena/ArenaAnswerMeter.h"

#include <algorithm>

namespace
{
constexpr qint64 kTokenEstimateCap = 1073741824;
}

void RunningTokenEstimate::append(QStringView piece)
{
    // Spaces at the end of a piece may turn out to be inner ones, so they are counted until other
    // text follows. " hi " gives length 4, first 1, trailing 1, trimmed 2; after "yo" it is 6 - 1
    // - 0 = 5.
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (piece[i].isSpace()) {
            ++m_trailingSpaces;
        } else {
            if (m_firstNonSpace < 0) m_firstNonSpace = m_length + i;
            m_trailingSpaces = 0;
        }
    }
    m_length += piece.size();
}

qsizetype RunningTokenEstimate::trimmedLength() const
{
    // Without this, blank text would subtract -1 and come out as length 1, hence one token.
    if (m_firstNonSpace < 0) return 0;
    return m_length - m_firstNonSpace - m_trailingSpaces;
}

qint64 RunningTokenEstimate::tokens() const
{
    return tokensForLength(trimmedLength());
}

qint64 RunningTokenEstimate::estimateTokens(const QString &text)
{
    RunningTokenEstimate estimate;
    estimate.append(text);
    return estimate.tokens();
}

qint64 RunningTokenEstimate::tokensForLength(qsizetype trimmedLength)
{
    // 6 gives (6 + 2) / 4 = 2 and 5 gives 1; a length of 1 gives 0, which the clamp raises to 1.
    if (trimmedLength <= 0) return 0;
    // length / 4 rounded half away from zero
    return std::clamp<qint64>((qint64(trimmedLength) + 2) / 4, 1, kTokenEstimateCap);
}

ArenaMetrics ArenaMetricMath::finalMetrics(const FinalInputs &in)
{
    ArenaMetrics m;
    qint64 tokens = 0;
    if (in.reportedTokens) {
        tokens = *in.reportedTokens;
    } else {
        tokens = in.estimatedTokens;
        m.tokensEstimated = true;
    }
    m.tokensPerSecond = in.reportedTokensPerSecond;
    if (!m.tokensPerSecond && tokens > 0) {
        double generationMs = in.totalMs - in.loadMs.value_or(0);
        // 5000 ms in total, 1000 ms of loading and 1500 ms to the first token leave 2500 ms, so
        // 100 tokens make 40 per second. A first-token time that is not below the total is not
        // subtracted.
        if (in.ttftMs && *in.ttftMs < in.totalMs) generationMs -= *in.ttftMs;
        // The floor of 1 ms keeps the division away from zero and negative times.
        const double seconds = generationMs > 0 ? generationMs / 1000.0 : 0.001;
        m.tokensPerSecond = double(tokens) / seconds;
    }
    m.ttftMs = in.ttftMs;
    m.loadMs = in.loadMs;
    m.outputTokens = tokens;
    m.totalMs = in.totalMs;
    m.stopReason = in.stopReason;
    return m;
}

ArenaMetrics ArenaMetricMath::liveMetrics(qint64 estimatedTokens, double elapsedMs, std::optional<double> firstChunkMs,
                                          const ArenaMetrics &previous)
{
    const double first = firstChunkMs.value_or(0);
    // Before any chunk has come, the whole elapsed time counts; a first chunk at or after the
    // elapsed time leads to the 1 ms floor below.
    const double sinceFirst = elapsedMs > first ? elapsedMs - first : 0;
    const double seconds = sinceFirst > 0 ? sinceFirst / 1000.0 : 0.001;
    ArenaMetrics m;
    if (estimatedTokens >= 1) m.tokensPerSecond = double(estimatedTokens) / seconds;
    m.ttftMs = firstChunkMs;
    m.loadMs = previous.loadMs;
    m.outputTokens = estimatedTokens;
    m.totalMs = elapsedMs;
    m.tokensEstimated = true;
    return m;
}
