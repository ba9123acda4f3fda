#pragma once

#include <QVariantMap>

// The camera answer of the privacy channel. Linux has no camera permission of
// its own: access is granted when Qt finds a camera, and refused otherwise.
namespace CameraPermission
{

// {"camera": granted, "status": "authorized" or "unavailable"}.
QVariantMap answerFor(bool hasCamera);
// The same for the cameras Qt finds on this computer now.
QVariantMap currentAnswer();

} // namespace CameraPermission
