// The rate-limited warm-up request for the system model.
#include "services/channels/MethodChannel.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"

#include <QDateTime>
#include <QVariantMap>

namespace
{

// Process-wide state of the limiter. An unset lastAcceptedMs lets the first request through at
// once; an empty clock means system time.
struct ApplePrewarmState {
    std::optional<qint64> lastAcceptedMs;
    std::function<qint64()> clock;
};

ApplePrewarmState &applePrewarmState()
{
    static ApplePrewarmState state;
    return state;
}

} // namespace

void AppleIntelligenceEndpoint::prewarm(std::optional<QString> sessionKey)
{
    ApplePrewarmState &state = applePrewarmState();
    const qint64 now = state.clock ? state.clock() : QDateTime::currentMSecsSinceEpoch();
    // A request accepted at 100000 blocks those up to 129999; one at 130000 passes.
    if (state.lastAcceptedMs && now - *state.lastAcceptedMs < kPrewarmIntervalMs) return;
    // Recorded before the call: a failed prewarm also holds off the next one.
    state.lastAcceptedMs = now;
    QVariantMap arguments;
    // The key is left out, not sent empty, when the caller has no session.
    if (sessionKey) arguments.insert(QStringLiteral("sessionKey"), *sessionKey);
    MethodChannel(kChannel, ChannelSide::App).invokeMethod(QStringLiteral("prewarm"), arguments, [](MethodResult) {});
}

void AppleIntelligenceEndpoint::setPrewarmClockForTesting(std::function<qint64()> clock)
{
    // Replaces the whole state, so a time taken from the previous clock cannot hold back the next
    // prewarm.
    applePrewarmState() = ApplePrewarmState{std::nullopt, std::move(clock)};
}
