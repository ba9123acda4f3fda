/*
 * Decides which indicator a running reply gets and turns raw status strings into localised text.
 * The engine's English strings serve as keys, and a string that isn't recognised is shown as it
 * came. Nothing is stored between calls, so the same inputs give the same decision as long as the
 * language stays the same.
 */
#include "screens/chat/ChatStreamingStatus.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/StreamingPhase.h"

#include <QHash>

namespace ChatStreamingStatus
{

QString localizedStatus(const QString &status)
{
    if (!StreamingPhase::isConnecting(status)) return status;
    return AppLocalizations::instance().format(
        QStringLiteral("streamingPhaseConnecting"),
        {{QStringLiteral("targetName"), StreamingPhase::connectingTarget(status)}});
}

// The keys must match the logged phase exactly. Anything else goes through localizedStatus(),
// which also covers the connecting phase with its variable target name.
QString phaseLabel(const QString &phase)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("Loading model"), QStringLiteral("streamingPhaseLoadingModel")},
        {QStringLiteral("Processing prompt"), QStringLiteral("streamingPhaseProcessingPrompt")},
        {QStringLiteral("Thinking"), QStringLiteral("streamingPhaseThinking")},
        {QStringLiteral("Writing response"), QStringLiteral("streamingPhaseWriting")},
        {QStringLiteral("Searching"), QStringLiteral("streamingPhaseSearching")},
        {QStringLiteral("Using tools"), QStringLiteral("streamingPhaseUsingTools")},
    };
    const auto key = keys.constFind(phase);
    if (key != keys.constEnd()) return AppLocalizations::instance().text(*key);
    return localizedStatus(phase);
}

QStringList hostPhases(const QStringList &log)
{
    if (log.isEmpty()) return {QStringLiteral("Processing prompt")};
    return log;
}

// The order of the tests sets the priority: in the one-line layout a streaming status wins over a
// picture being generated, and so does connecting in the full-width layout until the reply's
// message exists.
Decision decide(const Inputs &in)
{
    if (!in.fullWidthAssistant && in.streamingStatus)
        return {Indicator::thinking, localizedStatus(*in.streamingStatus)};
    if (in.fullWidthAssistant && in.sending && StreamingPhase::isConnecting(in.streamingStatus) &&
        !in.replyMessageExists)
        return {Indicator::phases, QString()};
    if (in.autoGeneratingImage) {
        const double progress = in.imageProgress.value_or(0.0);
        // Below 5 percent the line shows no number. The percentage is truncated, so 0.457 reads
        // 45%.
        if (progress >= 0.05)
            return {Indicator::thinking, QStringLiteral("Generating image · %1%").arg(int(progress * 100)), true};
        return {Indicator::thinking, QStringLiteral("Generating image..."), true};
    }
    return {};
}

} // namespace ChatStreamingStatus
