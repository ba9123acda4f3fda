/*
 * Weighs one snapshot of inputs and names the first rule that forbids a review prompt, so when
 * several apply only the earliest is reported. The caller supplies the time and counters; nothing
 * is stored here.
 */
#include "utils/ReviewPromptPolicy.h"

namespace ReviewPromptPolicy
{

std::optional<ReviewSkipReason> evaluate(const Inputs &in)
{
    if (!in.replyClean) return ReviewSkipReason::replyNotClean;
    if (in.voiceActive) return ReviewSkipReason::voiceActive;
    // An error 599 s old still blocks, one 600 s old does not.
    if (in.lastErrorAt && in.lastErrorAt->secsTo(in.now) < 600) return ReviewSkipReason::recentError;
    if (in.successfulChats < 3) return ReviewSkipReason::notEnoughChats;
    if (in.promptCount > 0) {
        if (in.lastPromptVersion == in.version) return ReviewSkipReason::alreadyPromptedThisVersion;
        // With 25 chats now and 10 at the last prompt, 15 is under 20 and blocks.
        if (in.successfulChats - in.chatCountAtLastPrompt.value_or(0) < 20) return ReviewSkipReason::notDueYet;
    }
    if (!in.lastPromptAt) return std::nullopt;
    // Integer division drops the part day, so 29 days 23 hours counts as 29 and still blocks.
    const qint64 wholeDays = in.lastPromptAt->msecsTo(in.now) / (24LL * 3600 * 1000);
    if (wholeDays >= 30) return std::nullopt;
    return ReviewSkipReason::tooSoonSinceLastPrompt;
}

QString reasonName(ReviewSkipReason reason)
{
    switch (reason) {
    case ReviewSkipReason::replyNotClean:
        return QStringLiteral("replyNotClean");
    case ReviewSkipReason::voiceActive:
        return QStringLiteral("voiceActive");
    case ReviewSkipReason::recentError:
        return QStringLiteral("recentError");
    case ReviewSkipReason::notEnoughChats:
        return QStringLiteral("notEnoughChats");
    case ReviewSkipReason::alreadyPromptedThisVersion:
        return QStringLiteral("alreadyPromptedThisVersion");
    case ReviewSkipReason::notDueYet:
        return QStringLiteral("notDueYet");
    case ReviewSkipReason::tooSoonSinceLastPrompt:
        return QStringLiteral("tooSoonSinceLastPrompt");
    }
    return QString();
}

} // namespace ReviewPromptPolicy
