#pragma once

#include "services/speech/SherpaOnnxApi.h"

#include <QString>

// Loads the speech engine's library once per process and resolves the entry
// points of SherpaOnnxApi.h. A library of another version than the one those
// declarations describe is refused, since its structures may differ.
namespace SherpaOnnxLibrary
{
inline constexpr const char *kUnavailableMessage = "speech engine unavailable";
inline constexpr const char *kLibraryFileName = "libsherpa-onnx-c-api.so";

// The entry points, or nullptr with *error set ("speech engine unavailable: "
// and the reason). The first successful load wins; later calls return it
// whatever path they name.
const sherpa::Api *load(const QString &libraryPath, QString *error = nullptr);

// The folder of the speech runtime (the engine's libraries and the worker
// program): runtime/ beside the executable's folder, as the build lays it out.
QString runtimeDir();
// Tests point the runtime at the build's folder; empty restores the default.
void setRuntimeDirForTesting(const QString &dir);
// The library in the runtime folder.
QString defaultLibraryPath();
} // namespace SherpaOnnxLibrary
