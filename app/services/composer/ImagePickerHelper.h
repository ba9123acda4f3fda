#pragma once

#include <QString>

#include <optional>

// Stored image paths (avatars, folder covers) are kept relative to the app's
// documents folder so they survive a move of the data folder. Paths from synced
// or imported records are outside input: they resolve only to existing files
// inside the documents folder, never elsewhere on the machine.
namespace ImagePickerHelper
{
// The existing file inside the documents folder that `path` names (relative to
// it, or absolute and inside it); nothing otherwise.
std::optional<QString> resolveImagePathSync(const QString &path);
// `path` relative to the documents folder; "" when it lies outside it.
QString toRelativePath(const QString &path);
} // namespace ImagePickerHelper
