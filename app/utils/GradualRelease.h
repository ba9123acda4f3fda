#pragma once

#include <QByteArray>

// Frees a large buffer a few megabytes at a time. Unmapping hundreds of
// megabytes at once holds the process's address-space lock for tens of
// milliseconds, and any other thread that maps, unmaps or grows its heap
// meanwhile (the UI thread among them) waits that long; handing the pages
// back in steps keeps each wait well under a millisecond. Linux; elsewhere
// the buffer is simply freed.
namespace GradualRelease
{
inline constexpr qsizetype kStepBytes = 8 * 1024 * 1024;

void release(QByteArray &&bytes);
} // namespace GradualRelease
