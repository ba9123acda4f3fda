#pragma once

#include <QString>

#include <optional>

// Turns the system model's snapshots (each the whole answer so far) into the
// pieces that, appended in order, give the answer. A snapshot that begins
// with the previous one gives what follows the previous one's characters
// (user-perceived ones: an emoji of several code points is one); a rewritten
// snapshot is given whole. Only the tail of each snapshot is segmented, so a
// long answer costs the same per step as a short one.
class AppleSnapshotPieces
{
public:
    // The piece to send for this snapshot; none when there is nothing new.
    std::optional<QString> next(const QString &text);

private:
    QString m_previous;
    // Where the last character of the previous text begins.
    qsizetype m_lastStart = 0;
};
