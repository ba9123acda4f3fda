#pragma once

#include <QString>

// Where spoken clips are written: a folder of the App's own cache folder,
// owner-only, so no other user of the machine reads, replaces or collides
// with them (the shared temporary folder allowed all three).
namespace SpeechClipFolder
{
// The folder, made owner-only when missing. The first call of a run for a
// folder also removes the clips an earlier run left behind (one that ended
// while speaking, or crashed).
QString path();
// Removes every file directly in the folder (never what a link points to).
void sweep(const QString &folder);
} // namespace SpeechClipFolder
