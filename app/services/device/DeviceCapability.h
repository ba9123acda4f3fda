#pragma once

#include <QString>

// Chip families; the desktop only ever detects unknown and m1 to m5.
enum class AppleChip { unknown, a13, a14, a15, a16, a17Pro, a18, a18Pro, a19, a19Pro, m1, m2, m3, m4, m5 };

// Whether a model fits this machine.
enum class ModelFit { runs, tight, blocked };

// This machine's facts that decide which on-device models fit.
struct DeviceCapability {
    QString deviceName = QStringLiteral("Unknown device");
    QString modelId{};
    AppleChip chip = AppleChip::unknown;
    QString chipLabel = QStringLiteral("Unknown");
    double ramGb = 4.0; // GiB
    bool isAppleSilicon = false;
    // Physical performance cores this process may use (efficiency cores and
    // hyper-threads not counted); 0 when unknown.
    int performanceCores = 0;

    // "16 GB RAM"
    QString ramDisplayLabel() const;

    bool operator==(const DeviceCapability &other) const = default;
};
