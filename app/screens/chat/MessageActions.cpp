#include "screens/chat/MessageActions.h"

namespace MessageActions
{

QList<Action> forMessage(const Inputs &in)
{
    QList<Action> out;
    // While any reply is written the chat stays as it is: no edit, branch or
    // delete, and no regeneration (the engine takes one send at a time);
    // sharing a finished transcript changes nothing and stays.
    if (in.isStreaming) return out;
    if (!in.isUser && in.transcription)
        out.append({QStringLiteral("share"), QStringLiteral("shareTranscript"), QStringLiteral("ios_share")});
    if (in.sending) return out;
    // A group reply of the latest turn is produced again with the replies after it.
    if (!in.isUser && in.isLatestTurn)
        out.append({QStringLiteral("regenerate"), QStringLiteral("regenerate"), QStringLiteral("refresh")});
    out.append({QStringLiteral("edit"), QStringLiteral("edit"), QStringLiteral("edit")});
    if (!in.groupChat)
        out.append({QStringLiteral("branch"), QStringLiteral("branchFromHere"), QStringLiteral("account_tree")});
    out.append({QStringLiteral("delete"), QStringLiteral("delete"), QStringLiteral("delete"), true});
    return out;
}

int versionForSwipe(double velocity, int current, int versionCount)
{
    const int alternatives = versionCount - 1;
    if (alternatives < 1) return -1;
    if (velocity < -kSwipeVelocity && current < alternatives) return current + 1;
    if (velocity > kSwipeVelocity && current > 0) return current - 1;
    return -1;
}

} // namespace MessageActions
