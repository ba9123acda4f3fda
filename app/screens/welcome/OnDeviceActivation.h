#pragma once

#include "models/LocalModelSpec.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class SettingsProvider;

// Making an on-device model the active back-end. The switch happens only once
// the model is on the disk: a failed or stopped download leaves the back-end
// that was active. Runs on after the screen that started it has closed.
namespace OnDeviceActivation
{
// Selects the model and activates the on-device profile.
QCoro::Task<void> activate(QPointer<SettingsProvider> settings, LocalModelSpec info);
// Downloads the model unless it is ready (or follows the download already
// running), then activates it; true when it ended ready and active.
QCoro::Task<bool> downloadThenActivate(QPointer<SettingsProvider> settings, LocalModelSpec info);
// Downloads the model unless it is ready, or follows the running download; the
// entry's status when it ended.
QCoro::Task<bool> ensureDownloaded(LocalModelSpec info);
} // namespace OnDeviceActivation
