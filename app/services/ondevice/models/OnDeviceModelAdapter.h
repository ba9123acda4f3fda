#pragma once

#include "models/LocalModelSpec.h"
#include "models/PickableModel.h"
#include "services/device/DeviceCapability.h"
#include "services/ondevice/models/LocalModelEntry.h"

#include <QString>

#include <optional>

class DeviceCapabilityService;

// One on-device model (catalogue row or import, with its store entry if any)
// as one row of the model screens.
PickableModel mapOnDeviceModel(const std::optional<QString> &selectedModelId,
                               const std::optional<DeviceCapability> &capability,
                               const DeviceCapabilityService &capabilityService,
                               const std::optional<LocalModelEntry> &entry, bool pending, bool activating,
                               bool recommended, const LocalModelSpec &modelInfo);

namespace OnDeviceModelAdapter
{
// "MLX", "GGUF stream" or "GGUF".
QString engineLabel(LocalEngine engine);
// The shortest text that reads back as the same number, with at least one decimal ("2.0", "30.5").
QString decimalText(double value);
} // namespace OnDeviceModelAdapter
