#pragma once

#include <QList>
#include <QString>

// What a message offers besides copying: the labelled actions under a bubble and
// in the overflow menu of a full-width reply follow one rule, in one order.
// Reading aloud and image generation belong to subsystems this build does not
// have yet, so they are never offered.
namespace MessageActions
{

struct Inputs {
    bool isUser = false;
    bool isStreaming = false;  // this message is the reply being written right now
    bool isLatestTurn = false; // the reply belongs to the chat's latest exchange
    bool sending = false;      // the engine sends or writes a reply (any message)
    bool groupChat = false;
    bool transcription = false; // a transcription reply, whose transcript can be shared
};

struct Action {
    QString value;   // "share", "regenerate", "edit", "branch", "delete"
    QString textKey; // catalogue key of its label
    QString icon;    // Material icon name
    bool destructive = false;
};

QList<Action> forMessage(const Inputs &in);

// The version a horizontal swipe ending at `velocity` (logical pixels per
// second, negative to the left) selects, or -1: a fast swipe to the left shows
// the next version, to the right the previous one.
int versionForSwipe(double velocity, int current, int versionCount);

inline constexpr double kSwipeVelocity = 300;

} // namespace MessageActions
