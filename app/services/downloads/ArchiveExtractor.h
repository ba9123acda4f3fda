#pragma once

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

// Unpacks a tar archive (bzip2 or gzip) or a zip archive, told apart by
// content, into a folder (created with missing parents) in a
// worker thread. Progress gets fractions from 0.0 to 1.0 in increasing order,
// 1.0 at the end. Entries that would land outside the folder (absolute paths,
// "..", links that lead out of it once every entry is in place, chains of
// links included, device files) fail the whole extraction, as do more than
// 10,000 entries, more unpacked bytes than 20 times the archive (at least
// 64 MiB) and a disk without room for them. A failed extraction removes what
// it made (and the folder, when it made that); files that were there before
// stay. Throws std::runtime_error with the reason; the archive itself stays.
QCoro::Task<void> extractTarBz2Archive(QString archivePath, std::function<void(double)> onProgress,
                                       QString destinationDir);
