#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Why a store review prompt is not shown now, in the order the policy tests them.
enum class ReviewSkipReason {
    replyNotClean,
    voiceActive,
    recentError,
    notEnoughChats,
    alreadyPromptedThisVersion,
    notDueYet,
    tooSoonSinceLastPrompt,
};

// The pure decision whether to ask for a store review now: none means prompt.
namespace ReviewPromptPolicy
{

struct Inputs {
    QString version;
    std::optional<int> chatCountAtLastPrompt;
    std::optional<QDateTime> lastErrorAt;
    std::optional<QDateTime> lastPromptAt;
    std::optional<QString> lastPromptVersion;
    QDateTime now;
    int promptCount = 0;
    bool replyClean = false;
    int successfulChats = 0;
    bool voiceActive = false;
};

std::optional<ReviewSkipReason> evaluate(const Inputs &in);
QString reasonName(ReviewSkipReason reason);

} // namespace ReviewPromptPolicy
