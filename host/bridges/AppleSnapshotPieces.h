#pragma once

#include <QString>

#include <optional>

// Turns the system model's snapshots (each the whole answer so far) into the
// pieces that, appended in order, give the answer. A snapshot that begins
// with the previous one gives what follows the previous one's characters
// (user-perceived ones: an emoji of several code points is one); a rewritten
// snapshot is given whole.
//
// Every step costs the same however long the answer has grown: reading the
// whole earlier text of each snapshot would make a long answer quadratic. The
// test for "begins with the previous text" therefore compares the length, the
// start, the stretch just before the previous end (where a model revises
// while it writes) and a window that sweeps the earlier text step by step, so
// a lasting rewrite further back is still found within a bounded number of
// steps. Only the tail of each snapshot is segmented.
class AppleSnapshotPieces
{
public:
    // Code units compared at the start and before the previous end, and the
    // sweep window moved on each step.
    static constexpr qsizetype kHeadUnits = 64;
    static constexpr qsizetype kTailUnits = 256;
    static constexpr qsizetype kSweepUnits = 512;

    // The piece to send for this snapshot; none when there is nothing new.
    std::optional<QString> next(const QString &text);

private:
    bool _continuesPrevious(const QString &text);

    // The previous text: each part as first seen, grown in place.
    QString m_previous;
    // Where the last character of the previous text begins.
    qsizetype m_lastStart = 0;
    // Where the sweep compares next.
    qsizetype m_sweep = 0;
};
