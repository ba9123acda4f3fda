#pragma once

#include <qcoro/qcorotask.h>

// Camera access, asked of the host before the camera is opened. The host may
// register its channel a moment after the App starts, so a call without a
// handler is tried again (8 attempts, 50 ms more wait each time).
class CameraCapturePermissions
{
public:
    CameraCapturePermissions() = delete;

    static QCoro::Task<bool> ensureForCamera();
};
